// The game's text, file and math helpers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/game_script.h"
#include "base/game_utils.h"
#include "base/path_helper.h"
#include "base/string_tokenizer.h"
#include "core/script/script.h"
#include "support/file_tree.h"

using QM50::str;

namespace {

// Checks text splitting, angle helpers, file reading and the running of script files. The text and
// math tests are tables over plain calls, with Plain turning the results into std::string lists
// that can be compared and printed. The file tests work in a temporary tree; those that run
// scripts put their files first and then call UseContentAndScript, which mounts the content and
// makes the fixture's script the game script. That script and the path helper are global state,
// which TearDown resets.
std::vector<std::string> Plain(const std::vector<str>& parts) {
  std::vector<std::string> out;
  for (const str& p : parts) out.emplace_back(p.c_str());
  return out;
}

// A separator at the very start of the remaining text is not a cut but part of the token. In
// "a,,b" the first comma ends "a", the rest is ",b", and its leading comma stays in the second
// token. Separators may be longer than one character.
TEST(StringTokenizer, Table) {
  const struct {
    const char* text;
    const char* separator;
    std::vector<std::string> tokens;  // then the empty text
  } cases[] = {
      {"a b c", " ", {"a", "b", "c"}},
      {" a b", " ", {" a", "b"}},  // a leading separator belongs to the first token
      {"a,,b", ",", {"a", ",b"}},
      {"abc", " ", {"abc"}},
      {"", " ", {}},
      {"one::two::three", "::", {"one", "two", "three"}},
      {"h\xC3\xA9 ll\xC3\xB6", " ", {"h\xC3\xA9", "ll\xC3\xB6"}},
  };
  for (const auto& c : cases) {
    string_tokenizer t;
    t.set_text(c.text);
    t.set_separator(c.separator);
    for (const std::string& expected : c.tokens) EXPECT_EQ(std::string(t.next_token().c_str()), expected) << c.text;
    // Asked again after the end, the tokenizer keeps giving the empty text, so a caller may loop
    // until it sees one.
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(t.next_token().c_str(), "") << c.text;
  }
}

// Unlike the tokenizer, split_string keeps empty parts at the start and in the middle: "a  b"
// gives three parts. A separator at the very end adds no empty part, so "a b " gives two. The
// separator is a code point: 0xE9 matches the two bytes C3 A9.
TEST(SplitString, Table) {
  const struct {
    const char* text;
    int separator;
    std::vector<std::string> parts;
  } cases[] = {
      {"a  b", ' ', {"a", "", "b"}},
      {"a b ", ' ', {"a", "b"}},
      {"", ' ', {}},
      {",a", ',', {"", "a"}},
      {"x\xC3\xA9y\xC3\xA9", 0xE9, {"x", "y"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Plain(split_string(c.text, c.separator)), c.parts) << c.text;
  EXPECT_EQ(Plain(split_chars("a\xC3\xA9z")), (std::vector<std::string>{"a", "\xC3\xA9", "z"}));
  EXPECT_TRUE(split_chars("").empty());
}

// The factor for degrees is 57.295, slightly short of 180/pi, so pi gives 179.99754. math_arctg
// takes x before y; with x = 0 it gives pi/2 for a positive y and 3*pi/2 for y = 0.
TEST(MathHelpers, Table) {
  const struct {
    const char* what;
    float value, expected;
  } cases[] = {
      {"rad_to_deg(pi)", rad_to_deg(3.1415927f), 179.99754f},
      {"rad_to_deg(1)", rad_to_deg(1.0f), 57.295f},
      {"math_arctg(0, 0)", math_arctg(0, 0), 4.712389f},
      {"math_arctg(-1, 0)", math_arctg(-1, 0), 3.1415927f},
      {"math_arctg(0, 2)", math_arctg(0, 2), 1.5707964f},
      {"math_arctg(2, 2)", math_arctg(2, 2), 0.78539819f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(c.value, c.expected) << c.what;
  // Guards the shortened factor: a more exact one would bring this result up to about 180.
  EXPECT_LT(rad_to_deg(3.1415927f), 180.0f);
}

class GameUtilsFiles : public FileTreeTest {
 protected:
  void TearDown() override {
    get_path_helper() = path_helper();
    // The global pointer must be cleared before the fixture's script member is destroyed.
    set_game_script(nullptr);
    FileTreeTest::TearDown();
  }
  // The files put below "assets" are the content; the game script is this fixture's, and the
  // path helper has its root slot only.
  void UseContentAndScript() {
    QM50::FileIndexBuild();
    QM50::FileIndexMountFolder(Path("assets"), QM50::str());
    set_game_script(&script);
    get_path_helper() = path_helper();
    get_path_helper().init();
  }
  QM50::TScript script;
};

TEST_F(GameUtilsFiles, FilesReadWholeAndByLines) {
  // The blank line between the two CRLF pairs must come out as an empty entry, and the last line
  // counts although no line break ends it.
  Put("user/crlf.txt", "one\r\ntwo\r\n\r\nfour");
  Put("user/lf.txt", "a\nb\n");
  EXPECT_EQ(Plain(read_file_lines("user:crlf.txt")), (std::vector<std::string>{"one", "two", "", "four"}));
  // A line break at the end of the file adds no empty last line.
  EXPECT_EQ(Plain(read_file_lines("user:lf.txt")), (std::vector<std::string>{"a", "b"}));
  EXPECT_STREQ(string_read_from_file("user:lf.txt").c_str(), "a\nb\n");
  // A missing file reads as empty text, the same as an empty file would; the log line tells the
  // two apart.
  EXPECT_STREQ(string_read_from_file("user:none.txt").c_str(), "");
  EXPECT_NE(Log().find("string_read_from_file: File user:none.txt not found"), std::string::npos) << Log();
  EXPECT_TRUE(read_file_lines("user:none.txt").empty());
}

TEST_F(GameUtilsFiles, RunScriptFileResolvesThroughTheSearchFolders) {
  Put("assets/scenes/common/setup.lua", "setup_ran = (setup_ran or 0) + 1");
  Put("assets/broken.lua", "this is not lua");
  UseContentAndScript();
  const int slot = get_path_helper().add_slot();
  get_path_helper().set_slot(slot, "scenes/common/");
  // The short name is found through the added slot and the full one through the root slot. Both
  // lead to the same file, so its counter ends at 2.
  EXPECT_TRUE(run_script_file("setup.lua"));
  EXPECT_TRUE(run_script_file("scenes/common/setup.lua"));
  EXPECT_EQ(script.GetGlobalNumber("setup_ran"), 2);
  EXPECT_FALSE(run_script_file("absent.lua"));
  EXPECT_FALSE(run_script_file("broken.lua"));
}

// Scripts name the files run_script_file runs ("script_execute", a puzzle's conf_file): a name
// that leaves the content's folders is refused with a log line, even when it names a script.
TEST_F(GameUtilsFiles, RunScriptFileRunsNamesOfTheContentOnly) {
  // Both scripts raise the same counter, so a refused name that ran after all would show up,
  // whichever file it reached.
  Put("assets/setup.lua", "setup_ran = (setup_ran or 0) + 1");
  Put("user/setup.lua", "setup_ran = (setup_ran or 0) + 1");
  UseContentAndScript();
  const std::string raw = std::string(Path("assets/setup.lua").c_str());
  // These names point at scripts that exist, so a refusal comes from the form of the name. The
  // last one would even end inside the content folder, but its ".." is enough to refuse it.
  for (const std::string& name : {"::" + raw, raw, std::string("user:setup.lua"), std::string("../assets/setup.lua"),
                                  std::string("scenes/../setup.lua")}) {
    EXPECT_FALSE(run_script_file(name.c_str())) << name;
    // The log shows the name shortened, so the expected line has to be built with the same helper.
    const std::string shown = shortened_for_log(name.c_str()).c_str();
    EXPECT_NE(Log().find("run_script_file: \"" + shown + "\" is no name of a content file; not run"), std::string::npos)
        << name;
  }
  EXPECT_EQ(script.GetGlobalNumber("setup_ran"), 0);
  // The same content file runs under its plain name, which shows that the refusals above were not
  // due to the file.
  EXPECT_TRUE(run_script_file("setup.lua"));
  EXPECT_EQ(script.GetGlobalNumber("setup_ran"), 1);
}

}  // namespace
