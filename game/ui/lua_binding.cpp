#include "ui/lua_binding.h"

#include <lua.hpp>

#include "base/game_host.h"

bool global_bound_to(const char* name, const void* self) {
  lua_State* L = game_lua_state();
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

void clear_bound_global(const char* name, const void* self) {
  if (global_bound_to(name, self)) set_bound_global(name, nullptr, nullptr);
}
