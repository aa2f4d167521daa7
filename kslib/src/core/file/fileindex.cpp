/*
 * Turns virtual file names into places where the bytes can be read or written. A build pass fills
 * one shared map from built-in files, archives and folder walks, leaving out names the manifest
 * excludes. Lookups fold a name's case and slashes, ask that map first, and only then try raw
 * paths and the user, common and desktop folders on disk. The folder roots and the manifest choice
 * have to be set before the build, because it reads both. The map lock is taken before the
 * exclusion lock throughout, and both are re-entered by nested calls.
 */
#include "core/file/fileindex.h"

#include <atomic>

#include "core/base/debuglog.h"
#include "core/file/findfile.h"
#include "core/file/memoryfile.h"
#include "core/base/mutex.h"
#include "core/file/settings.h"
#include "core/base/regularfile.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace QM50 {

namespace {

// The map lock guards the map, the roots and the previsa flag; the exclusion lock guards only the
// exclusions.
struct TIndexState {
  TFileMap map;
  std::set<str, TFileKeyLess> exclusions;
  str userRoot, commonRoot, desktopRoot;
  bool previsa = false;
};

TIndexState& State() {
  static TIndexState* state = new TIndexState;  // lives until exit: workers may resolve late
  return *state;
}

// Both are null until FileIndexInitLocks has run, so the exported functions that lock call it
// first, and the helpers in this namespace count on that.
TMutex* gMapLock = nullptr;
TMutex* gExclusionLock = nullptr;
std::once_flag gLocksOnce;

// Folds only A to Z, so the bytes of a multi-byte character pass through unchanged and the result
// does not depend on the locale.
std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

std::string Slashes(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string Join(const std::string& folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out = folder;
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The path of `rest` below `root` as it is spelt on disk, each segment matched without regard to
// case when the exact spelling is missing. With allowMissing, a segment found nowhere keeps the
// caller's spelling (as do all after it), so a new file is created as named; otherwise empty.
std::string DiskPath(const std::string& root, std::string_view rest, bool allowMissing) {
  // With root "/home/u" and rest "Saves/GAME.txt", where the disk holds "saves/game.txt", the loop
  // builds "/home/u/saves" and then "/home/u/saves/game.txt".
  std::string path = root;
  if (root.empty() && StartsWith(rest, "/")) path.assign(1, '/');
  bool searching = true;
  size_t pos = 0;
  while (pos <= rest.size()) {
    size_t end = rest.find('/', pos);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view segment = rest.substr(pos, end - pos);
    pos = end + 1;
    if (segment.empty() || segment == ".") continue;
    std::string candidate = Join(path, segment);
    // The exact spelling is tried first, so of two entries that differ only in case the one named
    // by the caller is taken. The folder is listed only when that fails.
    if (searching && !Exists(candidate)) {
      bool found = false;
      // TFindFile lists nothing for an empty name, so a relative path starts its search in ".".
      TFindFile find(str(path.empty() ? "." : path.c_str()));
      str entry;
      bool isDirectory = false;
      while (find.Next(entry, &isDirectory)) {
        if (EqualNoCase(entry.c_str(), segment)) {
          candidate = Join(path, entry.c_str());
          found = true;
          break;
        }
      }
      if (!found) {
        if (!allowMissing) return std::string();
        // Below a missing folder nothing can exist, so the remaining segments are appended without
        // looking at the disk.
        searching = false;
      }
    }
    path = candidate;
  }
  return path;
}

// A name under a folder prefix must stay inside that folder.
bool StaysInside(std::string_view rest) {
  if (StartsWith(rest, "/")) return false;
  size_t pos = 0;
  while (pos <= rest.size()) {
    size_t end = rest.find('/', pos);
    if (end == std::string_view::npos) end = rest.size();
    // Whole segments are compared: "a/../b" is refused, while "a..b" passes. Backslashes must
    // already have been turned into "/".
    if (rest.substr(pos, end - pos) == "..") return false;
    pos = end + 1;
  }
  return true;
}

bool IsExcludedLocked(const std::string& key) {
  TMutexLock lock(gExclusionLock, -1);
  const auto& set = State().exclusions;
  return set.find(str(key.c_str())) != set.end();
}

// ReadNested is a read that has had its "assets/" prefix removed; the exclusion test was already
// made on the name as first asked for.
enum class TAccess { Read, Write, ReadNested };

// Tries the map, then a raw "::" path, then the three folder prefixes, and last the name without
// "assets/". It holds the map lock throughout, and the nested call locks it again.
str Resolve(const str& name, TAccess access, str* recordKey) {
  FileIndexInitLocks();
  const std::string original = Slashes(name.c_str());
  const std::string key = LowerAscii(original);
  TMutexLock lock(gMapLock, -1);
  TIndexState& state = State();

  // A map entry answers reads and writes alike, before any exclusion test, and leaves recordKey as
  // it was. An entry with an empty value counts as absent.
  const auto found = state.map.find(std::string_view(key));
  if (found != state.map.end() && found->second.NotEmpty()) return found->second;

  if (StartsWith(key, "::")) {
    const std::string_view raw = std::string_view(original).substr(2);
    if (raw.empty()) return str();
    std::string path(raw);
    // The path must be readable as spelt or after matching case on disk, also when asked for
    // writing. The result is not entered in the map.
    if (::access(path.c_str(), R_OK) != 0) {
      path = DiskPath(std::string(), raw, false);
      if (path.empty() || ::access(path.c_str(), R_OK) != 0) return str();
    }
    // A raw path must never be taken for an archive slice or a memory block.
    if (path[0] == '@' || path[0] == '&') path.insert(0, "./");
    return str(path.c_str());
  }

  if (access == TAccess::Read && IsExcludedLocked(key)) return str();

  static const char* const kPrefixes[3] = {"user:", "common:", "desktop:"};
  const str* roots[3] = {&state.userRoot, &state.commonRoot, &state.desktopRoot};
  for (int i = 0; i < 3; ++i) {
    if (!StartsWith(key, kPrefixes[i])) continue;
    const std::string_view rest = std::string_view(original).substr(std::strlen(kPrefixes[i]));
    if (!StaysInside(rest)) {
      DebugLog(str::Format<str>("ResolveFileName: refused '%s': the name leaves its folder", name));
      return str();
    }
    if (roots[i]->IsEmpty()) {
      DebugLog(str::Format<str>("ResolveFileName: no folder for '%s' yet", name));
      return str();
    }
    // Missing segments are allowed here so that a new file can be named; for a read, the access
    // test below rejects a path that does not exist.
    const std::string path = DiskPath(roots[i]->c_str(), rest, true);
    const str resolved(path.c_str());
    if (access == TAccess::Write) {
      if (recordKey) *recordKey = str(key.c_str());
      return resolved;
    }
    // Reads in these folders need a file that is both readable and writable. A success is stored,
    // so the next lookup skips the disk.
    if (::access(path.c_str(), R_OK | W_OK) != 0) return str();
    state.map[str(key.c_str())] = resolved;
    return resolved;
  }

  // "assets/gfx/a.png" is looked up again as "gfx/a.png", the form of key the asset walk makes. An
  // asset has no disk search of its own: if it is not in the map, the result is empty.
  if (StartsWith(key, "assets/")) {
    return Resolve(str(original.c_str() + 7), access == TAccess::Write ? TAccess::Write : TAccess::ReadNested,
                   recordKey);
  }
  return str();
}

void ReadManifest(const char* fileName) {
  FILE* file = OpenRegularFile(fileName, "rb");
  if (!file) return;
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  // A failed ftell gives -1 and is ignored like an empty file. The buffer has one extra zero byte
  // because the parser expects terminated text.
  if (size > 0 && size < 100000) {
    std::vector<char> text(size_t(size) + 1, 0);
    std::fseek(file, 0, SEEK_SET);
    if (std::fread(text.data(), 1, size_t(size), file) == size_t(size)) {
      FileIndexParseExclusions(text.data());
    } else {
      DebugLog(str::Format<const char*>("FileIndexBuild: could not read %s; no exclusions taken from it", fileName));
    }
  }
  std::fclose(file);
}

}  // namespace

void FileIndexInitLocks() {
  std::call_once(gLocksOnce, [] {
    gMapLock = new TMutex;
    gExclusionLock = new TMutex;
  });
}

TMutex* FileIndexMapLock() {
  FileIndexInitLocks();
  return gMapLock;
}

TMutex* FileIndexExclusionLock() {
  FileIndexInitLocks();
  return gExclusionLock;
}

TFileMap& FileIndexMap() { return State().map; }

str ResolveFileName(const str& name, bool forReading) {
  return Resolve(name, forReading ? TAccess::Read : TAccess::Write, nullptr);
}

str ResolveFileNameEx(const str& name, bool forReading, str* recordKey) {
  if (recordKey) *recordKey = str();
  return Resolve(name, forReading ? TAccess::Read : TAccess::Write, recordKey);
}

void FileIndexSetEntry(const str& name, const str& resolved) {
  FileIndexInitLocks();
  // Folded just as Resolve folds a name, so an entry set as "Data\A.txt" is found under
  // "data/a.txt".
  const str key(LowerAscii(Slashes(name.c_str())).c_str());
  TMutexLock lock(gMapLock, -1);
  if (resolved.IsEmpty()) {
    State().map.erase(key);
  } else {
    State().map[key] = resolved;
  }
}

void SetFileRoots(const str& userFolder, const str& commonFolder, const str& desktopFolder) {
  FileIndexInitLocks();
  TMutexLock lock(gMapLock, -1);
  State().userRoot = userFolder;
  State().commonRoot = commonFolder;
  State().desktopRoot = desktopFolder;
}

str FileIndexFolderRoot(const char* prefix) {
  FileIndexInitLocks();
  TMutexLock lock(gMapLock, -1);
  if (std::strcmp(prefix, "user:") == 0) return State().userRoot;
  if (std::strcmp(prefix, "common:") == 0) return State().commonRoot;
  if (std::strcmp(prefix, "desktop:") == 0) return State().desktopRoot;
  return str();
}

void FileIndexSetPrevisa(bool previsa) {
  FileIndexInitLocks();
  TMutexLock lock(gMapLock, -1);
  State().previsa = previsa;
}

// Tokens add to what earlier calls left, and order matters: "a.txt -* b.txt" leaves only "b.txt"
// excluded.
void FileIndexParseExclusions(const char* text) {
  FileIndexInitLocks();
  if (!text) return;
  TMutexLock lock(gExclusionLock, -1);
  auto& set = State().exclusions;
  const std::string_view all(text);
  size_t pos = 0;
  while (pos < all.size()) {
    const size_t start = all.find_first_not_of(" \t\n\r", pos);
    if (start == std::string_view::npos) break;
    size_t end = all.find_first_of(" \t\n\r", start);
    if (end == std::string_view::npos) end = all.size();
    const std::string token = LowerAscii(all.substr(start, end - start));
    if (token == "-*") {
      set.clear();
    } else {
      set.insert(str(token.c_str()));
    }
    pos = end;
  }
}

bool FileIndexIsAllowed(const str& key) {
  FileIndexInitLocks();
  // Only case is folded here, so the key must already use "/".
  return !IsExcludedLocked(LowerAscii(key.c_str()));
}

void FileIndexMountFolder(const str& folder, const str& prefix) {
  FileIndexInitLocks();
  TMutexLock lock(gMapLock, -1);
  TIndexState& state = State();

  MountFlatFileArchives(folder, state.map);

  std::string relative;
  const std::string lowerPrefix = LowerAscii(prefix.c_str());
  // Without a prefix the key comes from the folder's path below "assets": file "Hero.PNG" in
  // "assets/Gfx" gets key "gfx/hero.png" and keeps "assets/Gfx/Hero.PNG" as its path.
  if (lowerPrefix.empty()) {
    std::string_view f(folder.c_str());
    if (EqualNoCase(f.substr(0, 6), "assets") && (f.size() == 6 || f[6] == '/' || f[6] == '\\')) {
      f = f.substr(f.size() == 6 ? 6 : 7);
    }
    relative = LowerAscii(Slashes(f));
    if (!relative.empty() && relative.back() != '/') relative += '/';
  }

  // The listing is read to its end and closed before any recursion, so a deep tree does not hold
  // one open search per level.
  std::vector<std::pair<std::string, bool>> entries;
  {
    TFindFile find(folder);
    str entry;
    bool isDirectory = false;
    while (find.Next(entry, &isDirectory)) entries.emplace_back(entry.c_str(), isDirectory);
  }
  const std::string folderPath = Slashes(folder.c_str());
  for (const auto& [entryName, isDirectory] : entries) {
    const std::string lowerName = LowerAscii(entryName);
    const std::string key = lowerPrefix + relative + lowerName;
    // Excluding a folder's key, such as "gfx", drops the loose files of its whole subtree, because
    // the walk never enters it.
    if (IsExcludedLocked(key)) continue;
    const std::string path = Join(folderPath, entryName);
    if (isDirectory) {
      if (lowerName == ".svn" || lowerName == ".cvs") continue;
      // A prefix grows with each level, as in "user:saves/". An empty one stays empty, since the
      // nested call works out its key from the folder path.
      FileIndexMountFolder(str(path.c_str()), lowerPrefix.empty() ? str() : str((lowerPrefix + lowerName + "/").c_str()));
    } else {
      state.map[str(key.c_str())] = str(path.c_str());
    }
  }
}

namespace {
// Atomic because it is set without taking the map lock.
std::atomic<void (*)()> gPublishBuiltInFiles{nullptr};
}  // namespace

void FileIndexSetBuiltInFiles(void (*publish)()) { gPublishBuiltInFiles = publish; }

void FileIndexBuild() {
  FileIndexInitLocks();
  TMutexLock lock(gMapLock, -1);
  if (void (*publish)() = gPublishBuiltInFiles.load()) publish();
  // Must come before the walks: exclusions are tested as entries are made, and later ones do not
  // remove a key already in the map.
  ReadManifest(State().previsa ? "previsa.txt" : "final.txt");
  FileIndexMountFolder(str("assets"), str());
  // With "activex" set to "1" these folders are not walked, but their names still resolve one by
  // one through the roots. The desktop folder is never walked here.
  if (TSettings::Get(str("activex"), str()) != str("1")) {
    if (State().userRoot.NotEmpty()) FileIndexMountFolder(State().userRoot, str("user:"));
    if (State().commonRoot.NotEmpty()) FileIndexMountFolder(State().commonRoot, str("common:"));
  }
}

bool FileIndexFindNext(const str& prefix, str& key, bool recursive) {
  FileIndexInitLocks();
  const std::string lowerPrefix = LowerAscii(prefix.c_str());
  // A key passed in is used as it stands, so it should be one returned by an earlier call.
  const str start = key.NotEmpty() ? key : str(lowerPrefix.c_str());
  TMutexLock lock(gMapLock, -1);
  const TFileMap& map = State().map;
  auto it = map.lower_bound(start);
  // Steps past the previous key only if it is still there; if it was removed meanwhile,
  // lower_bound already stands on its successor.
  if (it != map.end() && key.NotEmpty() && std::strcmp(it->first.c_str(), key.c_str()) == 0) ++it;
  if (!recursive) {
    while (it != map.end()) {
      const std::string_view k(it->first.c_str());
      // Starts one past the prefix so that the separator right after it is not counted: for
      // "data", "data/a.txt" is kept and "data/sub/b.txt" is skipped.
      const size_t from = lowerPrefix.size() + 1;
      if (from >= k.size() || k.find('/', from) == std::string_view::npos) break;
      ++it;
    }
  }
  if (it == map.end() || !StartsWith(it->first.c_str(), lowerPrefix)) return false;
  key = it->first;
  return true;
}

void FileIndexClear() {
  FileIndexInitLocks();
  TMutexLock lock(gMapLock, -1);
  // Roots, exclusions and the previsa flag stay as they are.
  State().map.clear();
}

}  // namespace QM50
