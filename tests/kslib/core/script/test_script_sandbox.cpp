// Saved texts run as data: source only, in a state of their own where no function is reachable
// (string methods included), interpreted, and within an instruction and a memory budget;
// whatever the text does, the state and the program go on.

#include "core/script/scriptsandbox.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <string>

#include "core/script/script.h"
#include "support/script_util.h"

using namespace QM50;

namespace {

// Runs a text and returns "ok:<value of x>" or "error:<message>".
std::string RunText(lua_State* L, const std::string& text, int64_t instructions = TScriptSandbox::kDefaultInstructions,
                    size_t memory = TScriptSandbox::kDefaultMemory) {
  const int top = lua_gettop(L);
  const int status = TScriptSandbox::Run(L, text.data(), text.size(), "=saved", instructions, memory);
  std::string out;
  if (status == 0) {
    lua_getfield(L, -1, "x");
    const char* value = lua_tostring(L, -1);
    out = std::string("ok:") + (value ? value : "nil");
  } else {
    const char* message = lua_tostring(L, -1);
    out = std::string("error:") + (message ? message : "?");
  }
  lua_settop(L, top);
  return out;
}

TEST(ScriptSandbox, SavedTextsRunAsDataWithinTheirBudgets) {
  script_test::TScratch scratch;
  TScript script;
  lua_State* L = script.GetState();
  script.DoLuaString("secret = 'kept'");
  const struct {
    const char* what;
    std::string text;
    const char* expected;  // a part of the result
  } cases[] = {
      {"a saved row", "x = { scene = 'airship1', n = 3 } x = x.scene .. x.n", "ok:airship13"},
      {"numbers and strings", "x = 'a' .. 12 .. #'bc' .. (2 ^ 3)", "ok:a1228"},
      {"no string method", "x = ('%d'):format(12)", "error:saved:1: attempt to index a string value"},
      {"no string method through the pattern matcher", "x = ('a'):rep(1000):find(('a*'):rep(3)..'b')",
       "error:saved:1: attempt to index a string value"},
      {"no string method by field", "local s = 'abc' x = s.upper", "error:saved:1: attempt to index local 's'"},
      {"no global of the program", "x = secret", "ok:nil"},
      {"no library", "os.execute('true')", "error:saved:1: attempt to index global 'os'"},
      {"no loader", "x = loadstring", "ok:nil"},
      {"endless loop", "while true do end", "the text ran past its budget of instructions"},
      {"endless loop in a function", "local function f() while true do end end f()",
       "the text ran past its budget of instructions"},
      {"a string growing into a gigabyte", "local s = 'x' for i = 1, 30 do s = s .. s end x = #s", "error:not enough memory"},
      {"doubling a string", "local s = 'x' for i = 1, 40 do s = s .. s end x = #s", "error:not enough memory"},
      {"growing a table", "local t = {} for i = 1, 1e8 do t[i] = i end", "error:"},
      {"runaway recursion", "local function f() return f() + 1 end f()", "error:"},
      {"a compiled chunk", std::string("\x1bLJ\x02", 4), "error:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string result = RunText(L, c.text);
    EXPECT_NE(result.find(c.expected), std::string::npos) << result;
    // The state is as before: its hook and allocator are back, its globals untouched.
    EXPECT_EQ(lua_gethook(L), nullptr);
    EXPECT_EQ(script_test::Eval(script, "result = secret .. tostring(1 + 1)"), "kept2");
  }
  // A smaller budget stops a finite loop that a bigger one lets finish.
  EXPECT_EQ(RunText(L, "local n = 0 for i = 1, 100000 do n = n + 1 end x = n"), "ok:100000");
  EXPECT_EQ(RunText(L, "local n = 0 for i = 1, 100000 do n = n + 1 end x = n", 10000).rfind("error:", 0), 0u);
  const char* grow = "local s = 'x' for i = 1, 17 do s = s .. s end x = #s";
  EXPECT_EQ(RunText(L, grow), "ok:131072");
  EXPECT_EQ(RunText(L, grow, TScriptSandbox::kDefaultInstructions, 4096), "error:not enough memory");
}

// What the text defined comes out as a copy: the tables it shares and the loops it makes as
// they were, however deep; the functions it wrote left out.
TEST(ScriptSandbox, TheDefinedTablesComeOutAsData) {
  script_test::TScratch scratch;
  TScript script;
  lua_State* L = script.GetState();
  const char* text =
      "shared = {n = 1} "
      "t = {a = shared, b = shared, f = function() end, [function() end] = 1, list = {'p', 'q'}} "
      "t.self = t "
      "deep = {} local d = deep for i = 1, 100000 do d.next = {} d = d.next end d.last = true";
  const int top = lua_gettop(L);
  ASSERT_EQ(TScriptSandbox::Run(L, text, std::strlen(text), "=saved"), 0) << lua_tostring(L, -1);
  lua_setglobal(L, "env");
  EXPECT_EQ(script_test::Eval(script,
                              "local t = env.t "
                              "local keys = 0 for k in pairs(t) do keys = keys + 1 end "
                              "result = tostring(t.a == env.shared and t.b == t.a and t.self == t and t.f == nil "
                              "and keys == 4 and t.list[2] == 'q' and t.a.n == 1)"),
            "true");
  EXPECT_EQ(script_test::Eval(script,
                              "local d, n = env.deep, 0 while d.next do d = d.next n = n + 1 end "
                              "result = tostring(n) .. tostring(d.last)"),
            "100000true");
  lua_settop(L, top);
}

}  // namespace
