#pragma once

// The script host the game's Lua runs in. The game manager sets it at start-up; code of the
// game that must set Lua values or run files outside a bound call reaches the state here.

namespace QM50 {
class TScript;
}

void set_game_script(QM50::TScript* script);
// Null until set_game_script ran (and after it was given null at shutdown).
QM50::TScript* game_script();
