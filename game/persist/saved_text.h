#pragma once

// Runs the Lua text of a saved table. Saved data comes from outside the program, so the text
// runs as source only (a compiled chunk is refused) in a Lua state of its own with no library
// (TScriptSandbox): it reaches no function at all (no library, no string method, no file
// function, no global of the game), and runs interpreted within an instruction and a memory
// budget, so an endless loop, a huge string or a call of anything is a failure of that text.
// Afterwards the one value it was saved to define is copied out under its own name.

#include <vector>

#include "core/base/str.h"

struct lua_State;

// The largest saved table text that is read and run: the game's own rows are a few kilobytes; a
// text far past that is damaged or planted, and reading or running it would hold the screen
// black for minutes.
constexpr int kMaxSavedTextBytes = 1 << 20;

// Runs the text and sets the global `name` to the value the text gave `name` (nil when it gave
// none). False, with a log line naming `what`, when the text is compiled, does not compile or
// fails while running; the global is then set to nil.
bool run_saved_text(lua_State* L, const QM50::str& text, const QM50::str& name, const QM50::str& what);
// The same, leaving the value on the stack instead (nil on failure) and setting no global.
bool push_saved_value(lua_State* L, const QM50::str& text, const QM50::str& name, const QM50::str& what);

// Whether a name read from saved data may name a scene, a group or an object: not empty, no
// path separator, drive or parent step, no control character. Such names become parts of file
// paths ("scenes/<name>/scene.lua").
bool pers_is_plain_name(const QM50::str& name);

// The scene names of a saved scene-list table's text (its field `scenes`, entries 1, 2, ... up
// to the first that is missing or empty). An entry that is no plain name, or names a scene the
// content does not have (no "scenes/<name>/scene.lua"), is dropped with a log line (when log is
// true) and *dropped is set; the other entries are kept. Empty, with a log line, when the text
// does not run or defines no table.
std::vector<QM50::str> saved_scene_list(lua_State* L, const QM50::str& text, const QM50::str& name,
                                        bool* dropped = nullptr, bool log = true);
