#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>

#include "core/script/luafunction.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "core/script/scripttimelimit.h"
#include "support/script_util.h"

using namespace QM50;
using script_test::Eval;
using script_test::TScratch;

namespace {

class ScriptTest : public ::testing::Test {
 protected:
  TScratch scratch;
  TScript script;
  lua_State* L = script.GetState();
};

TEST_F(ScriptTest, StateHoldsExactlyTheHostLibrariesAndHelpers) {
  const struct {
    const char* expression;
    const char* type;
  } cases[] = {
      {"coroutine", "table"},   {"coroutine.yield", "function"}, {"package", "table"},
      {"table", "table"},       {"string", "table"},             {"jit", "table"},
      {"io", "nil"},            {"os", "nil"},                   {"debug", "nil"},
      {"math", "nil"},          {"ffi", "nil"},                  {"_SCRIPT", "userdata"},
      {"_ALERT", "function"},   {"DebugOut", "function"},        {"toparams", "function"},
      {"Dumptable", "function"}, {"DumpTable", "function"},      {"_Internal_DumpEntry", "function"},
      {"_Internal_DumpTable", "function"}, {"GetClosure", "function"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Eval(script, std::string("result = type(") + c.expression + ")"), c.type) << c.expression;
  }
  EXPECT_EQ(Eval(script, "result = tostring(DumpTable == Dumptable)"), "true");
  EXPECT_EQ(Eval(script, "result = tostring(pcall(require, 'ffi'))"), "false");
  EXPECT_EQ(Eval(script, "result = package.path"), "?.lua;scripts/?.lua;../?.lua;../../?.lua");
  EXPECT_EQ(script.GetPackagePath(), str("?.lua;scripts/?.lua;../?.lua;../../?.lua"));
  lua_getglobal(L, "_SCRIPT");
  EXPECT_EQ(lua_touserdata(L, -1), &script);
  lua_pop(L, 1);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(ScriptTest, ErrorsGoToTheLogWithChunkAndLine) {
  const struct {
    const char* code;
    const char* logged;     // expected in the log
    bool doLuaStringLine;   // whether the "DoLuaString ... when parsing" line is written
  } cases[] = {
      {"x = = 1", "Lua Error: [string \"x = = 1\"]:1:", true},
      {"local t = nil\nt.x = 1", "Lua error: [string \"local t = nil...\"]:2: attempt to index", false},
      {"missing_function()", "Lua error: [string \"missing_function()\"]:1: attempt to call global 'missing_function'",
       false},
      {"\n\nerror('boom')", "Lua error: [string \"...\"]:3: boom", false},
  };
  for (const auto& c : cases) {
    scratch.ClearLog();
    script.DoLuaString(c.code);
    const std::string log = scratch.Log();
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.code << "\n" << log;
    EXPECT_EQ(scratch.CountLines("DoLuaString"), c.doLuaStringLine ? 1 : 0) << log;
    if (c.doLuaStringLine) {
      EXPECT_NE(log.find("when parsing"), std::string::npos) << log;
    }
    EXPECT_EQ(Eval(script, "result = 'still usable'"), "still usable");
  }
}

TEST_F(ScriptTest, CompileErrorsReachLuaErrorMessageAndItsOwnErrorsAreContained) {
  script.DoLuaString("function LuaErrorMessage(m) seen = m end");
  script.DoLuaString("local = 1");
  EXPECT_NE(script.GetGlobalString("seen").Find("Lua Error: "), -1);
  EXPECT_NE(script.GetGlobalString("seen").Find("\twhen parsing"), -1);

  // An error inside the handler is logged; the program goes on.
  script.DoLuaString("function LuaErrorMessage(m) error('handler broke') end");
  const int top = lua_gettop(L);
  script.DoLuaString("local = 2");
  EXPECT_EQ(scratch.CountLines("handler broke"), 1);
  EXPECT_EQ(lua_gettop(L), top + 1);  // the failure's error value stays on top
}

TEST_F(ScriptTest, NativeCallsReportErrorsToTheCurrentAlertFunction) {
  script.DoLuaString("function fail() error('late') end");
  TLuaFunction* f = script.GetFunction("fail");
  ASSERT_NE(f, nullptr);
  f->Call(0);
  EXPECT_EQ(scratch.CountLines("late"), 1);  // the built-in _ALERT logs and returns nothing
  ASSERT_EQ(lua_gettop(L), 1);
  EXPECT_TRUE(lua_isnil(L, -1));
  lua_settop(L, 0);

  // A script's own _ALERT, set after calls were made, gets later errors; what it returns is
  // the error value left by a call that keeps a result.
  script.DoLuaString("function _ALERT(m) alerted = m return 'kept' end");
  f->Call(1);
  EXPECT_NE(script.GetGlobalString("alerted").Find("late"), -1);
  ASSERT_EQ(lua_gettop(L), 1);
  EXPECT_STREQ(lua_tostring(L, -1), "kept");
  lua_settop(L, 0);
  lua_getglobal(L, "fail");
  EXPECT_EQ(script.RunFunction(0, 0), LUA_ERRRUN);
  EXPECT_EQ(scratch.CountLines("late"), 1);
  ASSERT_EQ(lua_gettop(L), 1);
  EXPECT_STREQ(lua_tostring(L, -1), "kept");
  lua_settop(L, 0);
  delete f;
}

TEST_F(ScriptTest, RunFunctionReportsFailuresAndLeavesResults) {
  script.DoLuaString("function fail() error('x') end function two(a, b) return b, a end");
  lua_getglobal(L, "fail");
  EXPECT_EQ(script.RunFunction(0, 2), LUA_ERRRUN);
  EXPECT_EQ(scratch.CountLines("TScript::RunFunction failure. Too many return results? (2, FAILURE CODE 2)"), 1);
  EXPECT_TRUE(lua_isnil(L, -1));  // the handler returns nothing
  lua_settop(L, 0);

  lua_getglobal(L, "two");
  lua_pushnumber(L, 1);
  lua_pushnumber(L, 2);
  EXPECT_EQ(script.RunFunction(2, 2), 0);
  ASSERT_EQ(lua_gettop(L), 2);
  EXPECT_EQ(lua_tonumber(L, 1), 2);
  EXPECT_EQ(lua_tonumber(L, 2), 1);
  lua_settop(L, 0);

  script.DoLuaString("return 1, 2, 3", -1, 3);
  EXPECT_EQ(lua_gettop(L), 3);
  lua_settop(L, 0);
  script.DoLuaString("return 5; garbage after the length", 8, 0);
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_EQ(scratch.CountLines("DoLuaString"), 0);
}

TEST_F(ScriptTest, ChunksFromContentLoadAsTextOnly) {
  const std::string dumped = Eval(script, "result = string.dump(function() return 42 end)");
  const std::string file = scratch.Write("compiled.luac", dumped);
  script.SetGlobalString("compiled", str(dumped.data(), static_cast<int>(dumped.size())));
  script.SetGlobalString("compiledfile", file.c_str());
  const struct {
    const char* code;
    const char* result;
  } cases[] = {
      {"result = tostring(loadstring(compiled))", "nil"},
      {"result = tostring(load(compiled))", "nil"},
      {"result = tostring(load(compiled, 'x', 'b'))", "nil"},
      {"local parts = {compiled}; result = tostring(load(function() return table.remove(parts) end))", "nil"},
      {"result = tostring(loadfile(compiledfile))", "nil"},
      {"result = tostring(pcall(dofile, compiledfile))", "false"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(script, c.code), c.result) << c.code;
  EXPECT_EQ(Eval(script, "result = tostring(loadstring('return 7')())"), "7");
  EXPECT_EQ(Eval(script, "result = tostring(load('return ...', 'c', 'b')(8))"), "8");

  scratch.ClearLog();
  script.DoLuaString(str(dumped.data(), static_cast<int>(dumped.size())));
  EXPECT_EQ(scratch.CountLines("DoLuaString"), 1);
  EXPECT_FALSE(script.DoFile(file.c_str()));
}

// No script text loads native code: the package library keeps only the preload and Lua-module
// searchers, and has no loadlib; a C module name finds nothing.
TEST_F(ScriptTest, NativeModuleLoadersAreNotAvailable) {
  const struct {
    const char* code;
    const char* result;
  } cases[] = {
      {"result = type(package.loadlib)", "nil"},
      {"result = tostring(#package.loaders)", "2"},
      {"result = package.cpath", ""},
      {"result = tostring(pcall(require, 'socket.core'))", "false"},
      {"result = tostring(pcall(require, 'lpeg'))", "false"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval(script, c.code), c.result) << c.code;
  scratch.Write("scripts/plainmodule.lua", "return { answer = 42 }");
  EXPECT_EQ(Eval(script, "package.path = '" + scratch.Name("scripts/?.lua") + "' result = tostring(require('plainmodule').answer)"),
            "42");
}

TEST_F(ScriptTest, DoFileRunsFilesAndReportsBadOnes) {
  const std::string good = scratch.Write("good.lua", "ran = (ran or 0) + 1\nreturn 5\n");
  const std::string hashLine = scratch.Write("hash.lua", "#!/usr/bin/env lua\nlocal a = 1\nlocal = 2\n");
  const std::string syntax = scratch.Write("syntax.lua", "x = \n");
  const std::string runtime = scratch.Write("runtime.lua", "local n = nil\n\nreturn n.field\n");
  const int top = lua_gettop(L);

  EXPECT_TRUE(script.DoFile(good.c_str()));
  EXPECT_EQ(script.GetGlobalNumber("ran"), 1);
  EXPECT_EQ(lua_gettop(L), top);

  const struct {
    std::string name;
    std::string logged;
  } bad[] = {
      {"", ""},
      {scratch.Name("missing.lua"), "Failed to run script " + scratch.Name("missing.lua") + ": file not found"},
      {hashLine, "Lua error: " + hashLine + ":3:"},
      {syntax, "Lua error: " + syntax + ":2:"},
      // Script files run from their compiled code, which keeps no line numbers.
      {runtime, "Lua error: " + runtime + ":3: attempt to index"},
  };
  for (const auto& c : bad) {
    scratch.ClearLog();
    EXPECT_FALSE(script.DoFile(c.name.c_str())) << c.name;
    EXPECT_EQ(lua_gettop(L), top) << c.name;
    if (!c.logged.empty()) {
      EXPECT_EQ(scratch.CountLines(c.logged), 1) << scratch.Log();
    }
  }
  EXPECT_EQ(scratch.CountLines("Failed to run script " + runtime + ": 2"), 1);

  // A file whose chunk returns a function starts it as the coroutine.
  const std::string starter = scratch.Write("starter.lua", "return function() coroutine.yield() end");
  EXPECT_TRUE(script.DoFile(starter.c_str()));
  EXPECT_NE(script.GetState(), L);
  EXPECT_TRUE(script.IsYielded());
  EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(ScriptTest, FilesAndModulesAreReadThroughTheHostLoaders) {
  scratch.Write("lib/util.lua", "return { twice = function(x) return 2 * x end, loaded = (loaded or 0) + 1 }");
  const std::string runner = scratch.Write("runner.lua", "return ...");
  const std::string broken = scratch.Write("lib/broken.lua", "return {");
  (void)broken;
  script.SetPackagePath(str(scratch.Name("?.lua").c_str()));
  EXPECT_EQ(Eval(script, "result = require('lib.util').twice(21)"), "42");
  EXPECT_EQ(Eval(script, "result = tostring(require('lib.util') == require('lib.util'))"), "true");

  std::string msg = Eval(script, "local ok, e = pcall(require, 'nothere'); result = e");
  EXPECT_NE(msg.find("no file '" + scratch.Name("nothere.lua") + "'"), std::string::npos) << msg;
  msg = Eval(script, "local ok, e = pcall(require, 'lib.broken'); result = e");
  EXPECT_NE(msg.find("error loading module 'lib.broken'"), std::string::npos) << msg;
  EXPECT_NE(msg.find("broken.lua:1:"), std::string::npos) << msg;

  script.SetGlobalString("runner", runner.c_str());
  EXPECT_EQ(Eval(script, "result = loadfile(runner)('via loadfile')"), "via loadfile");
  EXPECT_EQ(Eval(script, "result = tostring(select(2, loadfile(runner .. '.missing')))"),
            "cannot open " + runner + ".missing");
  EXPECT_EQ(Eval(script, "result = tostring(select(2, pcall(dofile)))"), "can't open NULL filename");
}

TEST_F(ScriptTest, PackagePathIsStoredAsGivenAndPassedToTheCoroutine) {
  const char* path = "a'b\\c;]] error('injected') --[[?.lua";
  script.SetPackagePath(path);
  EXPECT_EQ(Eval(script, "result = package.path"), path);
  EXPECT_EQ(scratch.CountLines("injected"), 0);
  script.DoLuaString("return function() coroutine.yield() end");
  ASSERT_TRUE(script.IsYielded());
  EXPECT_EQ(Eval(script, "result = package.path"), path);
}

TEST_F(ScriptTest, HelperTextsBehave) {
  // toparams returns every entry up to the length, nils included.
  EXPECT_EQ(Eval(script, "local t = {1, 2, 3, 4}; t[2] = nil; result = select('#', toparams(t)) .. tostring(select(2, toparams(t)))"),
            "4nil");
  EXPECT_EQ(Eval(script, "result = select('#', toparams(5))"), "0");

  // Each closure keeps its own arguments.
  EXPECT_EQ(Eval(script,
                 "local f = function(a, b) return a .. b end\n"
                 "local c1, c2 = GetClosure(f, 'x', 1), GetClosure(f, 'y', 2)\n"
                 "result = c2() .. c1()"),
            "y2x1");

  // Five levels are written; the sixth is cut to "...".
  const std::string dump = Eval(script, "result = _Internal_DumpTable({a = {b = {c = {d = {e = {f = 1}}}}}}, 2)");
  EXPECT_NE(dump.find("          e -> {\n            ...\n          }\n"), std::string::npos) << dump;
  EXPECT_EQ(dump.find("f -> 1"), std::string::npos) << dump;
  EXPECT_EQ(Eval(script, "result = _Internal_DumpEntry('k', 3, 1)"), " k -> 3\n");
}

TEST_F(ScriptTest, GlobalAccessorsConvertAndKeepTheStack) {
  script.DoLuaString("num = 12.5; text = '7'; tab = {1, 2, 3, 4}; fn = function() end; flag = true");
  script.DoLuaString("setmetatable(_G, {__index = function(_, k) error('strict: ' .. k) end})");
  const int top = lua_gettop(L);
  const struct {
    const char* name;
    const char* asString;
    double asNumber;
  } cases[] = {{"num", "12.5", 12.5}, {"text", "7", 7}, {"tab", "", 0}, {"flag", "", 0}, {"nothing", "", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(script.GetGlobalString(c.name), str(c.asString)) << c.name;
    EXPECT_EQ(script.GetGlobalNumber(c.name), c.asNumber) << c.name;
    EXPECT_EQ(lua_gettop(L), top) << c.name;
  }
  EXPECT_EQ(script.GetFunction("tab"), nullptr);
  EXPECT_EQ(script.GetGlobalTable("fn"), nullptr);
  EXPECT_EQ(script.GetFunction("nothing"), nullptr);
  EXPECT_EQ(lua_gettop(L), top);
  TLuaFunction* fn = script.GetFunction("fn");
  TLuaTable* tab = script.GetGlobalTable("tab");
  EXPECT_NE(fn, nullptr);
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->GetNumberAt(4, 0), 4);
  delete fn;
  delete tab;
  script.SetGlobalString("set", "value");
  EXPECT_EQ(std::string(script.GetGlobalString("set").c_str()), "value");
  EXPECT_EQ(lua_gettop(L), top);

  script.DoLuaString("return {1, 'x', nil, 4}", -1, 1);
  const TVec4 v = script.PopVec4();
  EXPECT_EQ(v.x, 1);
  EXPECT_EQ(v.y, 0);
  EXPECT_EQ(v.z, 0);
  EXPECT_EQ(v.w, 4);
  script.DoLuaString("return 'text', 42", -1, 2);
  EXPECT_EQ(script.PopNumber(), 42);
  EXPECT_EQ(script.PopString(), str("text"));
  EXPECT_EQ(lua_gettop(L), top);
  EXPECT_EQ(script.PopString(), str());  // nothing to pop
}

TEST_F(ScriptTest, CoroutineStartRestoresTheHostHelpers) {
  script.DoLuaString("DebugOut = nil; function tostring() return 'mine' end; mine = tostring; toparams = 5");
  script.DoLuaString("return function() coroutine.yield() end");
  EXPECT_EQ(Eval(script, "result = type(DebugOut) .. type(toparams) .. tostring(tostring ~= mine)"),
            "functionfunctiontrue");
}

class DeclinedInjection : public TScript {
 public:
  int injected = 0;
  TLuaFunction* kept = nullptr;
  bool keep = false;
  ~DeclinedInjection() override { delete kept; }
  bool InjectFunction() override {
    ++injected;
    if (!keep) return TScript::InjectFunction();
    kept = new TLuaFunction(GetState());
    return true;
  }
};

TEST(ScriptInjection, CallsOnASuspendedStateGoThroughAClosure) {
  TScratch scratch;
  DeclinedInjection script;
  script.DoLuaString("return function() while true do coroutine.yield() end end");
  ASSERT_TRUE(script.IsYielded());
  lua_State* T = script.GetState();
  const int top = lua_gettop(T);

  // Declined: runs at once, with its arguments.
  script.DoLuaString("function record(a, b) got = a .. b end");
  lua_getglobal(T, "record");
  lua_pushstring(T, "x");
  lua_pushstring(T, "y");
  EXPECT_EQ(script.RunFunction(2, 0), 0);
  EXPECT_EQ(std::string(script.GetGlobalString("got").c_str()), "xy");
  EXPECT_EQ(script.injected, 2);  // DoLuaString went the same way
  EXPECT_EQ(lua_gettop(T), top);

  // Two or more results: called directly.
  lua_getglobal(T, "record");
  lua_pushstring(T, "p");
  lua_pushstring(T, "q");
  EXPECT_EQ(script.RunFunction(2, 2), 0);
  EXPECT_EQ(script.injected, 2);
  EXPECT_EQ(std::string(script.GetGlobalString("got").c_str()), "pq");
  lua_settop(T, top);

  // Kept: not run now; the closure runs later with the arguments it was given.
  script.keep = true;
  lua_getglobal(T, "record");
  lua_pushstring(T, "k");
  lua_pushstring(T, "l");
  EXPECT_EQ(script.RunFunction(2, 1), 0);
  EXPECT_EQ(std::string(script.GetGlobalString("got").c_str()), "pq");
  ASSERT_NE(script.kept, nullptr);
  script.keep = false;
  script.kept->Call(0);
  EXPECT_EQ(std::string(script.GetGlobalString("got").c_str()), "kl");
  EXPECT_TRUE(script.IsYielded());
}

TEST(ScriptLifetime, DestroyingAScriptWithASuspendedCoroutine) {
  TScratch scratch;
  for (const char* body : {"return function() local t = {} coroutine.yield() end",
                           "return function() pcall(function() coroutine.yield() end) end"}) {
    auto* script = new TScript;
    script->DoLuaString(body);
    EXPECT_TRUE(script->IsYielded());
    EXPECT_NE(script->GetState(), nullptr);
    delete script;
  }
}

}  // namespace

namespace {

// A native function that calls back into Lua from inside a script, as the game's bindings do
// (a callback of an object, a saved text): the argument is called through the host's protected
// call, and the status comes back.
int CallBack(lua_State* L) {
  lua_pushvalue(L, 1);
  const int status = TScriptTimeLimit::Call(L, 0, 0, 0);
  if (status != 0) {
    DebugLog(str::Format("callback failed: %s", lua_tostring(L, -1)));
    lua_pop(L, 1);
  }
  lua_pushinteger(L, status);
  return 1;
}

// A native function that calls its argument unprotected: a coroutine that yields from inside it
// is suspended with native frames on its stack (the host switches the whole stack away).
int NativeCall(lua_State* L) {
  lua_pushvalue(L, 1);
  lua_call(L, 0, 0);
  return 0;
}

}  // namespace

// Runaway recursion is an ordinary error wherever it runs: logged, and the state goes on. Run
// with the compiler on and off, several times (the compiler's choices vary between runs),
// and from a suspended coroutine's state as well as the main one.
TEST(ScriptStackOverflow, RunawayRecursionIsALoggedError) {
  const char* kRecursion = "local function f() return f() + 1 end f()";
  struct Case {
    const char* what;
    bool jitOff;
    const char* coroutine;  // a coroutine of the script, suspended while the callbacks run
  } cases[] = {
      {"compiled, main state", false, nullptr},
      {"compiled, coroutine suspended", false, "return function() while true do coroutine.yield() end end"},
      {"compiled, suspended in a native call",
       false, "return function() while true do native_call(function() coroutine.yield() end) end end"},
      {"interpreted, main state", true, nullptr},
      {"interpreted, coroutine suspended", true, "return function() while true do coroutine.yield() end end"},
  };
  for (const Case& c : cases) {
    for (int run = 0; run < 4; ++run) {
      SCOPED_TRACE(std::string(c.what) + " run " + std::to_string(run));
      TScratch scratch;
      TScript script;
      if (c.jitOff) TScript::DisableJit(script.GetState());
      lua_register(script.GetState(), "callback", CallBack);
      lua_register(script.GetState(), "native_call", NativeCall);
      if (c.coroutine) {
        script.DoLuaString(c.coroutine);
        ASSERT_TRUE(script.IsYielded());
      }
      // A text, a callback called from native code, and one called back from inside Lua.
      script.DoLuaString(kRecursion);
      script.DoLuaString((std::string("function recurse() ") + kRecursion + " end").c_str());
      std::unique_ptr<TLuaFunction> f(script.GetFunction("recurse"));
      ASSERT_NE(f, nullptr);
      f->Call(0);
      EXPECT_EQ(Eval(script, "result = tostring(callback(recurse))"), "2");
      // The text and the callback each give a "Lua error:" line (from the handler, or in its
      // place when the overflow leaves the handler no room), the callback called back its own.
      EXPECT_EQ(scratch.CountLines("Lua error: "), 2) << scratch.Log();
      EXPECT_EQ(scratch.CountLines("stack overflow"), scratch.CountLines("Lua error: ") + (c.coroutine ? 1 : 2)) << scratch.Log();
      EXPECT_EQ(scratch.CountLines("callback failed: "), 1) << scratch.Log();
      // The state still runs code.
      EXPECT_EQ(Eval(script, "result = tostring(1 + 2)"), "3");
      EXPECT_EQ(c.coroutine != nullptr, script.IsYielded());
    }
  }
}

// Coroutines that resume coroutines nest on the C stack: a runaway recursion through them ends
// in an ordinary logged error at a bounded depth, never in a crash, on the main state and
// inside the script's own coroutine (its own C stack), through resume and through wrap.
// Resume and wrap still pass values and yields as the library's do.
TEST(ScriptCoroutineNesting, RunawayNestingIsALoggedErrorAndResumeStillWorks) {
  const char* kResume = "local function f() local c = coroutine.create(f) coroutine.resume(c) end f() result = 'ended'";
  const char* kWrap = "local function f() coroutine.wrap(f)() end local ok = pcall(f) result = tostring(ok)";
  struct Case {
    const char* what;
    bool jitOff;
    bool inCoroutine;  // run inside the script's coroutine
  } cases[] = {
      {"compiled, main state", false, false},
      {"interpreted, main state", true, false},
      {"compiled, in the script's coroutine", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TScratch scratch;
    for (const char* code : {kResume, kWrap}) {
      SCOPED_TRACE(code);
      scratch.ClearLog();
      TScript nesting;
      if (c.jitOff) TScript::DisableJit(nesting.GetState());
      const std::string text =
          c.inCoroutine ? std::string("return function() ") + code + " coroutine.yield() end" : std::string(code);
      nesting.DoLuaString(text.c_str());
      EXPECT_EQ(c.inCoroutine, nesting.IsYielded());
      EXPECT_EQ(scratch.CountLines("coroutines nested more than 200 deep"), 1) << scratch.Log();
      EXPECT_EQ(std::string(nesting.GetGlobalString("result").c_str()), code == kResume ? "ended" : "false");
    }
    TScript script;
    if (c.jitOff) TScript::DisableJit(script.GetState());
    // Values, errors and yields through the host's resume and wrap.
    EXPECT_EQ(Eval(script, "local co = coroutine.create(function(a, b) local x = coroutine.yield(a + b) return x * 2 end) "
                           "local ok1, v1 = coroutine.resume(co, 1, 2) local ok2, v2 = coroutine.resume(co, 5) "
                           "local ok3, v3 = coroutine.resume(co) "
                           "result = table.concat({tostring(ok1), v1, tostring(ok2), v2, tostring(ok3), v3}, ',')"),
              "true,3,true,10,false,cannot resume dead coroutine");
    EXPECT_EQ(Eval(script, "local g = coroutine.wrap(function(a) local b = coroutine.yield(a) error('late ' .. b, 0) end) "
                           "local first = g('x') local ok, e = pcall(g, 'y') "
                           "result = first .. ',' .. tostring(ok) .. ',' .. tostring(e)"),
              "x,false,late y");
    EXPECT_EQ(Eval(script, "result = tostring(pcall(coroutine.resume, 42))"), "false");
    EXPECT_EQ(Eval(script, "result = tostring(pcall(coroutine.wrap, 42))"), "false");
  }
}
