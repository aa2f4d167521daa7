#pragma once

// The script host the game's Lua runs in: the window manager's script, set by the game manager
// at start-up. Code of the game that binds Lua functions (core/script/luaowner.h), sets Lua
// values or runs files outside a bound call reaches the script and its state here, and only here.

struct lua_State;
namespace QM50 {
class TScript;
}

void set_game_script(QM50::TScript* script);
// Null until set_game_script ran (and after it was given null at shutdown).
QM50::TScript* game_script();
// The state of game_script(); null while there is none.
lua_State* game_lua_state();
