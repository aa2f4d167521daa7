/*
 * Checks the system helpers: conversion between UTF-8 and UTF-16, full paths, the data and desktop
 * folders, GUIDs and the formatted current time. The folder tests run in the DataFolders fixture,
 * which points the environment variables into a temporary folder and installs FakeSetting as the
 * settings lookup. They choose the publisher through gPublisher, which has to be set before the
 * call under test.
 */
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "core/base/systemhelpers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace QM50;

namespace {

// A path that is missing or cannot be read counts as no folder, which is what the checks that
// nothing was created rely on.
bool IsDir(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Copies the converted text into a string of its own, so the comparison does not depend on how
// long the conversion's result lives.
std::u16string ToU16(const str& s) { return std::u16string(Utf8ToUtf16(s).get()); }

// Settings as the store answers them: (key, default) -> value.
std::optional<std::string> gPublisher;
// An unset gPublisher answers with the caller's default, while an empty one answers with an empty
// text. The folder layout differs between the two.
str FakeSetting(const str& key, const str& defaultValue) {
  if (key == str("publisher") && gPublisher) return str(gPublisher->c_str());
  return defaultValue;
}

}  // namespace

TEST(Utf16, ConvertsBothWays) {
  struct Case {
    const char* utf8;
    std::u16string utf16;
    // False for malformed input: its bytes become U+FFFD, which encodes back as EF BF BD and not
    // as the bytes that came in.
    bool roundTrips;
  } cases[] = {
      {"", u"", true},
      {"abc", u"abc", true},
      {"h\xC3\xA9llo", u"h\u00E9llo", true},
      {"\xE2\x82\xAC", u"\u20AC", true},
      {"\xF0\x9F\x98\x80!", u"\U0001F600!", true},           // a pair of surrogates
      {"\xF0" "abc", u"\uFFFD" u"abc", false},                 // cut short: one U+FFFD per bad byte
      {"\xC0\xAF", u"\uFFFD\uFFFD", false},                    // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},          // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false}, // above U+10FFFF
      {"a\x80z", u"a\uFFFDz", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(ToU16(c.utf8), c.utf16);
    if (c.roundTrips) {
      EXPECT_STREQ(Utf16ToUtf8(c.utf16.c_str()).c_str(), c.utf8);
    }
  }
  // The hex escape ends at the "x", which is no hex digit, so the input is a lone high surrogate
  // followed by a letter.
  EXPECT_STREQ(Utf16ToUtf8(u"\xD800x").c_str(), "\xEF\xBF\xBDx");  // unpaired surrogate
  EXPECT_STREQ(Utf16ToUtf8(u"x\xDC00").c_str(), "x\xEF\xBF\xBD");
  EXPECT_TRUE(Utf16ToUtf8(nullptr).IsEmpty());
}

TEST(FullPath, ResolvesAgainstTheCurrentFolder) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_STREQ(GetFullPath("/x/y/../z").c_str(), "/x/z");
  // When the tests run in the root folder the prefix is dropped, as "/" plus "/a/b" would expect a
  // doubled slash.
  EXPECT_STREQ(GetFullPath(str("a/./b")).c_str(), (std::string(cwd == std::string("/") ? "" : cwd) + "/a/b").c_str());
  EXPECT_TRUE(GetFullPath("").IsEmpty());
  EXPECT_TRUE(GetFullPath(static_cast<const char*>(nullptr)).IsEmpty());
  // A path of 5001 characters gives an empty result, not a shortened path.
  EXPECT_TRUE(GetFullPath(str(("/" + std::string(5000, 'a')).c_str())).IsEmpty());
}

// A folder of the test's own holding HOME ("home"), the per-user data folder ("user") and the
// shared one ("shared"); the settings answer the publisher from gPublisher.
class DataFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running. With an empty root the folders would
    // be looked for directly below "/".
    ASSERT_FALSE(scratch.path().empty());
    SetSettingLookup(&FakeSetting);
  }
  void TearDown() override {
    // The lookup and gPublisher outlive the fixture object, so they are reset here to keep one
    // test's publisher out of the next.
    SetSettingLookup(nullptr);
    gPublisher.reset();
  }
  // The order of these members matters: root is read from scratch, and the variables are built
  // from root. Destruction runs the other way, so the ScopedEnv objects go before the folder they
  // point into.
  const TempFolder scratch{"ks_syshelp_"};
  const std::string root = scratch.string();
  ScopedEnv home{"HOME", root + "/home"};
  ScopedEnv dataHome{"XDG_DATA_HOME", root + "/user"};
  ScopedEnv dataDirs{"XDG_DATA_DIRS", root + "/shared"};
};

