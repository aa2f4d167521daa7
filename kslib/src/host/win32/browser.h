#pragma once

// Opening an address in a program: the program starts with the address as its one argument,
// detached and without a shell (the argument reaches it as it is and is never interpreted).

namespace host {

// program null or empty: the desktop's opener ("xdg-open"). False when the program could
// not be started.
bool RunDetached(const char* program, const char* argument);

}  // namespace host
