#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

#include "core/script/luafunction.h"
#include "core/script/luathread.h"
#include "core/script/script.h"
#include "core/script/scriptbinding.h"
#include "core/file/settings.h"
#include "support/script_util.h"

using namespace QM50;
using script_test::Eval;
using script_test::TScratch;

namespace {

// Calls its argument from native code, unprotected, and returns its first result.
int CallFromNative(lua_State* L) {
  lua_settop(L, 1);
  lua_call(L, 0, 1);
  return 1;
}

// Lua bodies that yield from places a plain coroutine cannot yield from; each appends to the
// global "trace" and yields twice.
struct TYieldCase {
  const char* name;
  const char* body;
};

const TYieldCase kYieldCases[] = {
    {"dofile", "dofile(yielder)"},
    {"require", "package.loaded.yieldmodule = nil require('yieldmodule')"},
    {"pcall", "assert(pcall(function() step('a') coroutine.yield() step('b') coroutine.yield() end))"},
    {"native call", "assert(callnative(function() step('a') coroutine.yield() step('b') coroutine.yield() return 1 end) == 1)"},
    {"nested", "assert(pcall(callnative, function() dofile(yielder) return 1 end))"},
};

class LuaThreadTest : public ::testing::TestWithParam<TYieldCase> {
 protected:
  void SetUp() override {
    const std::string file = scratch.Write("yielder.lua", "step('a') coroutine.yield() step('b') coroutine.yield()\n");
    scratch.Write("yieldmodule.lua", "step('a') coroutine.yield() step('b') coroutine.yield() return true\n");
    script.SetGlobalString("yielder", file.c_str());
    script.SetPackagePath(scratch.Name("?.lua").c_str());
    LuaRegisterFunction(script.GetState(), "callnative", static_cast<lua_CFunction>(CallFromNative));
    script.DoLuaString("trace = '' function step(s) trace = trace .. s end");
  }
  TScratch scratch;
  TScript script;
};

TEST_P(LuaThreadTest, YieldsAcrossNativeFramesWithTheJitOnAndOff) {
  for (bool jit : {true, false}) {
    // Each coroutine start opens the libraries again, which switches the JIT back on; the body
    // sets the mode it runs with itself.
    script.DoLuaString("trace = ''");
    script.DoLuaString((std::string("return function() ") + (jit ? "jit.on()" : "jit.off()") +
                        " jitmode = jit.status() step('<') " + GetParam().body + " step('>') end")
                           .c_str());
    EXPECT_EQ(Eval(script, "result = tostring(jitmode)"), jit ? "true" : "false");
    EXPECT_EQ(std::string(script.GetGlobalString("trace").c_str()), "<a") << GetParam().name << scratch.Log();
    EXPECT_TRUE(script.IsYielded());
    EXPECT_GE(script.GetTimePastDue(), 0);  // scheduled and due
    script.Update();
    EXPECT_EQ(std::string(script.GetGlobalString("trace").c_str()), "<ab");
    script.Update();
    EXPECT_EQ(std::string(script.GetGlobalString("trace").c_str()), "<ab>") << GetParam().name;
    EXPECT_FALSE(script.IsYielded());
    EXPECT_EQ(script.GetState(), script.GetState());
    EXPECT_EQ(script.GetTimePastDue(), -1);  // unscheduled once it finished
    EXPECT_EQ(scratch.CountLines("Lua error"), 0) << scratch.Log();
  }
}

// A plain coroutine keeps the ordinary rules: it yields inside pcall, but not across a native
// frame; there the coroutine ends with an error.
TEST_P(LuaThreadTest, PlainCoroutinesKeepTheOrdinaryRules) {
  TLuaThread* thread = script.NewThread(-1);
  thread->SetPackagePath(scratch.Name("?.lua").c_str());
  lua_State* T = thread->GetState();
  EXPECT_EQ(Eval(script, "result = tostring(jit.status())"), "false");  // plain threads switch it off
  script.DoLuaString("trace = ''");
  luaL_loadstring(T, (std::string("step('<') ") + GetParam().body + " step('>')").c_str());
  const bool ordinary = std::string(GetParam().name) == "pcall";
  int status = thread->Resume(0);
  if (ordinary) {
    EXPECT_EQ(status, LUA_YIELD);
    EXPECT_EQ(thread->Resume(0), LUA_YIELD);
    EXPECT_EQ(thread->Resume(0), 0);
    EXPECT_EQ(std::string(script.GetGlobalString("trace").c_str()), "<ab>");
  } else {
    EXPECT_EQ(status, LUA_ERRRUN) << GetParam().name;
    EXPECT_EQ(scratch.CountLines("attempt to yield across C-call boundary"), 1) << GetParam().name << scratch.Log();
  }
  delete thread;
}

INSTANTIATE_TEST_SUITE_P(Places, LuaThreadTest, ::testing::ValuesIn(kYieldCases),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           for (char& c : n)
                             if (c == ' ') c = '_';
                           return n;
                         });

