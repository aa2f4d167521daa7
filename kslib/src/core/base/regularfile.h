#pragma once

// Opening files on disk that must be regular files (the user's data, the log).

#include <cstdio>

namespace QM50 {

// Opens a file on disk like fopen with the mode text `how`, but only a regular file: a FIFO, a
// device or a folder in a file's place is refused with a log line naming it (a FIFO would block
// the open until some other process came to its other end). Null when refused or not opened.
// The log itself opens its file without the log line (logRefusal false).
std::FILE* OpenRegularFile(const char* path, const char* how, bool logRefusal = true);

}  // namespace QM50
