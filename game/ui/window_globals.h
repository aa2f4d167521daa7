#pragma once

// Lua globals that a game window binds to itself in the window script's Lua state
// (core/script/luaowner.h: once the window has gone they do nothing). A window lets go only of the
// globals still bound to it: a window of the same kind made later owns the names from then on.

#include "core/script/luaowner.h"

// The window script's Lua state; null without a window manager or script.
lua_State* window_lua();
template <class T>
void bind_window_global(const char* name, lua_CFunction fn, T* self) {
  QM50::LuaSetOwnedGlobal(window_lua(), name, fn, self);
}
// Sets the global to nil when it is still bound to self.
inline void release_window_global(const char* name, const void* self) {
  QM50::LuaReleaseOwnedGlobal(window_lua(), name, self, QM50::TLuaReleased::kNil);
}
inline bool window_global_bound_to(const char* name, const void* self) {
  return QM50::LuaIsOwnedGlobal(window_lua(), name, self);
}
// The window of the running closure; null once it has gone.
inline void* bound_window_of(lua_State* L) { return QM50::LuaOwnedSelf(L); }
