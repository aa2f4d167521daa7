// Saved tables as text: the content's save function, the running of saved texts, the user-name
// encoding of file names and the jobs on a user's plain copies.

#include <gtest/gtest.h>

#include <set>

#include "persist/pers_files.h"
#include "persist/saved_text.h"
#include "support/pers_fixture.h"

using QM50::str;

namespace {

// Fixture that drives the Lua side of saving through globals: inputs are set with Run, results
// come back through Global or Number, and the saved text is then run again with run_saved_text.
class SavedTables : public PersTest {
 protected:
  // save_tools.save_table on the global `name`; the text it stored.
  std::string SaveText(const char* name) {
    // The wrapper 'string' makes the save land in the Lua global named by filename instead of a
    // file. The name is pasted into Lua source between single quotes, so it has to be a plain
    // identifier.
    Run(std::string("save_tools.filename = 'out_text' save_tools.wrapper = 'string' save_tools.tablename = '") +
        name + "' save_tools.save_table()");
    return Global("out_text");
  }
};

TEST_F(SavedTables, SaveFunctionWritesTextThatRecreatesTheTable) {
  ASSERT_TRUE(script->DoFile("misc/utils.lua"));
  // Each value stresses the writer: 2^53 + 2 is 9007199254740994, which 14 significant digits
  // would round to another number; 'end' is a reserved word, so it cannot be a bare key; the
  // string holds a quote, a newline and a zero byte. [10] directly follows nine positional values.
  Run("original = {1, 2.5, -3, 1e300, 0.1, 'a\"b\\nc\\0d\\r', true, false, {x = {y = 'z'}, {}},"
      " ['key with space'] = 1, ['end'] = 2, [10] = 'ten', [0.5] = 'half', [-7] = 'minus',"
      " utf = 'caf\xC3\xA9', [true] = 'yes', big = 2^53 + 2, tiny = 5e-324,"
      " skipped = function() end}"
      " original.nested = {list = {'p', 'q'}}"
      " deep = {} deep.self = deep deep.value = 4");
  const std::string text = SaveText("original");
  ASSERT_FALSE(text.empty()) << Log();
  EXPECT_EQ(text.rfind("original = {", 0), 0u) << text;
  EXPECT_EQ(text, SaveText("original")) << "the same table always gives the same text";
  EXPECT_EQ(text.find("skipped"), std::string::npos);
  // The writer leaves functions out, so the function has to go from the live table too, or the
  // comparison below would find a key without a partner.
  Run("original.skipped = nil");
  // The first loop compares values from a's side, the second finds keys that only b has. copy
  // keeps a reference to the first table, because running the text replaces the global original.
  Run("function same(a, b)"
      "  if type(a) ~= type(b) then return false end"
      "  if type(a) ~= 'table' then return a == b end"
      "  for k, v in pairs(a) do if not same(v, b[k]) then return false end end"
      "  for k in pairs(b) do if a[k] == nil then return false end end"
      "  return true end"
      " copy = original");
  ASSERT_TRUE(run_saved_text(L(), str(text.c_str(), int(text.size())), "original", "test"));
  Run("equal = same(copy, original) and 1 or 0");
  EXPECT_EQ(Number("equal"), 1) << text;
  // A table that holds itself is written without the loop.
  const std::string deep = SaveText("deep");
  ASSERT_TRUE(run_saved_text(L(), str(deep.c_str(), int(deep.size())), "deep", "test"));
  // Running the text replaced the global deep, so self is looked up in the reloaded table, not in
  // the one that still holds itself.
  Run("deep_ok = (deep.value == 4 and deep.self == nil) and 1 or 0");
  EXPECT_EQ(Number("deep_ok"), 1) << deep;
  Run("special = {0/0, 1/0, -1/0}");
  const std::string special = SaveText("special");
  ASSERT_TRUE(run_saved_text(L(), str(special.c_str(), int(special.size())), "special", "test"));
  // NaN differs from itself, so the first test holds only for NaN; a lost element would be nil,
  // which equals itself, and fail.
  Run("special_ok = (special[1] ~= special[1] and special[2] == 1/0 and special[3] == -1/0) and 1 or 0");
  EXPECT_EQ(Number("special_ok"), 1) << special;
}

TEST_F(SavedTables, SavedTextRunsAsTextOnlyInAnEmptyEnvironment) {
  Put("user/victim.txt", "keep");
  Run("compiled = string.dump(function() diff = {a = 1} end)");
  const str compiled = script->GetGlobalString("compiled");
  ASSERT_GT(compiled.ByteLength(), 0);
  // ok is the expected return value; check is evaluated afterwards in the ordinary global
  // environment, so it sees what the saved text let out.
  const struct {
    const char* what;
    str text;
    bool ok;
    const char* check;  // Lua expression that must be true afterwards
  } cases[] = {
      {"plain table", "diff = {a = 1, b = {c = 'd'}}", true, "diff.a == 1 and diff.b.c == 'd'"},
      {"only its own name comes out", "diff = {} leaked = 1 print = nil", true, "leaked == nil and print ~= nil"},
      {"compiled chunk", compiled, false, "diff == nil"},
      {"no libraries", "os.remove('user:victim.txt') diff = {}", false, "diff == nil"},
      {"no file functions", "file_open('user:x.txt', false) diff = {}", false, "diff == nil"},
      {"no string methods", "diff = {('x'):upper()}", false, "diff == nil"},
      {"no pattern matcher", "diff = {} x = ('a'):rep(1000):find(('a*'):rep(3)..'b')", false, "diff == nil"},
      {"functions it wrote stay behind", "diff = {a = 1, f = function() end}", true, "diff.a == 1 and diff.f == nil"},
      {"syntax error", "diff = {", false, "diff == nil"},
      {"defines nothing", "x = 1", true, "diff == nil and x == nil"},
  };
  for (const auto& c : cases) {
    // A value from before the run shows that a failed text, or one that never sets diff, leaves
    // nil rather than the old content.
    Run("diff = 'before'");
    EXPECT_EQ(run_saved_text(L(), c.text, "diff", "scene_a"), c.ok) << c.what;
    Run(std::string("check = (") + c.check + ") and 1 or 0");
    EXPECT_EQ(Number("check"), 1) << c.what;
  }
  // The os.remove case names this very file, so its content shows that the call had no effect.
  EXPECT_EQ(Get("user/victim.txt"), "keep");
  EXPECT_NE(Log().find("pers: saved text scene_a cannot run"), std::string::npos);
}

// An escaped byte becomes '-' and two lower-case hex digits: 'B' is 0x42, so "Bob" gives "-42ob".
// The dash itself is escaped as "-2d", which keeps the encoding unambiguous, and a two-byte UTF-8
// letter yields two escapes.
TEST(PersEncodeUserName, EveryByteOutsideLowerLettersAndDigitsIsEscaped) {
  const struct {
    const char* name;
    const char* encoded;
  } cases[] = {
      {"bob", "bob"},
      {"Bob", "-42ob"},
      {"b-ob", "b-2dob"},
      {"ANNA", "-41-4e-4e-41"},
      {"../x", "-2e-2e-2fx"},
      {"a/b\\c", "a-2fb-5cc"},
      {"Bo_x", "-42o-5fx"},
      {"Zo\xC3\xA9 7", "-5ao-c3-a9-207"},
      {"", ""},
  };
  std::set<std::string> seen;
  for (const auto& c : cases) {
    const std::string got = pers_encode_user_name(c.name).c_str();
    EXPECT_EQ(got, c.encoded) << c.name;
    // No underscore can appear in an encoded name, so the "_game_" that follows it in a file name
    // marks where the user part ends.
    EXPECT_EQ(got.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string::npos) << c.name;
    EXPECT_TRUE(seen.insert(got).second) << c.name << " shares its encoding";
  }
}

// "Bo" encodes to "-42o" and "Bo_x" to "-42o-5fx", so one is a prefix of the other and only the
// following "_game_" tells their files apart.
TEST_F(SavedTables, FileJobsActOnExactlyThatUsersCopies) {
  const std::string bo = pers_encode_user_name("Bo").c_str();
  const std::string box = pers_encode_user_name("Bo_x").c_str();
  const std::string al = pers_encode_user_name("Al").c_str();
  Put("user/" + bo + "_game_spec_plain.lua", "bo spec");
  Put("user/" + bo + "_game_lv_plain.lua", "bo lv");
  Put("user/" + box + "_game_spec_plain.lua", "box spec");
  Put("user/unrelated.txt", "x");
  Put("user/sub/" + bo + "_game_deep_plain.lua", "deep");
  QM50::FileIndexBuild();
  QM50::FileIndexMountFolder(Path("assets"), QM50::str());

  pers_rename_save_set("Bo", "Al");
  EXPECT_EQ(Get("user/" + al + "_game_spec_plain.lua"), "bo spec");
  EXPECT_EQ(Get("user/" + al + "_game_lv_plain.lua"), "bo lv");
  EXPECT_FALSE(fs::exists(root / "user" / (bo + "_game_spec_plain.lua")));
  EXPECT_EQ(Get("user/" + box + "_game_spec_plain.lua"), "box spec") << "another user's copies stay";
  EXPECT_EQ(Get("user/sub/" + bo + "_game_deep_plain.lua"), "deep") << "sub-folders are not walked";

  // A copy that cannot be written keeps the old file.
  fs::create_directories(root / "user" / (bo + "_game_lv_plain.lua"));
  // A folder now occupies the target name of the lv copy, so that one file cannot be written while
  // the spec copy still moves: files are handled one by one.
  pers_rename_save_set("Al", "Bo");
  EXPECT_EQ(Get("user/" + bo + "_game_spec_plain.lua"), "bo spec");
  EXPECT_EQ(Get("user/" + al + "_game_lv_plain.lua"), "bo lv") << "its copy failed, so it is kept";
  fs::remove(root / "user" / (bo + "_game_lv_plain.lua"));

  pers_delete_save_set("Bo");
  EXPECT_FALSE(fs::exists(root / "user" / (bo + "_game_spec_plain.lua")));
  EXPECT_EQ(Get("user/" + box + "_game_spec_plain.lua"), "box spec");
  EXPECT_EQ(Get("user/unrelated.txt"), "x");
  // This call takes a path prefix instead of a user name, so the caller encodes the name and adds
  // "_game_" itself.
  pers_delete_user_files(str(("user:" + box + "_game_").c_str()));
  EXPECT_FALSE(fs::exists(root / "user" / (box + "_game_spec_plain.lua")));
}

}  // namespace
