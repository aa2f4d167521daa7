#pragma once

// The SDK objects the game runs on, kept by the game manager at start-up: the platform and the
// window manager's script, in which every game script runs. Lua helpers on that script.

#include <cstddef>

#include "core/script/luaowner.h"
#include "core/base/str.h"

struct lua_State;
namespace QM50 {
class TPlatform;
class TScript;
}  // namespace QM50

void set_game_platform(QM50::TPlatform* platform);
QM50::TPlatform* game_platform();
void set_game_script_host(QM50::TScript* script);
QM50::TScript* game_script_host();
lua_State* game_lua_state();
// Sets the global of the game's Lua state to fn bound to self (read back with owned_self; it does
// nothing once self has gone). Windows bind their Lua functions to themselves this way.
template <class T>
void set_bound_global(const char* name, lua_CFunction fn, T* self) {
  QM50::LuaSetOwnedGlobal(game_lua_state(), name, fn, self);
}
// fn bound to nothing; nil when fn is null.
void set_bound_global(const char* name, lua_CFunction fn, std::nullptr_t);
// Runs a script file in the game's script host with a line in the log; failures are reported
// by the script host and do not stop the caller.
bool game_run_script(const QM50::str& name);
// A start-up or shutdown step in the SDK log: "Game: <text>".
void game_log(const QM50::str& text);
