#pragma once

// Lua globals that a game window binds to itself in the window script's Lua state
// (base/lua_owner.h: once the window has gone they do nothing). A window lets go only of the
// globals still bound to it: a window of the same kind made later owns the names from then on.

#include "base/lua_owner.h"

// The window script's Lua state; null without a window manager or script.
lua_State* window_lua();
template <class T>
void bind_window_global(const char* name, lua_CFunction fn, T* self) {
  set_owned_global(window_lua(), name, fn, self);
}
// Sets the global to nil when it is still bound to self.
inline void release_window_global(const char* name, const void* self) {
  release_owned_global(window_lua(), name, self, true);
}
inline bool window_global_bound_to(const char* name, const void* self) {
  return owned_global_is(window_lua(), name, self);
}
// The window of the running closure; null once it has gone.
inline void* bound_window_of(lua_State* L) { return owned_self(L); }
