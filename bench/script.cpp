// Cost of a Lua-to-native bound call and of a native-to-Lua function call, beside a bare
// lua_CFunction call and a bare lua_pcall on the same state.
#include <benchmark/benchmark.h>
#include <lua.hpp>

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

struct TCounter {
  int sum = 0;
  void Add(int v) { sum += v; }
  str Echo(str s) { return s; }
};

void RunLoop(benchmark::State& state, TScript& script, const char* function) {
  script.DoLuaString((std::string("function loop() for i = 1, 1000 do ") + function + "(i) end end").c_str());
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
  RunLoop(state, script, "echo");
}
BENCHMARK(BM_LuaCallsBoundMemberWithText);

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

}  // namespace
