/*
 * Exercises the settings store: what reads return, how an XML file fills it, which value it
 * derives itself, and which writes a handler hears. The store is reached through static calls, so
 * the fixture empties it around each test to keep one test's values out of the next. Tests write
 * with Set or LoadFile and mostly read back through a helper whose default tells a missing key
 * from an empty one.
 */
#include "core/file/cipher.h"
#include "core/file/settings.h"
#include "core/base/systemhelpers.h"
#include "support/file_tree.h"

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace QM50;

namespace {

class SettingsTest : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    TSettings::Clear();
  }
  void TearDown() override {
    // The handler goes first, so nothing done while the store is cleared can reach a handler
    // belonging to a finished test.
    TSettings::SetChangeHandler(nullptr);
    TSettings::Clear();
    FileTreeTest::TearDown();
  }
  static std::string Value(const char* key) { return TSettings::Get(str(key), str("<absent>")).c_str(); }
};

TEST_F(SettingsTest, ReadsGiveStoredValuesOrTheDefault) {
  EXPECT_EQ(Value("x"), "<absent>");
  EXPECT_FALSE(TSettings::Lookup(str("x"), nullptr));
  // An empty value still counts as stored: the reads below must return it instead of the default,
  // and Lookup must overwrite "old".
  TSettings::Set(str("x"), str());
  EXPECT_EQ(Value("x"), "");
  str value("old");
  EXPECT_TRUE(TSettings::Lookup(str("x"), &value));
  EXPECT_STREQ(value.c_str(), "");
  TSettings::Set(str("NoJit"), str("1"));
  EXPECT_EQ(Value("nojit"), "<absent>");

  // A flag is on when the text starts with a nonzero integer, leading blanks skipped: "12abc"
  // reads as 12 and " 7" as 7. Words such as "true" have no leading digits, so they read as 0 and
  // are off.
  const struct {
    const char* value;
    bool on;
  } bools[] = {{"1", true},      {"2", true},   {"-1", true}, {"12abc", true}, {"0", false},
               {"true", false},  {"on", false}, {"yes", false}, {"", false},   {" 7", true}};
  for (const auto& b : bools) {
    TSettings::Set(str("flag"), str(b.value));
    EXPECT_EQ(GetSettingBool(str("flag")), b.on) << '"' << b.value << '"';
  }
  EXPECT_FALSE(GetSettingBool(str("never-set")));
}

TEST_F(SettingsTest, SettingsFileFillsTheStoreInDocumentOrder) {
  // Only direct children of the root become settings. The second nojit overwrites the first,
  // giving "2", and deep is stored empty because its content is an element, which is not stored
  // under its own name either.
  Put("assets/settings.xml",
      "<settings><nojit>1</nojit><windowtitle a=\"b\">Title &amp; more</windowtitle><empty/>"
      "<nojit>2</nojit><deep><inner>x</inner></deep></settings>");
  ASSERT_TRUE(TSettings::LoadFile());
  EXPECT_EQ(Value("nojit"), "2");
  EXPECT_EQ(Value("windowtitle"), "Title & more");
  EXPECT_EQ(Value("empty"), "");
  EXPECT_EQ(Value("deep"), "");
  EXPECT_EQ(Value("inner"), "<absent>");
  EXPECT_EQ(Value("settings"), "<absent>");
  EXPECT_EQ(Value("cheatmode"), "0");
}

TEST_F(SettingsTest, AnEmptyRootOnlyDerivesCheatMode) {
  Put("assets/settings.xml", "<settings/>");
  ASSERT_TRUE(TSettings::LoadFile());
  EXPECT_EQ(Value("cheatmode"), "0");
  // After a successful load these two keys read as empty instead of absent, although the file
  // names neither.
  EXPECT_EQ(Value("cheatcode"), "");
  EXPECT_EQ(Value("encryptionkey"), "");
}

TEST_F(SettingsTest, MissingOrDamagedFilesChangeNothing) {
  TSettings::Set(str("keep"), str("me"));
  EXPECT_FALSE(TSettings::LoadFile());
  // The root is never closed, yet nojit is complete before the error. Nothing of a failed file may
  // reach the store, and cheatmode is not derived either.
  Put("assets/settings.xml", "<settings><nojit>1</nojit>");
  EXPECT_FALSE(TSettings::LoadFile());
  EXPECT_EQ(Value("nojit"), "<absent>");
  EXPECT_EQ(Value("cheatmode"), "<absent>");
  EXPECT_EQ(Value("keep"), "me");
  EXPECT_NE(Log().find("TXmlDocument::LoadFile: ::assets/settings.xml"), std::string::npos) << Log();
}

