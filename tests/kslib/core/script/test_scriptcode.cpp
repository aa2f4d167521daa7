#include <gtest/gtest.h>

#include <string>

#include "core/asset/assetmanager.h"
#include "core/script/script.h"
#include "core/script/scriptcode.h"
#include "support/file_tree.h"

using namespace QM50;

namespace {

class ScriptCodeTest : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    manager = std::make_unique<TAssetManager>();
  }
  void TearDown() override {
    manager.reset();
    FileTreeTest::TearDown();
  }
  void Mount() {
    FileIndexClear();
    FileIndexMountFolder(str("assets"), str());
  }
  static std::string Text(const str& s) { return s.c_str(); }

  std::unique_ptr<TAssetManager> manager;
};

// A name is compiled once while anything holds its code; the code runs in any script state.
TEST_F(ScriptCodeTest, CompiledOnceWhileHeldAndRunAnywhere) {
  Put("assets/count.lua", "runs = (runs or 0) + 1\nversion = 1\n");
  Mount();
  TScript one, two;
  ASSERT_TRUE(one.DoFile("count.lua"));
  EXPECT_EQ(manager->Find("count.lua"), nullptr);  // DoFile held the code only while it ran

  const std::shared_ptr<TScriptCode> held = TScript::LoadScriptCode("count.lua", str(), nullptr);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->GetLoadState(), TAsset::kLoaded);
  EXPECT_GT(held->GetLength(), 0);
  EXPECT_EQ(held->GetCode().ByteLength(), held->GetLength());
  Put("assets/count.lua", "runs = (runs or 0) + 1\nversion = 2\n");
  ASSERT_TRUE(one.DoFile("count.lua"));
  ASSERT_TRUE(two.DoFile("count.lua"));
  EXPECT_EQ(one.GetGlobalNumber("runs"), 2);
  EXPECT_EQ(one.GetGlobalNumber("version"), 1);
  EXPECT_EQ(two.GetGlobalNumber("version"), 1);  // the held code, not the changed file
  EXPECT_EQ(TScript::LoadScriptCode("count.lua", str(), nullptr), held);

  std::weak_ptr<TScriptCode> weak = held;
  const_cast<std::shared_ptr<TScriptCode>&>(held).reset();
  EXPECT_TRUE(weak.expired());
  ASSERT_TRUE(two.DoFile("count.lua"));
  EXPECT_EQ(two.GetGlobalNumber("version"), 2);
}

TEST_F(ScriptCodeTest, IdentityOptionsAndTheAssetManagerPath) {
  Put("assets/scripts/menu.lua", "return 1\n");
  Mount();
  const auto viaOptions = TScript::LoadScriptCode("scripts/menu.lua?slow", str(), nullptr);
  ASSERT_NE(viaOptions, nullptr);
  EXPECT_EQ(manager->Find("scripts/menu.lua"), viaOptions);
  EXPECT_EQ(manager->Find("scripts/menu.lua?slow"), nullptr);
  EXPECT_STREQ(viaOptions->GetClassName(), "TScriptCode");
  const TAsset* asAsset = viaOptions.get();
  for (const void* id : {TScriptCode::TypeTag(), TAsset::TypeTag()}) {
    EXPECT_TRUE(asAsset->IsKindOf(id));
    EXPECT_TRUE(asAsset->IsA(id));
  }
  EXPECT_NE(TScriptCode::TypeTag(), TAsset::TypeTag());

  // The asset manager finds the ".lua" file for a bare name and hands out the same code.
  const auto loaded = manager->LoadAsset("scripts/menu", true);
  EXPECT_EQ(loaded, viaOptions);
  EXPECT_EQ(manager->Find("scripts/menu"), viaOptions);
}

// Another kind of asset registered under a script's name is not handed out as script code.
TEST_F(ScriptCodeTest, AnAssetOfAnotherKindUnderTheNameIsNotUsed) {
  Put("assets/odd.lua", "odd = 'compiled'\n");
  Mount();
  const auto impostor = std::make_shared<TAsset>();
  manager->Register("odd.lua", impostor, false);
  const auto code = TScript::LoadScriptCode("odd.lua", str(), nullptr);
  ASSERT_NE(code, nullptr);
  EXPECT_NE(static_cast<const void*>(code.get()), static_cast<const void*>(impostor.get()));
  EXPECT_EQ(manager->Find("odd.lua"), code);
  TScript script;
  ASSERT_TRUE(script.DoFile("odd.lua"));
  EXPECT_EQ(Text(script.GetGlobalString("odd")), "compiled");
}

TEST_F(ScriptCodeTest, FailuresGiveNoCodeAndSayWhy) {
  Put("assets/hash.lua", "#!/usr/bin/env lua\nlocal a = 1\nlocal = 2\n");
  Put("assets/compiled.lua", std::string("\x1bLJ\x02\x00garbage", 12));
  Put("assets/runtime.lua", "local t = nil\nreturn t.x\n");
  Mount();
  struct Case {
    const char* name;
    const char* error;  // part of the error text
  } cases[] = {
      {"absent.lua", "cannot open absent.lua"},
      {"hash.lua", "hash.lua:3:"},   // the skipped "#" line still counts
      {"compiled.lua", "wrong mode"},  // compiled chunks are not accepted from files
  };
  for (const Case& c : cases) {
    str error;
    EXPECT_EQ(TScript::LoadScriptCode(c.name, str(), &error), nullptr) << c.name;
    EXPECT_NE(Text(error).find(c.error), std::string::npos) << c.name << ": " << error.c_str();
    EXPECT_EQ(manager->Find(c.name), nullptr);
  }
  EXPECT_EQ(TScript::LoadScriptCode(str(), str(), nullptr), nullptr);

  // Compiled code keeps no line numbers.
  TScript script;
  EXPECT_FALSE(script.DoFile("runtime.lua"));
  EXPECT_NE(Log().find("runtime.lua:2: attempt to index"), std::string::npos) << Log();
}

}  // namespace
