// Saved texts run as data: source only, in an empty environment, interpreted, and within an
// instruction and a memory budget; whatever the text does, the state and the program go on.

#include "core/script/scriptsandbox.h"

#include <gtest/gtest.h>
#include <lua.hpp>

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
      {"numbers and strings", "x = ('%d'):format(12) .. ('ab'):upper()", "ok:12AB"},
      {"no global of the program", "x = secret", "ok:nil"},
      {"no library", "os.execute('true')", "error:saved:1: attempt to index global 'os'"},
      {"no loader", "x = loadstring", "ok:nil"},
      {"endless loop", "while true do end", "the text ran past its budget of instructions"},
      {"endless loop in a function", "local function f() while true do end end f()",
       "the text ran past its budget of instructions"},
      {"string method asking for a gigabyte", "x = ('x'):rep(1e9)", "error:not enough memory"},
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
  EXPECT_EQ(RunText(L, "x = #('x'):rep(100000)", TScriptSandbox::kDefaultInstructions, 4096).rfind("error:", 0), 0u);
}

}  // namespace
