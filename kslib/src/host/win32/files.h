#pragma once

// Files of the host: read-only opening and mapping, full paths, directories and directory
// enumeration. Names are UTF-8 and use "/" as the separator.

#include <cstddef>
#include <cstdint>

#include "host/win32/kernel.h"

namespace host {

constexpr size_t MAX_PATH = 4096;  // the host's path limit, terminator included

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~uintptr_t{0});

constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// Opens an existing file for reading; directories are refused. INVALID_HANDLE_VALUE on failure.
HANDLE CreateFileForReading(const char* path);
// The size of an open file in bytes.
BOOL GetFileSizeEx(HANDLE file, int64_t* size);
// A read-only mapping of the whole file; null on failure (an empty file cannot be mapped).
HANDLE CreateFileMappingReadOnly(HANDLE file);
// A read-only view of the whole mapping; null on failure.
const void* MapViewOfFile(HANDLE mapping);
BOOL UnmapViewOfFile(const void* address);

// The absolute form of path, resolved against the current folder with "." and ".." folded,
// without touching the disk. Writes it into buffer and returns its length when it fits in size
// bytes; otherwise returns the size needed (terminator included). 0 on failure.
DWORD GetFullPathNameA(const char* path, DWORD size, char* buffer);

// Creates one directory; fails with ERROR_ALREADY_EXISTS when it exists.
BOOL CreateDirectoryA(const char* path);

struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes = 0;
  char cFileName[MAX_PATH] = {};
};

// Enumerates the entries of a folder that match the last part of pattern ("folder/*" for all
// of them, "." and ".." included). INVALID_HANDLE_VALUE when the folder cannot be read or
// nothing matches.
HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data);
BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE find);

}  // namespace host
