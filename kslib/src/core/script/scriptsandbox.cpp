#include "core/script/scriptsandbox.h"

#include <lua.hpp>

#include "core/script/scripttimelimit.h"

namespace QM50 {

namespace {

// Instructions between two looks at the budget.
constexpr int kHookInterval = 1000;

// The budgets of the running sandboxed call; a nested one keeps the outer one's and puts them
// back. Scripts run on one thread per state; the values are per thread.
struct TBudget {
  int64_t instructions = 0;
  lua_Alloc allocator = nullptr;  // the state's own allocator, which does the work
  void* allocatorData = nullptr;
  size_t limit = 0;
  int64_t grown = 0;  // bytes taken since the call began, less the bytes given back
};
thread_local TBudget* gBudget = nullptr;

void* BudgetAllocate(void* data, void* block, size_t oldSize, size_t newSize) {
  auto* budget = static_cast<TBudget*>(data);
  if (block == nullptr) oldSize = 0;
  // Giving back and shrinking always pass; growth past the budget is refused, which Lua
  // reports as "not enough memory".
  if (newSize > oldSize && budget->grown + int64_t(newSize - oldSize) > int64_t(budget->limit)) return nullptr;
  void* result = budget->allocator(budget->allocatorData, block, oldSize, newSize);
  if (result != nullptr || newSize == 0) budget->grown += int64_t(newSize) - int64_t(oldSize);
  return result;
}

void BudgetHook(lua_State* L, lua_Debug*) {
  TBudget* budget = gBudget;
  if (!budget) return;
  budget->instructions -= kHookInterval;
  if (budget->instructions < 0) luaL_error(L, "the text ran past its budget of instructions");
}

}  // namespace

int TScriptSandbox::Run(lua_State* L, const char* text, size_t size, const char* chunkName, int64_t instructions,
                        size_t memory) {
  const int top = lua_gettop(L);
  int status = luaL_loadbufferx(L, text, size, chunkName, "t");
  if (status != 0) return status;
  lua_newtable(L);  // the environment: no library, no global of the program
  lua_pushvalue(L, -1);
  lua_setfenv(L, -3);
  lua_insert(L, -2);  // env, chunk
  // Interpreted, so that the hook sees every instruction.
  luaJIT_setmode(L, -1, LUAJIT_MODE_ALLFUNC | LUAJIT_MODE_OFF);

  TBudget budget;
  budget.instructions = instructions;
  budget.limit = memory;
  budget.allocator = lua_getallocf(L, &budget.allocatorData);
  TBudget* outer = gBudget;
  lua_Hook oldHook = lua_gethook(L);
  const int oldMask = lua_gethookmask(L);
  const int oldCount = lua_gethookcount(L);
  gBudget = &budget;
  lua_setallocf(L, BudgetAllocate, &budget);
  lua_sethook(L, BudgetHook, LUA_MASKCOUNT, kHookInterval);
  status = TScriptTimeLimit::Call(L, 0, 0, 0);
  // The time limit may have put its own hook in place meanwhile and taken it away again: only
  // the budget's own hook is replaced by the one that was there before.
  if (lua_gethook(L) == BudgetHook) lua_sethook(L, oldHook, oldMask, oldCount);
  lua_setallocf(L, budget.allocator, budget.allocatorData);
  gBudget = outer;
  if (status != 0) {
    // env, message: the message alone stays.
    lua_remove(L, -2);
    return status;
  }
  lua_settop(L, top + 1);
  return 0;
}

}  // namespace QM50
