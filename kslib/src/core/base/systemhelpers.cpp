/*
 * Converts text between UTF-8 and UTF-16, resolves file system paths, and produces GUIDs and
 * formatted local time. The two conversions share one replacement character, so malformed input in
 * either direction still gives output rather than an error. The folder functions build the whole
 * path in a string first and copy it to the caller's buffer only when it fits with its terminator.
 * The per-user folder also depends on a replaceable settings callback, held in an atomic, which
 * must be installed before the first call that should see its values.
 */
#include "core/base/systemhelpers.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "core/base/debuglog.h"
#include "host/win32/files.h"
#include "host/win32/shell.h"

namespace QM50 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at p (end is the terminator); malformed input yields U+FFFD and
// consumes one byte.
char32_t DecodeUtf8(const unsigned char*& p, const unsigned char* end) {
  // Reads *p at once, so the caller must guarantee p < end. Leads 0xC0 and 0xC1 could only start
  // overlong forms, and 0xF5 upwards would exceed U+10FFFF, so both fall through to the
  // replacement branch.
  const unsigned char lead = *p;
  int extra;
  char32_t cp;
  char32_t minimum;
  if (lead < 0x80) {
    ++p;
    return lead;
  } else if (lead >= 0xC2 && lead < 0xE0) {
    extra = 1, cp = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    extra = 2, cp = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    extra = 3, cp = lead & 0x07, minimum = 0x10000;
  } else {
    ++p;
    return kReplacement;
  }
  // The lead plus its continuation bytes must fit before end: with E2 82 left, end - p is 2 and
  // extra is 2, so the sequence is cut short and only E2 is consumed.
  if (end - p <= extra) {
    ++p;
    return kReplacement;
  }
  for (int i = 1; i <= extra; ++i) {
    if ((p[i] & 0xC0) != 0x80) {
      ++p;
      return kReplacement;
    }
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // Rejects overlong forms, values above Unicode's range and encoded surrogates. E0 80 80 decodes
  // to 0, below the minimum 0x800; only E0 is skipped, and each stray 80 then gives its own
  // U+FFFD.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++p;
    return kReplacement;
  }
  p += extra + 1;
  return cp;
}

// Does not check cp: callers must replace surrogates first. U+20AC takes the three-byte branch and
// becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

str DefaultSetting(const str&, const str& defaultValue) { return defaultValue; }

// Never holds null, because SetSettingLookup swaps null for the default; readers can therefore
// call the loaded pointer without testing it.
std::atomic<TSettingLookup> gSettingLookup{&DefaultSetting};

bool EndsWithSeparator(const std::string& path) { return !path.empty() && path.back() == '/'; }

// Copies text into out when it fits with its terminator: 0, else the bytes needed.
int32_t CopyOut(const std::string& text, char* out, int32_t size) {
  const size_t needed = text.size() + 1;
  // The sign is tested before the cast, since a negative size would turn into a huge size_t and
  // pass as enough room.
  if (size <= 0 || needed > static_cast<size_t>(size)) return static_cast<int32_t>(needed);
  memcpy(out, text.c_str(), needed);
  return 0;
}

bool MakeFolder(const std::string& path) {
  if (host::CreateDirectoryA(path.c_str())) return true;
  // A folder that is already there counts as success, so repeated calls for the same path work.
  return host::GetLastError() == host::ERROR_ALREADY_EXISTS;
}

}  // namespace

