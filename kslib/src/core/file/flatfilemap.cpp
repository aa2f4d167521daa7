#include "core/file/flatfilemap.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/file/filemaphandler.h"
#include "core/file/findfile.h"
#include "core/base/mutex.h"

namespace QM50 {

namespace {

// One archive read: its path and its mapped view.
struct TArchive {
  str path;
  TFileMapHandler view;
};

// Process-wide; an archive's index is its position, which never changes.
std::vector<TArchive>& ArchiveList() {
  static std::vector<TArchive> list;
  return list;
}

TMutex& ArchiveListLock() {
  static TMutex lock;
  return lock;
}

struct TEntry {
  str name;
  int32_t offset;
  int32_t size;
};

int32_t ReadInt32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

// Reads the directory's records into entries. False when the data ends before the directory
// does; entries then holds the records read whole before that point.
bool ReadDirectory(TFile& file, int64_t fileSize, int32_t* count, std::vector<TEntry>& entries) {
  uint8_t buffer[4];
  *count = 0;
  if (file.Read(buffer, 4) != 4) return false;
  *count = ReadInt32(buffer);
  if (*count <= 0) return true;
  // Each record takes at least 9 bytes: a larger count cannot fit, so no more is reserved.
  entries.reserve(size_t(std::min<int64_t>(*count, std::max<int64_t>(fileSize - 8, 0) / 9)));
  for (int32_t i = 0; i < *count; ++i) {
    uint8_t length = 0;
    if (file.Read(&length, 1) != 1) return false;
    char name[256];
    if (length > 0 && file.Read(reinterpret_cast<uint8_t*>(name), length) != length) return false;
    uint8_t numbers[8];
    if (file.Read(numbers, 8) != 8) return false;
    entries.push_back({str(name, length), ReadInt32(numbers), ReadInt32(numbers + 4)});
  }
  return true;
}

bool IsAssetFolder(const str& folder) {
  const char* f = folder.c_str();
  if (std::strncmp(f, "assets", 6) != 0) return false;
  return f[6] == 0 || f[6] == '/' || f[6] == '\\';
}

}  // namespace

// An archive entry's name must be a key of the kind the folder walk makes.
bool IsAssetPath(std::string_view name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '\\' || c == ':') return false;
  }
  size_t pos = 0;
  while (pos <= name.size()) {
    size_t end = name.find('/', pos);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view segment = name.substr(pos, end - pos);
    if (segment.empty() || segment == "." || segment == "..") return false;
    pos = end + 1;
  }
  return true;
}

void MountFlatFileArchives(const str& folder, TFileMap& fileMap) {
  // Archive entries are asset names: an archive in a writable folder (user or common data)
  // must not replace shipped assets, so only the asset tree is searched.
  if (!IsAssetFolder(folder)) return;
  std::vector<str> names;
  TFindFile find(folder);
  str name;
  while (find.Next(name, nullptr)) {
    if (name.Find(".ksp") >= 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const str& n : names) ReadFlatFileArchive(str("::") + folder + str("/") + n, fileMap);
}

int ReadFlatFileArchive(const str& path, TFileMap& fileMap) {
  // Lock order: the file-map lock (opening the archive resolves its name), then the list's.
  FileIndexInitLocks();
  TMutexLock mapLock(FileIndexMapLock(), -1);
  TMutexLock lock(&ArchiveListLock(), -1);
  std::vector<TArchive>& list = ArchiveList();
  size_t index = list.size();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].path == path) {
      index = i;
      break;
    }
  }

  TFile file;
  if (!file.Open(path, kFileRead)) return 0;
  const int64_t fileSize = file.GetSize();
  char magic[4] = {'X', 'X', 'X', 'X'};
  file.Read(reinterpret_cast<uint8_t*>(magic), 4);
  if (std::memcmp(magic, "KSPK", 4) != 0) {
    DebugLog(str::Format("Not a flat file archive: %s", path));
    return 0;
  }
  std::vector<TEntry> entries;
  int32_t count = 0;
  if (!ReadDirectory(file, fileSize, &count, entries)) {
    // The records read whole before the cut are sound; each is still checked below.
    DebugLog(str::Format("Flat file %s is damaged: its directory is cut short after %d of %d entries; the complete "
                         "ones are kept",
                         path, int(entries.size()), int(count)));
    if (entries.empty()) return 0;
  }
  file.Close();

  TArchive archive;
  archive.path = path;
  if (!archive.view.Open(path)) DebugLog(str::Format("Failed to open flat file %s", path));
  // A re-read replaces the old record; entries still open keep the old view alive.
  if (index < list.size()) {
    list[index] = archive;
  } else {
    list.push_back(archive);
  }

  int entered = 0;
  for (TEntry& e : entries) {
    if (!IsAssetPath(e.name.View())) {
      DebugLog(str::Format("Flat file %s: entry name '%s' is not a path below the asset folder; skipped", path, e.name));
      continue;
    }
    if (e.offset < 0 || e.size < 0 || int64_t(e.offset) + e.size > fileSize) {
      DebugLog(str::Format("Flat file %s: entry '%s' (offset %d, size %d) lies outside the file; skipped", path,
                           e.name, e.offset, e.size));
      continue;
    }
    e.name.MakeLower();
    // A loose file of the asset tree wins over every archive entry of its name, also when an
    // archive of a sub-folder is read after it was entered. Archive slices ("@") and built-in
    // memory files ("&") are replaced.
    const auto it = fileMap.find(e.name);
    if (it != fileMap.end() && it->second.NotEmpty() && it->second.c_str()[0] != '@' && it->second.c_str()[0] != '&') continue;
    fileMap[e.name] = str::Format("@%d:%ld,%ld", int(index), long(e.offset), long(e.size));
    ++entered;
  }
  return entered;
}

