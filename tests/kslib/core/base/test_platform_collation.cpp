/*
 * Exercises the loading of a collation plug-in from a folder and its effect on str::Compare. The
 * fixture loads the handler, publishes it through a global and installs a lookup that returns a
 * plain function forwarding to it; TearDown undoes this in reverse. Equality, operator<, map keys
 * and settings keys must stay byte-wise whatever the plug-in answers.
 */
#include "core/base/dllcollatehandler.h"
#include "core/file/settings.h"
#include "core/base/str.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>

using namespace QM50;

namespace {

const str kDir = str(KS_TEST_COLLATE_DIR) + "/";

// The plug-in of the test folder as the process's collation, for one test.
TDllCollateHandler* gTestHandler = nullptr;
// The collation hook is a plain function pointer that can carry no object, so the handler is
// reached through the global.
int TestCollate(const char* a, const char* b) { return gTestHandler->Compare(a, b); }

class WithCollation : public ::testing::Test {
 protected:
  void SetUp() override {
    handler_.reset(TDllCollateHandler::LoadFrom(kDir + "top/"));
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a handler.
    ASSERT_NE(handler_, nullptr);
    gTestHandler = handler_.get();
    SetCollateLookup([]() -> TCollateFunction { return &TestCollate; });
  }
  void TearDown() override {
    // The lookup is removed before the global is cleared and the handler destroyed, otherwise a
    // later Compare would call through a null pointer.
    SetCollateLookup(nullptr);
    gTestHandler = nullptr;
  }
  std::unique_ptr<TDllCollateHandler> handler_;
};

TEST(Collation, PluginIsFoundBesideTheProgramOrInItsAssetsFolderOnly) {
  struct Case {
    const char* folder;
    bool found;
  } cases[] = {{"top/", true}, {"assets/", true}, {"noexport/", false}, {"missing/", false}};
  for (const Case& c : cases) {
    std::unique_ptr<TDllCollateHandler> h(TDllCollateHandler::LoadFrom(kDir + c.folder));
    EXPECT_EQ(h != nullptr, c.found) << c.folder;
    if (h) {
      EXPECT_GT(h->Compare("a", "B"), 0) << c.folder;  // the plug-in's reversed order
    }
  }
}

TEST(Collation, WithoutPluginNothingChanges) {
  // The test program's own folder holds no plug-in.
  std::unique_ptr<TDllCollateHandler> h(TDllCollateHandler::Load());
  EXPECT_EQ(h, nullptr);
  InstallCollation();
  EXPECT_LT(str("B").Compare("a"), 0);  // byte order
  EXPECT_EQ(str("a").Compare("A", str::kIgnoreCase), 0);
  EXPECT_NE(str("a").Compare("A"), 0);
  SetCollateLookup(nullptr);
}

TEST(Collation, MovedHandlerKeepsTheModuleAndTheSourceFreesNothing) {
  std::unique_ptr<TDllCollateHandler> loaded(TDllCollateHandler::LoadFrom(kDir + "top/"));
  ASSERT_NE(loaded, nullptr);
  TDllCollateHandler moved(std::move(*loaded));
  // The moved handler is used after this, so the module must still be loaded.
  loaded.reset();  // frees nothing: the module went with the move
  EXPECT_LT(moved.Compare("b", "a"), 0);
}

TEST_F(WithCollation, DisplayOrderingUsesThePluginWhileEqualityAndKeysStayByteWise) {
  EXPECT_GT(str("a").Compare("b"), 0);
  // The plug-in ignores case, yet operator== must still tell the two texts apart.
  EXPECT_EQ(str("Key").Compare("kEY"), 0);
  EXPECT_FALSE(str("Key") == str("kEY"));
  EXPECT_TRUE(str("a") < str("b"));
  EXPECT_TRUE(str("B") < str("a"));

  std::map<str, int> keys{{"b", 2}, {"a", 1}, {"A", 0}};
  // Under the plug-in's rules "a" and "A" would collapse into one key; three entries show that the
  // map orders by bytes.
  ASSERT_EQ(keys.size(), 3u);
  EXPECT_EQ(keys.begin()->first, str("A"));
  EXPECT_EQ(std::prev(keys.end())->first, str("b"));

  TSettings::Set("CollateKey", "1");
  TSettings::Set("collatekey", "2");
  EXPECT_EQ(TSettings::Get("CollateKey", ""), str("1"));
  EXPECT_EQ(TSettings::Get("collatekey", ""), str("2"));
}

}  // namespace
