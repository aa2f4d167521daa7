#pragma once

// Running the game's script files and its start-up log. The script host they run in is the
// window manager's script (base/game_script.h); the platform is TPlatform::Instance().

#include "base/game_script.h"
#include "core/base/str.h"

// Runs a script file in the game's script host with a line in the log; failures are reported
// by the script host and do not stop the caller.
bool game_run_script(const QM50::str& name);
// A start-up or shutdown step in the SDK log: "Game: <text>".
void game_log(const QM50::str& text);