std::unique_ptr<char16_t[]> Utf8ToUtf16(const str& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
  const unsigned char* end = p + text.ByteLength();
  // Every byte gives at most one UTF-16 unit (a 4-byte sequence gives two).
  std::unique_ptr<char16_t[]> out(new char16_t[static_cast<size_t>(end - p) + 1]);
  size_t n = 0;
  while (p < end) {
    const char32_t cp = DecodeUtf8(p, end);
    if (cp >= 0x10000) {
      // Splits the 20 bits above 0x10000 into two halves: U+1F600 leaves 0xF600, giving D83D and
      // DE00.
      out[n++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out[n++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out[n++] = static_cast<char16_t>(cp);
    }
  }
  out[n] = 0;
  return out;
}

str Utf16ToUtf8(const char16_t* text) {
  if (!text) return str();
  std::string out;
  for (const char16_t* p = text; *p; ++p) {
    char32_t cp = *p;
    // p[1] can be read because *p is not zero; at worst it is the terminator, which fails the low
    // surrogate test.
    if (cp >= 0xD800 && cp <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = kReplacement;
    }
    AppendUtf8(out, cp);
  }
  return str(out.c_str(), static_cast<int>(out.size()));
}

str GetFullPath(const char* path) {
  if (!path) return str();
  char buffer[host::MAX_PATH];
  const host::DWORD n = host::GetFullPathNameA(path, sizeof buffer, buffer);
  // A path too long for the buffer is reported as the size needed, so n at or above the buffer
  // size means the buffer holds no usable path.
  if (n == 0 || n >= sizeof buffer) return str();
  return str(buffer, static_cast<int>(n));
}

str GetFullPath(const str& path) { return GetFullPath(path.c_str()); }

int32_t GetDesktopFolderPath(char* out, int32_t size) {
  if (!out) return -1;
  char buffer[host::MAX_PATH];
  if (host::SHGetFolderPathA(host::CSIDL_DESKTOPDIRECTORY, buffer, sizeof buffer) != host::S_OK) return -1;
  std::string path = buffer;
  if (!EndsWithSeparator(path)) path += '/';
  return CopyOut(path, out, size);
}

void SetSettingLookup(TSettingLookup lookup) { gSettingLookup.store(lookup ? lookup : &DefaultSetting); }

namespace {

// A publisher or game name is one or more folder levels below the data folder: refused when it
// is absolute or has a ".." level (with either separator), as the file layer refuses names
// that climb out of their folder.
bool StaysBelowDataFolder(const std::string& name) {
  if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return false;
  size_t pos = 0;
  // Compares whole levels, so "a/../b" is refused while "..b" passes. The <= lets an empty last
  // level be examined; pos then becomes size + 1 and the loop ends.
  while (pos <= name.size()) {
    size_t end = name.find_first_of("/\\", pos);
    if (end == std::string::npos) end = name.size();
    if (name.compare(pos, end - pos, "..") == 0) return false;
    pos = end + 1;
  }
  return true;
}

// Said in the log, or on standard error while there is no log yet (the data folders are fixed
// before the log is opened in them).
void ReportFolderProblem(const str& text) {
  if (GetLogFileName().IsEmpty())
    std::fprintf(stderr, "%s\n", EscapeLogText(text).c_str());
  else
    DebugLog(text);
}

}  // namespace

int32_t GetAppDataFolderPath(bool allUsers, const char* gameFolder, char* out, int32_t size) {
  const str setting = gSettingLookup.load()("publisher", "Kestrio");
  std::string publisher = setting.c_str();
  // Must precede the loop below, which builds a std::string from gameFolder.
  if (!gameFolder || !out) return -1;
  for (const auto& [what, name] : {std::pair<const char*, std::string>{"publisher", publisher}, {"game", gameFolder}}) {
    if (!StaysBelowDataFolder(name)) {
      ReportFolderProblem(str::Format<const char*, const char*>(
          "The %s name '%s' leads out of the data folder: it is refused, and there is no per-user folder", what,
          name.c_str()));
      return -1;
    }
  }
  if (!publisher.empty()) publisher += '/';

  const int kind = (allUsers ? host::CSIDL_COMMON_APPDATA : host::CSIDL_APPDATA) | host::CSIDL_FLAG_CREATE;
  char buffer[host::MAX_PATH];
  if (host::SHGetFolderPathA(kind, buffer, sizeof buffer) != host::S_OK) return -1;
  std::string base = buffer;
  if (!EndsWithSeparator(base)) base += '/';

  const std::string full = base + publisher + gameFolder + "/";
  // Checked before any MakeFolder call, so a size query leaves the disk alone. A negative size
  // counts as 0.
  if (full.size() + 1 > static_cast<size_t>(size > 0 ? size : 0)) return static_cast<int32_t>(full.size() + 1);

  const std::string publisherFolder = base + publisher;
  // The publisher folder comes first because it is the parent of the game folder. With an empty
  // publisher it would be the data folder itself, so that step is skipped.
  if ((!publisher.empty() && !MakeFolder(publisherFolder)) || !MakeFolder(full)) {
    DebugLog(str::Format("Could not create the data folder %s: %s", full.c_str(),
                         host::FormatSystemMessage(host::GetLastError()).c_str()));
    return -1;
  }
  return CopyOut(full, out, size);
}

void CreateGuid(void* out) {
  host::GUID guid{};
  if (host::CoCreateGuid(&guid) != host::S_OK) DebugLog(str::Format<>("CreateGuid: no random source"));
  memcpy(out, &guid, sizeof guid);
}

str GuidToString() {
  uint8_t bytes[16];
  CreateGuid(bytes);
  uint32_t words[4];
  for (int i = 0; i < 4; ++i) {
    // Shifts fix the byte order whatever the machine: bytes 01 02 03 04 print as 04030201. The
    // casts keep a high top byte from shifting into an int's sign bit.
    words[i] = static_cast<uint32_t>(bytes[4 * i]) | static_cast<uint32_t>(bytes[4 * i + 1]) << 8 |
               static_cast<uint32_t>(bytes[4 * i + 2]) << 16 | static_cast<uint32_t>(bytes[4 * i + 3]) << 24;
  }
  return str::Format("%08x%08x%08x%08x", words[0], words[1], words[2], words[3]);
}

str FormatCurrentTime(const str& pattern) {
  const time_t now = time(nullptr);
  tm local{};
  if (!localtime_r(&now, &local)) return str();
  // strftime reports 0 both for "does not fit" and for an empty result, so the doubling stops
  // at a size no expansion of this pattern can need.
  const size_t limit = 256 * (static_cast<size_t>(pattern.ByteLength()) + 1);
  // For a two-byte pattern the limit is 768, so sizes 100, 200, 400 and 800 are tried before the
  // result is taken as empty.
  for (size_t size = 100;; size *= 2) {
    std::vector<char> buffer(size);
    const size_t n = strftime(buffer.data(), size, pattern.c_str(), &local);
    if (n > 0) return str(buffer.data(), static_cast<int>(n));
    if (size >= limit) return str();
  }
}

}  // namespace QM50
