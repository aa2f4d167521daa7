#include "core/script/scriptsandbox.h"

#include <lua.hpp>

#include <unordered_map>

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

// Pushes onto L a copy of the value at index `from` of S: tables (with the tables they share and
// the loops they make), strings, numbers and booleans. A value of another kind (a function the
// text wrote) becomes nil, and a table entry whose key or value is one is left out. Iterative,
// so a table nested a million deep costs no native stack.
void CopyData(lua_State* S, int from, lua_State* L) {
  lua_newtable(S);
  const int sources = lua_gettop(S);  // number -> table of S
  lua_newtable(L);
  const int copies = lua_gettop(L);  // number -> its copy in L
  std::unordered_map<const void*, int> numbers;
  int count = 0;
  auto push = [&](int index) {
    switch (lua_type(S, index)) {
      case LUA_TBOOLEAN:
        lua_pushboolean(L, lua_toboolean(S, index));
        break;
      case LUA_TNUMBER:
        lua_pushnumber(L, lua_tonumber(S, index));
        break;
      case LUA_TSTRING: {
        size_t length = 0;
        const char* bytes = lua_tolstring(S, index, &length);
        lua_pushlstring(L, bytes, length);
        break;
      }
      case LUA_TTABLE: {
        const auto [at, fresh] = numbers.try_emplace(lua_topointer(S, index), count + 1);
        if (fresh) {
          ++count;
          lua_pushvalue(S, index);
          lua_rawseti(S, sources, count);
          lua_newtable(L);
          lua_pushvalue(L, -1);
          lua_rawseti(L, copies, count);
        } else {
          lua_rawgeti(L, copies, at->second);
        }
        break;
      }
      default:
        lua_pushnil(L);
    }
  };
  push(from);
  for (int number = 1; number <= count; ++number) {
    lua_rawgeti(S, sources, number);
    lua_rawgeti(L, copies, number);
    lua_pushnil(S);
    while (lua_next(S, -2) != 0) {
      const int value = lua_gettop(S);
      push(value - 1);
      push(value);
      if (lua_isnil(L, -2) || lua_isnil(L, -1)) {
        lua_pop(L, 2);
      } else {
        lua_rawset(L, -3);
      }
      lua_pop(S, 1);
    }
    lua_pop(S, 1);
    lua_pop(L, 1);
  }
  lua_remove(L, copies);
  lua_settop(S, sources - 1);
}

}  // namespace

int TScriptSandbox::Run(lua_State* L, const char* text, size_t size, const char* chunkName, int64_t instructions,
                        size_t memory) {
  // A state of its own with no library opened: a string has no methods there (no metatable),
  // and nothing the text can reach is a function it did not write itself.
  lua_State* S = luaL_newstate();
  if (!S) {
    lua_pushliteral(L, "not enough memory");
    return LUA_ERRMEM;
  }
  // Interpreted, so that the hook sees every instruction.
  luaJIT_setmode(S, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
  TBudget budget;
  budget.instructions = instructions;
  budget.limit = memory;
  budget.allocator = lua_getallocf(S, &budget.allocatorData);
  lua_setallocf(S, BudgetAllocate, &budget);
  int status = luaL_loadbufferx(S, text, size, chunkName, "t");
  if (status == 0) {
    lua_newtable(S);  // the environment
    lua_pushvalue(S, -1);
    lua_setfenv(S, -3);
    lua_insert(S, -2);  // env, chunk
    TBudget* outer = gBudget;
    gBudget = &budget;
    lua_sethook(S, BudgetHook, LUA_MASKCOUNT, kHookInterval);
    status = TScriptTimeLimit::Call(S, 0, 0, 0);
    gBudget = outer;
  }
  // The copy below is the program's own work: no budget.
  lua_setallocf(S, budget.allocator, budget.allocatorData);
  if (status == 0) {
    CopyData(S, lua_gettop(S), L);
  } else if (lua_type(S, -1) == LUA_TSTRING) {
    size_t length = 0;
    const char* message = lua_tolstring(S, -1, &length);
    lua_pushlstring(L, message, length);
  } else {
    lua_pushliteral(L, "the text raised an error that is no message");
  }
  lua_close(S);
  return status;
}

}  // namespace QM50
