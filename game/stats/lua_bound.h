#pragma once

// Lua globals bound to the manager that registered them (a C closure whose first upvalue is the
// manager). When the manager goes, only the globals still bound to it are let go: replaced by a
// function that does nothing, or set to nil.

struct lua_State;

// The Lua state the game's scripts run in: the game's script, else the window manager's.
lua_State* stats_lua();

void bind_manager_global(lua_State* L, const char* name, int (*fn)(lua_State*), void* self);
// Whether the global is a closure bound to self.
bool global_bound_to(lua_State* L, const char* name, const void* self);
// A global still bound to self becomes a function that does nothing (or nil with to_nil).
void release_manager_global(lua_State* L, const char* name, const void* self, bool to_nil);

// Upvalue 1 of the running closure.
void* bound_manager(lua_State* L);
