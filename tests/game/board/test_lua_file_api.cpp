// The Lua file API through its real registration: numbered handles, files under "user:" only,
// and text sinks that set Lua globals.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "base/game_script.h"
#include "board/lua_file_api.h"
#include "core/script/script.h"
#include "support/file_tree.h"

namespace {

// Drives the Lua file functions from Lua chunks and checks what they leave behind: handle numbers
// and text as Lua globals, and files in a temporary tree. Each test goes through Run, then reads
// results back with Number, Global or Get. The open handles live outside the fixture, so SetUp
// registers the functions on a fresh script and makes it the game script, and TearDown must empty
// the handles again for the next test to count from 1.
class LuaFileApi : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    script = std::make_unique<QM50::TScript>();
    register_file_functions(script->GetState());
    set_game_script(script.get());
  }
  void TearDown() override {
    // Runs first, while the script still exists and the file tree is still there, because open
    // handles may refer to both.
    free_file_handles();
    set_game_script(nullptr);
    script.reset();
    FileTreeTest::TearDown();
  }
  void Run(const std::string& code) { script->DoLuaString(code.c_str()); }
  double Number(const char* name) { return script->GetGlobalNumber(name); }
  std::string Global(const char* name) { return script->GetGlobalString(name).c_str(); }

  std::unique_ptr<QM50::TScript> script;
};

TEST_F(LuaFileApi, FileHandlesCountFromOneAndAreReused) {
  Run("a = file_open('user:a.txt', false) b = file_open('user:b.txt', false)"
      " file_close(a) c = file_open('user:c.txt', false) d = file_open('user:d.txt', false)");
  EXPECT_EQ(Number("a"), 1);
  EXPECT_EQ(Number("b"), 2);
  EXPECT_EQ(Number("c"), 1) << "the freed id comes back first";
  EXPECT_EQ(Number("d"), 3);
  // Several freed: the most recently freed id comes back first.
  Run("file_close(b) file_close(d) e = file_open('user:e.txt', false) f = file_open('user:f.txt', false)"
      " g = file_open('user:g.txt', false)");
  // The freed ids act as a stack: 2 then 3 were closed, so 3 and then 2 come back, and only then
  // is the new id 4 made.
  EXPECT_EQ(Number("e"), 3);
  EXPECT_EQ(Number("f"), 2);
  EXPECT_EQ(Number("g"), 4);
  // A Lua error would end the chunk early, so ok becomes 1 only if all four calls return normally.
  Run("file_close(42) file_write(42, 'x') fh_close(42) fh_write(42, 'x') ok = 1");
  EXPECT_EQ(Number("ok"), 1) << "unknown handles do nothing";
}

TEST_F(LuaFileApi, WritesEveryByteAndReadsOnlyWhatExists) {
  // The second argument chooses reading (true) or writing (false). The space after \xA9 also ends
  // the hex escape; a following hex digit would become part of it.
  Run("h = file_open('user:notes.txt', false) file_write(h, 'caf\xC3\xA9 ') file_write(h, 42) file_close(h)"
      " missing = file_open('user:absent.txt', true) present = file_open('user:notes.txt', true)");
  EXPECT_EQ(Get("user/notes.txt"), "caf\xC3\xA9 42");
  EXPECT_EQ(Number("missing"), -1);
  EXPECT_GE(Number("present"), 1);
}