// Every way a settings file can be unusable is said in one line (kept for start-up to report
// once its log is open); the store keeps what it had and the defaults hold.
TEST_F(SettingsTest, UnusableSettingsFilesAreReportedAndTheDefaultsHold) {
  const struct {
    const char* what;
    const char* bytes;  // null: no file
    const char* problem;
  } cases[] = {
      {"missing", nullptr, "Settings file ::assets/settings.xml is missing; the defaults are used"},
      {"empty", "", "Settings file ::assets/settings.xml cannot be read ("},
      {"cut short", "<settings><nojit>1</nojit><windowtitle>Ti", "Settings file ::assets/settings.xml cannot be read ("},
      {"not XML", "nojit = 1\nwindowtitle = x\n", "Settings file ::assets/settings.xml cannot be read ("},
      {"no root", "<?xml version=\"1.0\"?>", "Settings file ::assets/settings.xml holds no settings; the defaults"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(root / "assets/settings.xml");
    if (c.bytes) Put("assets/settings.xml", c.bytes);
    // Only text logged after this point is searched, so a line from an earlier case cannot satisfy
    // the check.
    const std::string before = Log();
    TSettings::LoadFile();
    EXPECT_EQ(Value("nojit"), "<absent>");
    const std::string problem = TSettings::GetLoadProblem().c_str();
    EXPECT_EQ(problem.find(c.problem), 0u) << problem;
    EXPECT_NE(Log().substr(before.size()).find(problem), std::string::npos) << Log();
  }
  Put("assets/settings.xml", "<settings><nojit>1</nojit></settings>");
  // A successful load also clears the problem text left by the last failed one.
  EXPECT_TRUE(TSettings::LoadFile());
  EXPECT_STREQ(TSettings::GetLoadProblem().c_str(), "");
}

TEST_F(SettingsTest, TheDataFolderBuilderReadsThePublisherFromTheStore) {
  const struct {
    const char* publisher;  // null: not set
    // An empty publisher drops its folder level altogether, while an unset one falls back to the
    // built-in name.
    const char* ending;
  } cases[] = {{"Fenwright", "/Fenwright/game/"}, {"", "/game/"}, {nullptr, "/Kestrio/game/"}};
  for (const auto& c : cases) {
    TSettings::Clear();
    TSettings::Set(str("other"), str("x"));
    if (c.publisher) TSettings::Set(str("publisher"), str(c.publisher));
    char path[260] = {};
    ASSERT_EQ(GetAppDataFolderPath(false, "game", path, sizeof path), 0);
    const std::string text(path);
    ASSERT_GE(text.size(), std::strlen(c.ending));
    EXPECT_EQ(text.substr(text.size() - std::strlen(c.ending)), c.ending);
    // The fallback ending "/Kestrio/game/" has 14 characters, so the name must start exactly
    // there; with a publisher set, even an empty one, it must not occur at all.
    EXPECT_EQ(text.find("/Kestrio/"), c.publisher ? std::string::npos : text.size() - 14);
  }
}

TEST_F(SettingsTest, CheatModeFollowsTheCodeTheKeyAndTheMachine) {
  const str key("abcdefghABCD");
  // The matching code is the computer id encrypted with the key. Setting the code, the key or the
  // id is each followed by a fresh cheatmode, so changing the id alone turns it off.
  const str code = TCipher(key).EncryptString(str("MACHINE-1"));
  TSettings::Set(str("computerid"), str("MACHINE-1"));
  TSettings::Set(str("cheatcode"), code);
  EXPECT_EQ(Value("cheatmode"), "0");  // no key yet
  TSettings::Set(str("encryptionkey"), key);
  EXPECT_EQ(Value("cheatmode"), "1");
  TSettings::Set(str("computerid"), str("MACHINE-2"));
  EXPECT_EQ(Value("cheatmode"), "0");
  TSettings::Set(str("computerid"), str("MACHINE-1"));
  TSettings::Set(str("cheatcode"), str("not a code"));
  EXPECT_EQ(Value("cheatmode"), "0");
}

std::vector<std::string> gChanges;
void RecordChange(const str& key, const str& value) {
  gChanges.push_back(std::string(key.c_str()) + "=" + value.c_str());
}

TEST_F(SettingsTest, TheChangeHandlerHearsEveryWrite) {
  gChanges.clear();
  TSettings::SetChangeHandler(&RecordChange);
  TSettings::Set(str("a"), str("1"));
  TSettings::Set(str("cheatcode"), str("code"));
  // The list must match exactly: writing cheatcode also updates cheatmode in the store, but that
  // derived write is not reported.
  EXPECT_EQ(gChanges, (std::vector<std::string>{"a=1", "cheatcode=code"}));
  EXPECT_EQ(Value("cheatmode"), "0");  // no key yet
}

TEST_F(SettingsTest, WorkersReadWhileTheMainThreadWrites) {
  std::atomic<bool> stop{false};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const str value = TSettings::Get(str("shared"), str("none"));
        EXPECT_TRUE(std::strcmp(value.c_str(), "none") == 0 || std::strncmp(value.c_str(), "v", 1) == 0);
        GetSettingBool(str("key7"));
        reads.fetch_add(1);
      }
    });
  }
  // The writer keeps adding new keys while the readers look up others, so the store grows under
  // them. A reader may see "none" or some "v" value, never a torn one. The wait for 100 reads
  // afterwards keeps the test from passing before the readers have run.
  for (int i = 0; i < 300; ++i) {
    TSettings::Set(str(("key" + std::to_string(i)).c_str()), str("1"));
    TSettings::Set(str("shared"), str(("v" + std::to_string(i)).c_str()));
  }
  while (reads.load() < 100) std::this_thread::yield();
  stop = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(Value("shared"), "v299");
}

}  // namespace
