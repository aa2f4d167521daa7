#pragma once

// Runs the Lua text of a saved table. Saved data comes from outside the program, so the text
// runs as source only (a compiled chunk is refused) in an empty environment of its own: it
// reaches no library, no file function and no global of the game. Afterwards the one value it
// was saved to define is taken out under its own name.

#include "core/base/str.h"

struct lua_State;

// Runs the text and sets the global `name` to the value the text gave `name` (nil when it gave
// none). False, with a log line naming `what`, when the text is compiled, does not compile or
// fails while running; the global is then set to nil.
bool run_saved_text(lua_State* L, const QM50::str& text, const QM50::str& name, const QM50::str& what);