TEST_F(DataFolders, AppDataFolderLayout) {

  struct Case {
    const char* name;
    // No value gives the default publisher's folder, while an empty text leaves that level out, so
    // "Game" sits directly below the data folder.
    std::optional<std::string> publisher;
    bool allUsers;
    std::string expected;  // below root
  } cases[] = {
      {"publisher not set", std::nullopt, false, "/user/Kestrio/Game/"},
      {"publisher set empty", std::string(""), false, "/user/Game/"},
      {"publisher set", std::string("Acme"), false, "/user/Acme/Game/"},
      {"all users", std::nullopt, true, "/shared/Kestrio/Game/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gPublisher = c.publisher;
    char out[260];
    ASSERT_EQ(GetAppDataFolderPath(c.allUsers, "Game", out, sizeof out), 0);
    EXPECT_EQ(std::string(out), root + c.expected);
    EXPECT_TRUE(IsDir(out));
    // Existing folders are fine.
    EXPECT_EQ(GetAppDataFolderPath(c.allUsers, "Game", out, sizeof out), 0);
  }

  // Too small: the bytes needed, and nothing is created.
  gPublisher = std::string("Small");
  // This publisher has not been used before, so its folder can exist only if the call with the
  // small buffer made it.
  const std::string wanted = root + "/user/Small/Game/";
  char small[8];
  // The result is the size to allocate, terminator included, so a caller can retry with exactly
  // that many bytes.
  EXPECT_EQ(GetAppDataFolderPath(false, "Game", small, sizeof small), static_cast<int32_t>(wanted.size() + 1));
  EXPECT_FALSE(IsDir(root + "/user/Small"));
  // Exactly fitting, terminator included.
  std::vector<char> exact(wanted.size() + 1);
  EXPECT_EQ(GetAppDataFolderPath(false, "Game", exact.data(), static_cast<int32_t>(exact.size())), 0);
  EXPECT_EQ(std::string(exact.data()), wanted);

  char out[260];
  EXPECT_EQ(GetAppDataFolderPath(false, nullptr, out, sizeof out), -1);
  EXPECT_EQ(GetAppDataFolderPath(false, "Game", nullptr, 260), -1);
  // A game folder that cannot be created is a failure, not a path.
  EXPECT_EQ(GetAppDataFolderPath(false, "no/such/parent", out, sizeof out), -1);

}

// Names that would put the per-user folder outside the data folder are refused, and nothing is
// created outside it.
TEST_F(DataFolders, NamesLeadingOutOfTheDataFolderAreRefused) {
  // A ".." standing as a whole path component is refused even when the path would stay inside, as
  // with "x/..", and a backslash counts as a separator. Dots within a longer name, as in
  // "Game..2", are allowed.
  struct Case {
    std::string publisher;
    std::string game;
    bool refused;
  } cases[] = {
      {"../escaped", "Game", true},     {"Acme", "../../escaped", true}, {"/tmp", "Game", true},
      {"Acme", "/abs", true},           {"..", "Game", true},            {"a/../..", "Game", true},
      {"Acme", "..\\escaped", true},    {"Acme", "x/..", true},          {"Acme..", "Game..2", false},
      {"Acme", "Game", false},          {"Acme", ".hidden", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.publisher + " | " + c.game);
    gPublisher = c.publisher;
    char out[260];
    testing::internal::CaptureStderr();
    const int32_t r = GetAppDataFolderPath(false, c.game.c_str(), out, sizeof out);
    // The capture has to end in every round, before the checks, because the next round starts a
    // new one.
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.refused) {
      EXPECT_EQ(r, -1);
      EXPECT_NE(err.find("leads out of the data folder: it is refused"), std::string::npos) << err;
    } else {
      EXPECT_EQ(r, 0);
      // Searching backwards from position 0 can match only at the start, so this tests for a
      // prefix.
      EXPECT_EQ(std::string(out).rfind(root + "/user/", 0), 0u) << out;
    }
  }
  // From the "user" folder, both "../escaped" and "Acme/../../escaped" would land here.
  EXPECT_FALSE(IsDir(root + "/escaped"));
  EXPECT_FALSE(IsDir(root + "/user/escaped"));
}

