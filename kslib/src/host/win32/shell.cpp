/*
 * Finds the per-user, shared and desktop folders and makes random GUIDs. SHGetFolderPathA picks a
 * candidate through the helpers, trims it, creates it if asked and copies it out last, so a failed
 * call leaves the caller's buffer untouched. Between the helpers an empty string means that no
 * folder was found, which ends as E_FAIL.
 */
#include "host/win32/shell.h"

#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace host {

namespace {

std::string HomeFolder() {
  const char* home = getenv("HOME");
  if (home && home[0] == '/') return home;
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  // The password entry's strings lie in buffer, so the path is copied into the returned string
  // before buffer goes away.
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  return std::string();
}

// An absolute folder from an environment variable, else fallback below the home folder.
std::string FolderFromEnv(const char* variable, const char* belowHome) {
  const char* value = getenv(variable);
  if (value && value[0] == '/') return value;
  const std::string home = HomeFolder();
  if (home.empty()) return std::string();
  return home + "/" + belowHome;
}

std::string FirstSharedDataFolder() {
  const char* value = getenv("XDG_DATA_DIRS");
  std::string list = value && *value ? value : "/usr/local/share";
  size_t start = 0;
  // Skips empty and relative entries: "share::/opt/data" gives "/opt/data". Later absolute entries
  // are not tried.
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(start, end - start);
    if (!entry.empty() && entry[0] == '/') return entry;
    start = end + 1;
  }
  return std::string();
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the folder and its missing parents.
bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  // For "/a/b" this creates "/a", then "/a/b"; starting at 1 skips the root.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    const std::string prefix = path.substr(0, i);
    if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  // EEXIST is also reported for a plain file, so the result is checked to be a folder.
  return IsFolder(path);
}

std::string TrimTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

HRESULT SHGetFolderPathA(int csidl, char* path, size_t size) {
  if (!path || size == 0) return E_INVALIDARG;
  const bool create = (csidl & CSIDL_FLAG_CREATE) != 0;
  std::string folder;
  switch (csidl & ~CSIDL_FLAG_CREATE) {
    case CSIDL_APPDATA:
      folder = FolderFromEnv("XDG_DATA_HOME", ".local/share");
      break;
    case CSIDL_COMMON_APPDATA: {
      std::string shared = TrimTrailingSlashes(FirstSharedDataFolder());
      // The result can be ignored because the next test decides, falling back to the per-user
      // folder.
      if (create && !shared.empty()) MakeFolders(shared);
      if (!shared.empty() && IsFolder(shared) && access(shared.c_str(), W_OK | X_OK) == 0) {
        folder = shared;
      } else {
        folder = FolderFromEnv("XDG_DATA_HOME", ".local/share");
      }
      break;
    }
    case CSIDL_DESKTOPDIRECTORY:
      folder = FolderFromEnv("XDG_DESKTOP_DIR", "Desktop");
      break;
    default:
      return E_INVALIDARG;
  }
  folder = TrimTrailingSlashes(folder);
  if (folder.empty()) return E_FAIL;
  if (create && !MakeFolders(folder)) return E_FAIL;
  if (folder.size() + 1 > size) return E_FAIL;
  memcpy(path, folder.c_str(), folder.size() + 1);
  return S_OK;
}

HRESULT CoCreateGuid(GUID* guid) {
  if (!guid) return E_INVALIDARG;
  uint8_t bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom may be interrupted or return fewer bytes than asked, hence the loop.
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return E_FAIL;
    }
    got += static_cast<size_t>(n);
  }
  memcpy(guid, bytes, sizeof bytes);
  // Sets the version and variant bits: Data3 0xABCD becomes 0x4BCD, and a first Data4 byte of 0xFF
  // becomes 0xBF.
  guid->Data3 = static_cast<uint16_t>((guid->Data3 & 0x0FFF) | 0x4000);
  guid->Data4[0] = static_cast<uint8_t>((guid->Data4[0] & 0x3F) | 0x80);
  return S_OK;
}

}  // namespace host
