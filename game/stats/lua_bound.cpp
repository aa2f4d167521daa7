#include "stats/lua_bound.h"

#include <lua.hpp>

#include "base/game_host.h"
#include "base/game_script.h"
#include "core/script/script.h"

namespace {
int lua_nothing(lua_State*) { return 0; }
}  // namespace

lua_State* stats_lua() {
  if (QM50::TScript* script = game_script()) return script->GetState();
  return game_lua_state();
}

void bind_manager_global(lua_State* L, const char* name, int (*fn)(lua_State*), void* self) {
  if (!L) return;
  lua_pushlightuserdata(L, self);
  lua_pushcclosure(L, fn, 1);
  lua_setglobal(L, name);
}

bool global_bound_to(lua_State* L, const char* name, const void* self) {
  if (!L) return false;
  lua_getglobal(L, name);
  bool ours = false;
  if (lua_iscfunction(L, -1) && lua_getupvalue(L, -1, 1)) {
    ours = lua_islightuserdata(L, -1) && lua_touserdata(L, -1) == self;
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return ours;
}

void release_manager_global(lua_State* L, const char* name, const void* self, bool to_nil) {
  if (!global_bound_to(L, name, self)) return;
  if (to_nil)
    lua_pushnil(L);
  else
    lua_pushcfunction(L, &lua_nothing);
  lua_setglobal(L, name);
}

void* bound_manager(lua_State* L) { return lua_touserdata(L, lua_upvalueindex(1)); }
