#pragma once

#include "core/base/str.h"

#include <cstring>
#include <map>
#include <string_view>

namespace QM50 {

class TMutex;

// File-map keys are compared byte for byte (they are always lower-case ASCII paths).
struct TFileKeyLess {
  using is_transparent = void;
  bool operator()(const str& a, const str& b) const { return a.View() < b.View(); }
  bool operator()(const str& a, std::string_view b) const { return a.View() < b; }
  bool operator()(std::string_view a, const str& b) const { return a < b.View(); }
};

// Virtual name (lower-case) -> resolved name: a path on disk, an archive slice "@index:offset,size"
// or a memory block "&address,length".
using TFileMap = std::map<str, str, TFileKeyLess>;

// The resolved name of a virtual name, empty when it cannot be resolved. Names are looked up
// without regard to case; "/" and "\" both separate folders. Disk paths keep the case the files
// really have. A name resolved for writing is not remembered here: TFile::Open records it once the
// file was made.
str ResolveFileName(const str& name, bool forReading);

// Start-up build: the built-in cursor, the exclusion manifest ("final.txt", or "previsa.txt" in
// previsa mode), the "assets" folder, then the user and common folders.
void FileIndexBuild();
// Enters the archives, then the files, of a folder tree under a key prefix.
void FileIndexMountFolder(const str& folder, const str& prefix);
// Adds every white-space separated token to the exclusion set; "-*" empties it.
void FileIndexParseExclusions(const char* text);
bool FileIndexIsAllowed(const str& key);
// Next file-map key below `prefix` after `key` (start with an empty key); false when none is left.
bool FileIndexFindNext(const str& prefix, str& key, bool recursive);
void FileIndexClear();
void FileIndexInitLocks();
// Called at the start of every FileIndexBuild, before the folders are walked, to publish the
// program's built-in memory files (an asset of the same name then replaces one). The
// application sets it (the built-in cursor image).
void FileIndexSetBuiltInFiles(void (*publish)());
void SetFileRoots(const str& userFolder, const str& commonFolder, const str& desktopFolder);
// The folder behind "user:", "common:" or "desktop:" (empty for any other prefix or before
// SetFileRoots).
str FileIndexFolderRoot(const char* prefix);
// Chooses the beta manifest "previsa.txt" for the next FileIndexBuild.
void FileIndexSetPrevisa(bool previsa);

// Stores key -> resolved name (key lower-cased), replacing any earlier value; an empty resolved
// name removes the key.
void FileIndexSetEntry(const str& name, const str& resolved);

// Lock order: the file-map lock, then the exclusion lock, then the archive list's lock (in the
// archive reader). All three are recursive.
TMutex* FileIndexMapLock();
TMutex* FileIndexExclusionLock();

// The file map itself, for the archive reader; use it only while holding FileIndexMapLock().
TFileMap& FileIndexMap();

// Archive mounting (flat-file archives): the folder walk calls this for each folder it enters,
// under the file-map lock and before the folder's loose files, so that loose files override
// archive entries. The archive reader enters each entry as key (lower-case path below "assets")
// -> archive slice "@index:offset,size", later archives replacing earlier ones.
void MountFlatFileArchives(const str& folder, TFileMap& fileMap);

// Whether a name is one the asset tree can hold: a relative path with "/" separators and no
// control byte, "\", ":" (a "user:" file or a raw path), empty, "." or ".." segment.
bool IsAssetPath(std::string_view name);

// Internal to the file layer: like ResolveFileName; for a write-mode resolution of a "user:",
// "common:" or "desktop:" name sets *recordKey to the key that TFile::Open enters once the file
// exists.
str ResolveFileNameEx(const str& name, bool forReading, str* recordKey);

}  // namespace QM50