TFlatFileMap::~TFlatFileMap() = default;

bool TFlatFileMap::Open(const str& name, int32_t mode) {
  Close();
  const char* text = name.c_str();
  if (text[0] != '@') return false;
  char* end = nullptr;
  const long index = std::strtol(text + 1, &end, 10);
  const char* colon = std::strchr(text, ':');
  const char* comma = colon ? std::strchr(colon, ',') : nullptr;

  TMutexLock lock(&ArchiveListLock(), -1);
  const std::vector<TArchive>& list = ArchiveList();
  if (end == text + 1 || index < 0 || size_t(index) >= list.size()) return false;
  const TArchive& archive = list[size_t(index)];
  const uint8_t* view = static_cast<const uint8_t*>(archive.view.GetData());
  if (!view) {
    DebugLog(str::Format("error reading %s from flat file", name));
    return false;
  }
  if (!colon || !comma) return false;
  const long long offset = std::strtoll(colon + 1, nullptr, 10);
  const long long size = std::strtoll(comma + 1, nullptr, 10);
  if (offset < 0 || size < 0 || offset > INT32_MAX || size > INT32_MAX || offset + size > archive.view.GetSize()) {
    DebugLog(str::Format("error reading %s from flat file: outside the archive", name));
    return false;
  }
  mView = archive.view;
  mData = view + offset;
  mSize = int32_t(size);
  mPosition = 0;
  mMode = mode;
  mEnd = false;
  return true;
}

void TFlatFileMap::Close() {
  mData = nullptr;
  mSize = 0;
  mPosition = 0;
  mEnd = true;
  mView.reset();
}

int32_t TFlatFileMap::Read(uint8_t* buffer, int32_t count) {
  if (!mData || count <= 0) return 0;
  if (int64_t(mPosition) + count > mSize) {
    count = mSize - mPosition;
    mEnd = true;
  }
  if (count <= 0) return 0;
  std::memcpy(buffer, mData + mPosition, size_t(count));
  mPosition += count;
  return count;
}

int32_t TFlatFileMap::Seek(int32_t offset, int32_t origin) {
  bool clamped = false;
  mPosition = MemorySeekPosition(mPosition, mSize, offset, origin, &clamped);
  if (!clamped) mEnd = false;
  return mPosition;
}

void TFlatFileMap::UngetLastByte() {
  Seek(-1, kSeekCurrent);
  mEnd = false;
}

int32_t TFlatFileMap::GetSize() {
  return mSize;
}

int32_t TFlatFileMap::Tell() {
  return mPosition;
}

int32_t TFlatFileMap::Write(const uint8_t*, int32_t) {
  return 0;
}

bool TFlatFileMap::IsEof() {
  return mEnd;
}

}  // namespace QM50
