#include "ui/window_globals.h"

#include <lua.hpp>

#include "core/window/windowmanager.h"
#include "core/window/windowscript.h"

lua_State* window_lua() {
  QM50::TWindowManager* wm = QM50::TWindowManager::Instance();
  QM50::TWindowScriptLink* script = wm ? wm->GetScript() : nullptr;
  return script ? script->GetLuaState() : nullptr;
}

void bind_window_global(const char* name, int (*fn)(lua_State*), void* self) {
  lua_State* L = window_lua();
  if (!L) return;
  lua_pushlightuserdata(L, self);
  lua_pushcclosure(L, fn, 1);
  lua_setglobal(L, name);
}

bool window_global_bound_to(const char* name, const void* self) {
  lua_State* L = window_lua();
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

void release_window_global(const char* name, const void* self) {
  if (!window_global_bound_to(name, self)) return;
  lua_State* L = window_lua();
  lua_pushnil(L);
  lua_setglobal(L, name);
}

void* bound_window_of(lua_State* L) { return lua_touserdata(L, lua_upvalueindex(1)); }