TEST_F(LuaFileApi, OnlyUserNamesWithoutDotDotOpen) {
  const std::string outside = (root / "outside.txt").string();
  const struct {
    std::string name;
    bool allowed;
  } cases[] = {
      {"user:ok.txt", true},
      {"USER:ok2.txt", true},
      {"user:sub/../../outside.txt", false},
      {"user:..", false},
      {"::" + outside, false},
      {outside, false},
      {"assets/written.txt", false},
      {"common:shared.txt", false},
      {"user:", false},
  };
  for (const auto& c : cases) {
    // Three writers use the same name in turn. file_open reports a refusal through its number, so
    // its write is guarded; fh_open does not, so its writes run even for refused names and must
    // leave no file.
    Run("h = file_open('" + c.name + "', false) if h > 0 then file_write(h, 'x') file_close(h) end"
        " s = fh_open('" + c.name + "', 'tfile') fh_write(s, 'y') fh_close(s)"
        " p = fh_open('" + c.name + "', 'file') fh_write(p, 'z') fh_close(p)");
    EXPECT_EQ(Number("h") > 0, c.allowed) << c.name;
    EXPECT_GT(Number("s"), 0) << "fh_open gives a handle in every case: " << c.name;
    EXPECT_GT(Number("p"), 0) << c.name;
  }
  // Three of the refused names lead to this one file: user/sub/../../outside.txt climbs to the
  // root, and the other two give its full path.
  EXPECT_FALSE(fs::exists(root / "outside.txt"));
  EXPECT_FALSE(fs::exists(root / "assets/written.txt"));
  EXPECT_FALSE(fs::exists(root / "common/shared.txt"));
  EXPECT_EQ(Get("user/ok.txt"), "z") << "the plain-file kind writes the user folder file last";
  EXPECT_NE(Log().find("refused 'user:sub/../../outside.txt'"), std::string::npos) << Log();
}

TEST_F(LuaFileApi, SinkKindsWriteFilesAndGlobals) {
  Run("t = fh_open('user:out_t.lua', 'tfile') fh_write(t, 'line one\\n') fh_write(t, 'two') fh_close(t)"
      " f = fh_open('user:out_f.lua', 'file') fh_write(f, 'plain') fh_close(f)"
      " s1 = fh_open('first', 'string') s2 = fh_open('second', 'anything')"
      " fh_write(s1, 'a\\n') fh_write(s2, 'b \"q\" \\\\') fh_write(s1, 'b\\n') fh_close(s2) fh_close(s1)"
      " e = fh_open('', 'string') fh_write(e, 'lost') fh_close(e)");
  EXPECT_EQ(Get("user/out_t.lua"), "line one\ntwo");
  EXPECT_EQ(Get("user/out_f.lua"), "plain");
  EXPECT_EQ(Number("s1"), 1);
  EXPECT_EQ(Number("s2"), 2);
  EXPECT_EQ(Global("first"), "a\nb\n");
  EXPECT_EQ(Global("second"), "b \"q\" \\");
  // The sink opened with an empty name sets no variable, not even one named "".
  Run("lost_seen = 0 for k, v in pairs(_G) do if v == 'lost' then lost_seen = lost_seen + 1 end end");
  // The counter is set before the loop because Lua does not allow a new key to be added to a table
  // while pairs walks it.
  EXPECT_EQ(Number("lost_seen"), 0);
}

// The variable name is a name, never Lua text: a name holding code sets a global of that odd
// name and runs nothing.
TEST_F(LuaFileApi, StringSinkNameIsNeverRunAsCode) {
  Run("h = fh_open('x = 1; hacked', 'string') fh_write(h, 'value') fh_close(h)");
  // The check on x is the telling one: a name pasted into Lua text as an assignment would have run
  // x = 1 first.
  EXPECT_EQ(Number("hacked"), 0);
  EXPECT_EQ(Number("x"), 0);
  Run("odd = _G['x = 1; hacked']");
  EXPECT_EQ(Global("odd"), "value");
}

TEST_F(LuaFileApi, LeftOpenSinksAreDroppedWithoutSettingTheirVariable) {
  Run("h = fh_open('never', 'string') fh_write(h, 'text') f = file_open('user:left.txt', false) file_write(f, 'kept')");
  free_file_handles();
  EXPECT_EQ(Global("never"), "");
  EXPECT_EQ(Get("user/left.txt"), "kept");
  // Ids 1 and 2 were in use, so getting 1 shows that the numbering starts afresh.
  Run("again = fh_open('x', 'string')");
  EXPECT_EQ(Number("again"), 1);
}

}  // namespace
