#pragma once

#include <cstdint>
#include <memory>

#include "core/base/str.h"

namespace QM50 {

// UTF-8 -> zero-terminated UTF-16. Malformed bytes become U+FFFD, one per byte.
std::unique_ptr<char16_t[]> Utf8ToUtf16(const str& text);
// Zero-terminated UTF-16 -> UTF-8 (null gives the empty text). Unpaired surrogates become
// U+FFFD.
str Utf16ToUtf8(const char16_t* text);

// The absolute form of a path ("." and ".." folded, the disk is not consulted); empty when it
// cannot be formed.
str GetFullPath(const char* path);
str GetFullPath(const str& path);

// Writes the desktop folder, ending in "/", into out (size bytes). 0 on success, -1 when the
// folder is unknown or out is null, else the number of bytes needed.
int32_t GetDesktopFolderPath(char* out, int32_t size);
// Writes <data folder>/<publisher>/<gameFolder>/ into out (size bytes) and creates the two
// folders below the data folder. The data folder is the per-user one, or with allUsers the one
// shared by all users; the publisher is the setting "publisher" (no level when it is set
// empty, "Kestrio" when it is not set). 0 on success; -1 when an argument is null or a folder
// cannot be given or created, or when the publisher or game name is absolute or has a ".."
// level (said in the log, or on standard error while there is no log); else the number of
// bytes needed (nothing is created then).
int32_t GetAppDataFolderPath(bool allUsers, const char* gameFolder, char* out, int32_t size);

// How GetAppDataFolderPath reads settings: (key, default) -> value, the default when the key is
// not set. Until a lookup is installed every key reads as its default. Null restores that.
using TSettingLookup = str (*)(const str& key, const str& defaultValue);
void SetSettingLookup(TSettingLookup lookup);

// Writes 16 bytes of a new random GUID to out.
void CreateGuid(void* out);
// A new GUID as 32 lower-case hexadecimal digits (its four little-endian 32-bit words).
str GuidToString();

// The current local time formatted with a strftime pattern; empty when the pattern expands to
// nothing or the time is not available.
str FormatCurrentTime(const str& pattern);

}  // namespace QM50
