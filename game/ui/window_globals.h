#pragma once

// Lua globals that a game window binds to itself in the window script's Lua state (a C closure
// whose first upvalue is the window). A window lets go only of the globals still bound to it:
// a window of the same kind made later owns the names from then on.

struct lua_State;

// The window script's Lua state; null without a window manager or script.
lua_State* window_lua();
void bind_window_global(const char* name, int (*fn)(lua_State*), void* self);
// Sets the global to nil when it is still bound to self.
void release_window_global(const char* name, const void* self);
bool window_global_bound_to(const char* name, const void* self);
// Upvalue 1 of the running closure.
void* bound_window_of(lua_State* L);