TEST_F(DataFolders, DesktopFolder) {
  // Replaces the fixture's HOME, so the fallback below is expected directly under root.
  ScopedEnv homeIsRoot("HOME", root);
  {
    // Lives in a block of its own so that the override ends before the fallback is tested. The
    // value already ends in a slash, and none is added.
    ScopedEnv desktop("XDG_DESKTOP_DIR", root + "/Bureau/");
    char out[260];
    ASSERT_EQ(GetDesktopFolderPath(out, sizeof out), 0);
    EXPECT_EQ(std::string(out), root + "/Bureau/");
  }
  ScopedEnv desktop("XDG_DESKTOP_DIR", std::nullopt);
  char out[260];
  ASSERT_EQ(GetDesktopFolderPath(out, sizeof out), 0);
  EXPECT_EQ(std::string(out), root + "/Desktop/");
  char tiny[4];
  // "/Desktop/" has nine characters, and the terminator makes ten.
  EXPECT_EQ(GetDesktopFolderPath(tiny, sizeof tiny), static_cast<int32_t>(root.size() + 10));
  EXPECT_EQ(GetDesktopFolderPath(nullptr, 260), -1);
}

TEST(Guid, StringsAreFreshLowerCaseHex) {
  std::set<std::string> seen;
  for (int i = 0; i < 32; ++i) {
    const std::string s = GuidToString().c_str();
    ASSERT_EQ(s.size(), 32u);
    EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
    // The second word is Data2 | Data3 << 16, so its first digit is the version nibble.
    EXPECT_EQ(s[8], '4') << s;
    seen.insert(s);
  }
  // A set drops duplicates, so 32 entries mean that no string came twice.
  EXPECT_EQ(seen.size(), 32u);
  unsigned char a[16] = {}, b[16] = {};
  CreateGuid(a);
  CreateGuid(b);
  // The length is passed explicitly because the raw bytes may contain zeros, which would cut a C
  // string short.
  EXPECT_NE(std::string(reinterpret_cast<char*>(a), 16), std::string(reinterpret_cast<char*>(b), 16));
}

TEST(FormatCurrentTime, PatternsShortLongAndEmpty) {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  const std::string year = std::to_string(local.tm_year + 1900);

  EXPECT_STREQ(FormatCurrentTime("%Y").c_str(), year.c_str());
  EXPECT_STREQ(FormatCurrentTime("year %Y, 100%%").c_str(), ("year " + year + ", 100%").c_str());
  // Longer than the first buffer: the buffer grows.
  std::string longPattern, longExpected;
  for (int i = 0; i < 100; ++i) {
    longPattern += "%Y-";
    // With a four-digit year the 400 characters of pattern grow to 500 characters of output.
    longExpected += year + "-";
  }
  EXPECT_STREQ(FormatCurrentTime(longPattern.c_str()).c_str(), longExpected.c_str());
  // Nothing to expand: returns, empty.
  EXPECT_TRUE(FormatCurrentTime("").IsEmpty());
  EXPECT_TRUE(FormatCurrentTime(str()).IsEmpty());
}
