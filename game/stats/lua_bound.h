#pragma once

// Lua globals bound to the manager that registered them (core/script/luaowner.h: once the manager has
// gone they do nothing). When the manager goes, only the globals still bound to it are let go:
// replaced by a function that does nothing, or set to nil.

#include "core/script/luaowner.h"

// The Lua state the game's scripts run in: the game's script, else the window manager's.
lua_State* stats_lua();

template <class T>
void bind_manager_global(lua_State* L, const char* name, lua_CFunction fn, T* self) {
  QM50::LuaSetOwnedGlobal(L, name, fn, self);
}
// Whether the global is a closure bound to self.
inline bool global_bound_to(lua_State* L, const char* name, const void* self) { return QM50::LuaIsOwnedGlobal(L, name, self); }
// A global still bound to self becomes a function that does nothing (or nil with to_nil).
inline void release_manager_global(lua_State* L, const char* name, const void* self, bool to_nil) {
  QM50::LuaReleaseOwnedGlobal(L, name, self, to_nil ? QM50::TLuaReleased::kNil : QM50::TLuaReleased::kDoesNothing);
}
// The manager of the running closure; null once it has gone.
inline void* bound_manager(lua_State* L) { return QM50::LuaOwnedSelf(L); }
