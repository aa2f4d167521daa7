#pragma once

// What the entities use of the game's helpers: the search-folder resolver, the categorised
// debug log and the fatal exit. Thin calls, so the entities do not depend on how the game
// provides them.

#include "core/base/str.h"

// The name resolved through the game's search folders: the first folder + name that exists,
// empty text (and a log line) when none has it.
QM50::str game_resolve_path(const QM50::str& name);
// "<category>: <text>" in the debug output.
void game_debug_log(const char* category, const QM50::str& text);
// Content the game cannot go on from: logs "<category>: <text>" and ends the program with exit
// code 1. Tests replace the ending with a hook that records the message and returns.
void game_fatal_exit(const char* category, const QM50::str& text);
void set_game_fatal_hook(void (*hook)(const QM50::str& message));
