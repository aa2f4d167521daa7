#pragma once

// The SDK objects the game runs on, kept by the game manager at start-up: the platform and the
// window manager's script (base/game_script.h), in which every game script runs.

#include "base/game_script.h"
#include "core/base/str.h"

namespace QM50 {
class TPlatform;
}  // namespace QM50

void set_game_platform(QM50::TPlatform* platform);
QM50::TPlatform* game_platform();
// Runs a script file in the game's script host with a line in the log; failures are reported
// by the script host and do not stop the caller.
bool game_run_script(const QM50::str& name);
// A start-up or shutdown step in the SDK log: "Game: <text>".
void game_log(const QM50::str& text);