class CoroutineScheduling : public ::testing::Test {
 protected:
  TScratch scratch;
  TScript script;
};

TEST_F(CoroutineScheduling, OneResumePerTimedPassUntilItEnds) {
  script.DoLuaString("n = 0 return function() for i = 1, 3 do n = n + 1 coroutine.yield() end n = n + 10 end");
  EXPECT_EQ(script.GetGlobalNumber("n"), 1);  // started at once
  const lua_State* own = lua_tothread(script.GetState(), 0);
  (void)own;
  const double expected[] = {2, 3, 13};
  for (int pass = 0; pass < 3; ++pass) {
    EXPECT_TRUE(script.IsYielded());
    EXPECT_TRUE(script.Execute());
    EXPECT_EQ(script.GetGlobalNumber("n"), expected[pass]);
  }
  EXPECT_FALSE(script.IsYielded());
  EXPECT_EQ(script.GetTimePastDue(), -1);
  EXPECT_TRUE(script.Execute());  // unscheduled: nothing runs
  EXPECT_EQ(script.GetGlobalNumber("n"), 13);
}

TEST_F(CoroutineScheduling, AnErrorOnTheFirstResumeEndsTheCoroutineAndIsLogged) {
  lua_State* L = script.GetState();
  script.DoLuaString("function starter() return function()\n\n error('first resume') end end");
  lua_getglobal(L, "starter");
  EXPECT_EQ(script.RunFunction(0, 1), 0);
  EXPECT_FALSE(script.IsYielded());
  EXPECT_EQ(script.GetState(), L);
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_EQ(scratch.CountLines("Lua error: [string \"function starter() return function()...\"]:3: first resume"), 1)
      << scratch.Log();
  script.Update();
  EXPECT_EQ(script.GetTimePastDue(), -1);
}

// A function that a thread object runs and that answers a function starts no coroutine of the
// thread's own (only a script starts one): the answer stays on the stack for the caller.
TEST_F(CoroutineScheduling, AThreadStartsNoCoroutineFromAReturnedFunction) {
  TLuaThread* thread = script.NewThread(-1);
  lua_State* T = thread->GetState();
  script.DoLuaString("ran = 0 function starter() return function() ran = 1 end end");
  lua_getglobal(T, "starter");
  EXPECT_EQ(thread->RunFunction(0, 1), 0);
  ASSERT_EQ(lua_gettop(T), 1);
  EXPECT_TRUE(lua_isfunction(T, -1));
  EXPECT_EQ(script.GetGlobalNumber("ran"), 0);
  EXPECT_FALSE(thread->IsYielded());
  delete thread;
}

// While a coroutine is suspended, text runs on its state through a closure; a function it
// returns does not replace the coroutine.
TEST_F(CoroutineScheduling, TextRunWhileSuspendedKeepsTheCoroutine) {
  script.DoLuaString("first = 0 return function() while true do first = first + 1 coroutine.yield() end end");
  lua_State* firstState = script.GetState();
  script.DoLuaString("second = 0 return function() second = 1 end");
  EXPECT_EQ(script.GetState(), firstState);
  script.Update();
  EXPECT_EQ(script.GetGlobalNumber("first"), 2);
  EXPECT_EQ(script.GetGlobalNumber("second"), 0);
}

// Native code running inside the coroutine starts a new one: the running coroutine finishes its
// current step, then goes; the new one carries on. Resuming from inside is refused and ends the
// running coroutine at its next yield.
struct TReentrantHost {
  TScript* script;
  void Restart() { script->DoLuaString("return function() while true do log = log .. 'N' coroutine.yield() end end"); }
  void Tick() { script->Update(); }
  void Bind() {
    LuaRegisterMethod(script->GetState(), "restart", this, &TReentrantHost::Restart);
    LuaRegisterMethod(script->GetState(), "tick", this, &TReentrantHost::Tick);
  }
};

TEST_F(CoroutineScheduling, ReplacingTheRunningCoroutineFromInsideIt) {
  TReentrantHost host{&script};
  host.Bind();
  script.DoLuaString("log = '' return function() log = log .. 'a' restart() log = log .. 'b' coroutine.yield() log = log .. 'X' end");
  EXPECT_EQ(std::string(script.GetGlobalString("log").c_str()), "aNb");
  EXPECT_TRUE(script.IsYielded());
  script.Update();
  script.Update();
  EXPECT_EQ(std::string(script.GetGlobalString("log").c_str()), "aNbNN");
}

