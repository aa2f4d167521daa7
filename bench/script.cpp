// Cost of a Lua-to-native bound call and of a native-to-Lua function call, beside a bare
// lua_CFunction call (a bare closure taking and returning a string for the text call: once
// handing back the argument's own bytes, once a copy of them, as a native that holds its own
// text does) and a bare lua_pcall on the same state; a script's coroutine resumed to its next yield, beside a
// bare lua_resume of a plain coroutine.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstring>

#include "core/script/luafunction.h"
#include "core/script/script.h"
#include "core/script/scriptbinding.h"

using namespace QM50;

namespace {

int g_Sum = 0;

int BareAdd(lua_State* L) {
  g_Sum += static_cast<int>(lua_tonumber(L, 1));
  return 0;
}

int BareEcho(lua_State* L) {
  size_t n = 0;
  const char* s = lua_tolstring(L, 1, &n);
  lua_pushlstring(L, s, n);
  return 1;
}

// Hands back a copy: the bytes are not the interned string's own.
int BareEchoCopy(lua_State* L) {
  size_t n = 0;
  const char* s = lua_tolstring(L, 1, &n);
  char copy[64];
  if (n > sizeof copy) n = sizeof copy;
  std::memcpy(copy, s, n);
  lua_pushlstring(L, copy, n);
  return 1;
}

struct TCounter {
  int sum = 0;
  void Add(int v) { sum += v; }
  str Echo(str s) { return s; }
};

void RunLoop(benchmark::State& state, TScript& script, const char* function, const char* argument = "i") {
  script.DoLuaString((std::string("function loop() for i = 1, 1000 do ") + function + "(" + argument + ") end end").c_str());
  lua_State* L = script.GetState();
  for (auto _ : state) {
    lua_getglobal(L, "loop");
    lua_call(L, 0, 0);
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_LuaCallsBareCFunction(benchmark::State& state) {
  TScript script;
  lua_register(script.GetState(), "bare", BareAdd);
  RunLoop(state, script, "bare");
}
BENCHMARK(BM_LuaCallsBareCFunction);

void BM_LuaCallsBoundMember(benchmark::State& state) {
  TScript script;
  TCounter counter;
  LuaRegisterMethod(script.GetState(), "bound", &counter, &TCounter::Add);
  RunLoop(state, script, "bound");
  benchmark::DoNotOptimize(counter.sum);
}
BENCHMARK(BM_LuaCallsBoundMember);

void BM_LuaCallsBoundMemberWithText(benchmark::State& state) {
  TScript script;
  TCounter counter;
  LuaRegisterMethod(script.GetState(), "echo", &counter, &TCounter::Echo);
  RunLoop(state, script, "echo", "'lantern'");
}
BENCHMARK(BM_LuaCallsBoundMemberWithText);

void BM_LuaCallsBareClosureWithText(benchmark::State& state) {
  TScript script;
  lua_pushlightuserdata(script.GetState(), &script);
  lua_pushcclosure(script.GetState(), BareEcho, 1);
  lua_setglobal(script.GetState(), "echo");
  RunLoop(state, script, "echo", "'lantern'");
}
BENCHMARK(BM_LuaCallsBareClosureWithText);

void BM_LuaCallsBareClosureWithCopiedText(benchmark::State& state) {
  TScript script;
  lua_pushlightuserdata(script.GetState(), &script);
  lua_pushcclosure(script.GetState(), BareEchoCopy, 1);
  lua_setglobal(script.GetState(), "echo");
  RunLoop(state, script, "echo", "'lantern'");
}
BENCHMARK(BM_LuaCallsBareClosureWithCopiedText);

void BM_NativeCallsLuaBarePcall(benchmark::State& state) {
  TScript script;
  script.DoLuaString("n = 0 function f() n = n + 1 end");
  lua_State* L = script.GetState();
  for (auto _ : state) {
    lua_getglobal(L, "f");
    lua_pcall(L, 0, 0, 0);
  }
}
BENCHMARK(BM_NativeCallsLuaBarePcall);

void BM_NativeCallsLuaFunction(benchmark::State& state) {
  TScript script;
  script.DoLuaString("n = 0 function f() n = n + 1 end");
  TLuaFunction* f = script.GetFunction("f");
  for (auto _ : state) f->Call(0);
  delete f;
}
BENCHMARK(BM_NativeCallsLuaFunction);

void BM_CoroutineResumeAndYield(benchmark::State& state) {
  TScript script;
  script.DoLuaString("return function() while true do coroutine.yield() end end");
  for (auto _ : state) script.Update();
}
BENCHMARK(BM_CoroutineResumeAndYield);

void BM_CoroutineBareResume(benchmark::State& state) {
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_State* co = lua_newthread(L);
  luaL_loadstring(co, "while true do coroutine.yield() end");
  for (auto _ : state) lua_resume(co, 0);
  lua_close(L);
}
BENCHMARK(BM_CoroutineBareResume);

}  // namespace
