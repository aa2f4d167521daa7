#pragma once

// Opening files on disk that must be regular files (the user's data, the log), and writing
// files without following a link planted at their names.

#include <cstddef>
#include <cstdio>

namespace QM50 {

// Opens a file on disk like fopen with the mode text `how`, but only a regular file: a FIFO, a
// device or a folder in a file's place is refused with a log line naming it (a FIFO would block
// the open until some other process came to its other end). A mode that writes ("w", "a", "+")
// also refuses a symbolic link at the name and a file that has other names (hard links), and
// empties a "w" file only once it is known to be a regular file of its own: writing never
// reaches a file through another name. Null when refused or not opened.
// The log itself opens its file without the log line (logRefusal false).
std::FILE* OpenRegularFile(const char* path, const char* how, bool logRefusal = true);

// Creates a new file for writing ("wb"), for a temporary that is renamed over its target:
// whatever is at the name that is not a folder (a stale temporary, a link) is removed first and
// the file is created exclusively, never through a link. Null with a log line when it fails.
std::FILE* CreateNewFile(const char* path);

// Replaces the file at path with the bytes, whole: they are written to path + ".tmp" (created
// by CreateNewFile), flushed to the disk and renamed over path, so a link at path is replaced,
// never followed, and a failed write leaves the old file. False with a log line on failure.
bool WriteFileWhole(const char* path, const void* bytes, size_t size);

// Removes a symbolic link at path, with a log line; anything else there is left alone. For the
// names a library creates files at by itself (a database's journal): a link there is never the
// program's.
void RemoveLinkAt(const char* path);

}  // namespace QM50
