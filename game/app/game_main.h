#pragma once

// The game's entry: the settings written before the SDK starts, and the five callbacks the
// SDK's application entry runs (init, event, draw, update, shutdown).

#include "core/base/str.h"

namespace QM50 {
struct TInputEvent;
}

// Writes the start-up settings; run after the SDK settings file is read, so that file cannot
// override them.
void apply_startup_settings();

bool game_init_callback(const char* command_line);
bool game_event_callback(const QM50::TInputEvent& event);
void game_draw_callback();
// The game's pointer over every window: the window manager draws it after all of them.
void draw_game_pointer();
// True while a movie plays (the SDK ignores the value).
bool game_update_callback(float seconds);
void game_shutdown_callback();

// Closes the modal windows of the quit table, then quits to the menu from a game, or ends the
// program. Also the Lua global "quit_confirmation".
void quit_confirmation();
// The clean-up the game manager runs from its final release.
void game_cleanup();

// The game-mode table handed to the score system.
const char* const* game_mode_names(int* count);

// The program: reads the settings file, writes the start-up settings and runs the SDK with the
// callbacks; returns the exit code.
int game_main(int argc, char** argv);
