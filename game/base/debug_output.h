#pragma once

// The game's own debug output, beside the SDK log: category lines for the developer console
// and the file "user:debug_output.txt", and the fatal exit.

#include <cstdint>

#include "core/base/str.h"

// "<category>: <formatted text>" to the console (when it exists) and the debug file (when file
// output is on).
void debug_log(const char* category, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same line in a colour of its own, to the console only.
void debug_message_level(int32_t colour, const char* category, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Reports the error and ends the program with exit code 1. The line goes to the console, the
// debug file, the SDK log (flushed) and stderr; the hooks installed with
// set_fatal_exit_hook run first, so the preferences database is closed and an unfinished save
// transaction rolls back instead of committing half.
[[noreturn]] void debug_fatal_exit(const char* category, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Appends the line and a "\n" to "user:debug_output.txt" while file output is on.
void debug_file_append(const QM50::str& line);

// Developer start-up: file output from the Lua global "debug_file_output" (1 = on); the file
// of the last run is deleted either way. The console and the menu bar exist in developer builds
// only.
void debug_output_init();
void debug_output_shutdown();
void debug_console_toggle();
void debug_bbox_toggle();

// What the developer tools give the debug output (developer builds install them at start-up;
// a release build has none, so lines go only to the file and the toggle only flips its flag):
// add_text takes every console line with its colour (0xRRGGBB), set_open follows the toggle.
struct debug_console_hooks {
  void (*add_text)(const QM50::str& line, int32_t colour) = nullptr;
  void (*set_open)(bool open) = nullptr;
};
void set_debug_console_hooks(const debug_console_hooks& hooks);
// Whether developer tools took the hooks (never in a release build).
bool debug_console_present();

bool debug_console_open();
bool debug_bboxes_shown();
bool debug_file_output();
// The line of the last fatal report (empty before one).
const QM50::str& debug_last_fatal_message();

// Run by debug_fatal_exit before the process ends, most recently installed first; an
// installed hook is replaced by installing the same function again. Null removes nothing.
using fatal_exit_hook = void (*)();
void set_fatal_exit_hook(fatal_exit_hook hook);
void clear_fatal_exit_hook(fatal_exit_hook hook);
