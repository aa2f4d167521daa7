#pragma once

// Lua globals bound to the manager that registered them (base/lua_owner.h: once the manager has
// gone they do nothing). When the manager goes, only the globals still bound to it are let go:
// replaced by a function that does nothing, or set to nil.

#include "base/lua_owner.h"

// The Lua state the game's scripts run in: the game's script, else the window manager's.
lua_State* stats_lua();

template <class T>
void bind_manager_global(lua_State* L, const char* name, lua_CFunction fn, T* self) {
  set_owned_global(L, name, fn, self);
}
// Whether the global is a closure bound to self.
inline bool global_bound_to(lua_State* L, const char* name, const void* self) { return owned_global_is(L, name, self); }
// A global still bound to self becomes a function that does nothing (or nil with to_nil).
inline void release_manager_global(lua_State* L, const char* name, const void* self, bool to_nil) {
  release_owned_global(L, name, self, to_nil);
}
// The manager of the running closure; null once it has gone.
inline void* bound_manager(lua_State* L) { return owned_self(L); }