TEST_F(CoroutineScheduling, ResumingTheRunningCoroutineFromInsideItIsRefused) {
  TReentrantHost host{&script};
  host.Bind();
  script.DoLuaString("log = '' return function() log = log .. 'a' tick() log = log .. 'b' coroutine.yield() log = log .. 'X' end");
  EXPECT_EQ(std::string(script.GetGlobalString("log").c_str()), "ab");
  EXPECT_FALSE(script.IsYielded());
  EXPECT_EQ(scratch.CountLines("cannot resume non-suspended coroutine"), 1) << scratch.Log();
  script.Update();
  EXPECT_EQ(std::string(script.GetGlobalString("log").c_str()), "ab");
}

TEST_F(CoroutineScheduling, JitCompiledCodeOnBothSidesOfTheSwitches) {
  script.DoLuaString(
      "function hot(n) local s = 0 for i = 1, n do s = s + i % 7 end return s end\n"
      "total = 0\n"
      "return function() local s = 0 for i = 1, 30000 do s = s + i % 3 if i % 97 == 0 then coroutine.yield() end end total = s end");
  int passes = 0;
  while (script.IsYielded() && passes < 1000) {
    script.DoLuaString("hot(500)");
    script.Update();
    ++passes;
  }
  EXPECT_EQ(passes, 30000 / 97);
  EXPECT_EQ(script.GetGlobalNumber("total"), 30000.0);
  EXPECT_EQ(Eval(script, "result = tostring(jit.status())"), "true");
}

TEST_F(CoroutineScheduling, CoroutinesInsideTheCoroutineAndValuesThroughResume) {
  script.DoLuaString(
      "out = '' return function()\n"
      "  local co = coroutine.create(function(a) local b = coroutine.yield(a + 1) return b * 2 end)\n"
      "  local _, x = coroutine.resume(co, 1) coroutine.yield() local _, y = coroutine.resume(co, 10)\n"
      "  out = x .. ',' .. y .. ',' .. coroutine.status(co)\n"
      "  local w = coroutine.wrap(function() for i = 1, 2 do coroutine.yield(i) end end)\n"
      "  out = out .. w() .. w()\n"
      "end");
  script.Update();
  EXPECT_EQ(std::string(script.GetGlobalString("out").c_str()), "2,20,dead12");

  TLuaThread* thread = script.NewThread(0);
  lua_State* T = thread->GetState();
  luaL_loadstring(T, "local a, b = ... local c = coroutine.yield(a + b) got = c");
  lua_pushnumber(T, 2);
  lua_pushnumber(T, 3);
  EXPECT_EQ(thread->Resume(2), LUA_YIELD);
  EXPECT_EQ(lua_tonumber(T, -1), 5);
  lua_pushstring(T, "resumed");
  EXPECT_EQ(thread->Resume(1), 0);
  EXPECT_EQ(std::string(script.GetGlobalString("got").c_str()), "resumed");
  EXPECT_EQ(thread->Resume(0), LUA_ERRRUN);  // dead
  delete thread;
}

// A native function yields its own values; the values of the next resume are its results.
int WaitFor(lua_State* L) {
  lua_pushnumber(L, lua_tonumber(L, 1) * 2);
  return TLuaThread::Yield(L, 1);
}

TEST_F(CoroutineScheduling, NativeFunctionsYieldAndReceiveTheResumeValues) {
  LuaRegisterFunction(script.GetState(), "waitfor", static_cast<lua_CFunction>(WaitFor));
  for (int size : {0, -1}) {
    TLuaThread* thread = script.NewThread(size);
    lua_State* T = thread->GetState();
    luaL_loadstring(T, "local a, b = waitfor(5) got = a .. b");
    ASSERT_EQ(thread->Resume(0), LUA_YIELD) << size;
    EXPECT_EQ(lua_tonumber(T, -1), 10) << size;
    lua_settop(T, 0);
    lua_pushstring(T, "m");
    lua_pushstring(T, "c");
    EXPECT_EQ(thread->Resume(2), 0) << size;
    EXPECT_EQ(std::string(script.GetGlobalString("got").c_str()), "mc") << size;
    delete thread;
  }
}

