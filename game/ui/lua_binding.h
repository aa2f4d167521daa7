#pragma once

// The game windows' Lua globals are closures bound to the window that registered them (see
// set_bound_global); a window that goes clears only the globals still bound to itself, so a
// newer window of the same kind keeps its own.

// Sets the global to nil when it is still bound to self.
void clear_bound_global(const char* name, const void* self);
// Whether the global is bound to self.
bool global_bound_to(const char* name, const void* self);