// Yields straight from Lua code and from inside native frames mix in one coroutine: the
// yielded values reach the resumer, the resume values come back as results, and native code
// may call into the coroutine while it waits after either kind.
TEST_F(CoroutineScheduling, YieldsFromLuaAndFromNativeFramesMix) {
  LuaRegisterFunction(script.GetState(), "callnative", static_cast<lua_CFunction>(CallFromNative));
  script.DoLuaString("probes = 0 function probe() probes = probes + 1 end");
  TLuaThread* thread = script.NewThread(0);
  lua_State* T = thread->GetState();
  luaL_loadstring(T,
                  "local a = coroutine.yield('lua')\n"
                  "local b = callnative(function() return coroutine.yield('native') end)\n"
                  "local c = pcall(coroutine.yield, 'pcall') and coroutine.yield('lua again')\n"
                  "got = a .. b .. tostring(c)");
  const char* yielded[] = {"lua", "native", "pcall", "lua again"};
  const char* sent[] = {"A", "B", "ignored", "C"};
  int nargs = 0;
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(yielded[i]);
    ASSERT_EQ(thread->Resume(nargs), LUA_YIELD);
    EXPECT_TRUE(thread->IsYielded());
    EXPECT_STREQ(lua_tostring(T, -1), yielded[i]);
    lua_getglobal(T, "probe");
    EXPECT_EQ(thread->RunFunction(0, 0), 0);
    EXPECT_EQ(script.GetGlobalNumber("probes"), i + 1);
    lua_settop(T, 0);
    lua_pushstring(T, sent[i]);
    nargs = 1;
  }
  EXPECT_EQ(thread->Resume(1), 0);
  EXPECT_FALSE(thread->IsYielded());
  EXPECT_EQ(std::string(script.GetGlobalString("got").c_str()), "ABC");
  EXPECT_EQ(scratch.CountLines("Lua error"), 0) << scratch.Log();
  delete thread;
}

TEST_F(CoroutineScheduling, WrappersMadeInsideACoroutineOutliveIt) {
  TLuaTable* kept = nullptr;
  struct THost {
    TLuaTable** kept;
    void Keep(TLuaTable* t) { *kept = new TLuaTable(*t); }
  } host{&kept};
  LuaRegisterMethod(script.GetState(), "keep", &host, &THost::Keep);
  script.DoLuaString("return function() keep({answer = 42}) coroutine.yield() end");
  script.Update();
  ASSERT_FALSE(script.IsYielded());
  script.DoLuaString("collectgarbage() collectgarbage()");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->GetNumber("answer", 0), 42);
  delete kept;
}

}  // namespace

namespace {

class NoJitSetting : public ::testing::Test {
 protected:
  void SetUp() override {
    TSettings::Set("nojit", "1");
    TScript::ForgetJitSetting();
  }
  void TearDown() override {
    TSettings::Set("nojit", "");
    TScript::ForgetJitSetting();
  }
  TScratch scratch;
};

TEST_F(NoJitSetting, NoJitLibraryAndPlainCoroutines) {
  TScript script;
  EXPECT_TRUE(TScript::IsJitDisabled());
  EXPECT_EQ(Eval(script, "result = type(jit)"), "nil");
  const std::string file = scratch.Write("yielder.lua", "coroutine.yield()\n");
  script.SetGlobalString("yielder", file.c_str());

  // Ordinary rules: a yield inside pcall works, a yield inside dofile ends the coroutine.
  script.DoLuaString("n = 0 return function() pcall(function() n = 1 coroutine.yield() n = 2 end) end");
  EXPECT_EQ(lua_status(script.GetState()), LUA_YIELD);
  script.Update();
  EXPECT_EQ(script.GetGlobalNumber("n"), 2);
  script.DoLuaString("return function() dofile(yielder) done = true end");
  EXPECT_FALSE(script.IsYielded());
  EXPECT_EQ(script.GetGlobalString("done"), str());
  EXPECT_EQ(scratch.CountLines("attempt to yield across C-call boundary"), 1) << scratch.Log();

  // A coroutine with its own C stack, asked for explicitly, still yields from anywhere.
  LuaRegisterFunction(script.GetState(), "callnative", static_cast<lua_CFunction>(CallFromNative));
  TLuaThread* thread = script.NewThread(0);
  lua_State* T = thread->GetState();
  luaL_loadstring(T, "k = 0 dofile(yielder) k = 1 pcall(coroutine.yield) k = 2 callnative(coroutine.yield) k = 3");
  const double expected[] = {0, 1, 2, 3};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(thread->Resume(0), i < 3 ? LUA_YIELD : 0) << i;
    EXPECT_EQ(script.GetGlobalNumber("k"), expected[i]) << i;
  }
  delete thread;
}

}  // namespace
