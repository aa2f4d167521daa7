/*
 * Implements file, mapping and directory-search handles on POSIX calls. Each handle refers to a
 * reference-counted KernelObject that owns a descriptor or directory stream and releases it when
 * its last reference goes. Reading by mapping runs from an opened file to a mapping object to a
 * view; views are plain addresses, so their lengths are kept in a shared, locked table until they
 * are unmapped. Failures are reported through the calling thread's last error, with errno values
 * translated first.
 */
#include "host/win32/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "host/win32/kernelobject.h"

namespace host {

namespace {

DWORD ErrorFromErrno(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    // Other errno values pass through unchanged; FormatSystemMessage turns such codes into text
    // with strerror_r.
    default: return static_cast<DWORD>(e);
  }
}

void SetErrorFromErrno() { SetLastError(ErrorFromErrno(errno)); }

class FileObject final : public KernelObject {
 public:
  explicit FileObject(int fd) : mFd(fd) {}
  ~FileObject() override { close(mFd); }
  int fd() const { return mFd; }

 private:
  int mFd;
};

// Holds its own descriptor and the file size seen at creation; every view made from it has that
// length.
class MappingObject final : public KernelObject {
 public:
  MappingObject(int fd, size_t size) : mFd(fd), mSize(size) {}
  ~MappingObject() override { close(mFd); }
  int fd() const { return mFd; }
  size_t size() const { return mSize; }

 private:
  int mFd;
  size_t mSize;
};

class FindObject final : public KernelObject {
 public:
  FindObject(DIR* dir, std::string folder, std::string pattern)
      : mDir(dir), mFolder(std::move(folder)), mPattern(std::move(pattern)) {}
  ~FindObject() override { closedir(mDir); }

  // Fills data with the next matching entry; false when there is none.
  bool Next(WIN32_FIND_DATAA* data) {
    while (dirent* entry = readdir(mDir)) {
      // Without flags, fnmatch lets "*" match a leading dot, so hidden names, "." and ".." are
      // returned too.
      if (fnmatch(mPattern.c_str(), entry->d_name, 0) != 0) continue;
      const size_t length = strlen(entry->d_name);
      // The terminator needs a byte as well, so a name that would not fit whole is skipped, never
      // cut.
      if (length >= sizeof data->cFileName) continue;
      bool isDirectory = entry->d_type == DT_DIR;
      // Some file systems give no type, and a link counts as what it points to, so stat decides. A
      // dangling link fails stat and is reported as a normal file.
      if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
        struct stat st {};
        const std::string full = mFolder + "/" + entry->d_name;
        isDirectory = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      }
      data->dwFileAttributes = isDirectory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
      memcpy(data->cFileName, entry->d_name, length + 1);
      return true;
    }
    return false;
  }

 private:
  DIR* mDir;
  std::string mFolder;
  std::string mPattern;
};

std::mutex gViewsLock;
// munmap needs the length, which callers of UnmapViewOfFile do not pass. Guarded by gViewsLock.
std::map<const void*, size_t> gViews;  // mapped view address -> length

template <typename T>
T* As(HANDLE h) {
  // The cast gives null for an object of another kind, so a search handle passed to GetFileSizeEx
  // ends in ERROR_INVALID_HANDLE.
  auto* object = dynamic_cast<T*>(ObjectOf(h));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

}  // namespace

HANDLE CreateFileForReading(const char* path) {
  if (!path || !*path) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetErrorFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  struct stat st {};
  // A read-only open succeeds on a directory, so directories have to be refused here.
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  return static_cast<KernelObject*>(new FileObject(fd));
}

BOOL GetFileSizeEx(HANDLE file, int64_t* size) {
  auto* f = As<FileObject>(file);
  if (!f || !size) return FALSE;
  struct stat st {};
  if (fstat(f->fd(), &st) != 0) {
    SetErrorFromErrno();
    return FALSE;
  }
  *size = static_cast<int64_t>(st.st_size);
  return TRUE;
}

HANDLE CreateFileMappingReadOnly(HANDLE file) {
  auto* f = As<FileObject>(file);
  if (!f) return nullptr;
  struct stat st {};
  if (fstat(f->fd(), &st) != 0) {
    SetErrorFromErrno();
    return nullptr;
  }
  // mmap rejects a length of zero, so an empty file is refused before an object is made.
  if (st.st_size <= 0) {
    SetLastError(ERROR_FILE_INVALID);
    return nullptr;
  }
  // The duplicate lets the caller close the file handle while the mapping stays usable.
  const int fd = fcntl(f->fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    SetErrorFromErrno();
    return nullptr;
  }
  return static_cast<KernelObject*>(new MappingObject(fd, static_cast<size_t>(st.st_size)));
}

const void* MapViewOfFile(HANDLE mapping) {
  auto* m = As<MappingObject>(mapping);
  if (!m) return nullptr;
  // The kernel keeps the mapped file alive itself, so the view outlasts the mapping handle and
  // ends only with UnmapViewOfFile.
  void* address = mmap(nullptr, m->size(), PROT_READ, MAP_PRIVATE, m->fd(), 0);
  if (address == MAP_FAILED) {
    SetErrorFromErrno();
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(gViewsLock);
  gViews[address] = m->size();
  return address;
}

BOOL UnmapViewOfFile(const void* address) {
  size_t length = 0;
  {
    std::lock_guard<std::mutex> lock(gViewsLock);
    auto it = gViews.find(address);
    if (it == gViews.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    length = it->second;
    // The entry goes before munmap: once unmapped, the address may be given to another thread's
    // view, whose new entry must not be the one erased.
    gViews.erase(it);
  }
  munmap(const_cast<void*>(address), length);
  return TRUE;
}

// With the current folder "/home/u", "../x/./y/" becomes "/home/x/y/", 10 characters long. A size
// of 11 holds it and 10 is returned; a size of 10 writes nothing and returns 11. A result larger
// than size therefore means the buffer was not filled.
DWORD GetFullPathNameA(const char* path, DWORD size, char* buffer) {
  if (!path || !*path) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string joined;
  if (path[0] != '/') {
    char cwd[MAX_PATH];
    if (!getcwd(cwd, sizeof cwd)) {
      SetErrorFromErrno();
      return 0;
    }
    joined = cwd;
    joined += '/';
  }
  joined += path;

  // Fold the parts; ".." at the root stays at the root.
  std::vector<std::string> parts;
  size_t start = 0;
  // The test includes the end position so that the last part is handled too; start then moves past
  // the end and the loop stops. Empty parts from doubled slashes are dropped.
  while (start <= joined.size()) {
    size_t end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string part = joined.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  // A trailing separator is kept; the root is "/".
  if (result.empty() || joined.back() == '/') result += '/';

  if (result.size() + 1 > MAX_PATH) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return 0;
  }
  if (!buffer || result.size() + 1 > size) return static_cast<DWORD>(result.size() + 1);
  memcpy(buffer, result.c_str(), result.size() + 1);
  return static_cast<DWORD>(result.size());
}

BOOL CreateDirectoryA(const char* path) {
  if (!path || !*path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  // The process's umask still removes bits from this mode.
  if (mkdir(path, 0777) != 0) {
    SetErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

HANDLE FindFirstFileA(const char* pattern, WIN32_FIND_DATAA* data) {
  if (!pattern || !*pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string text = pattern;
  const size_t slash = text.rfind('/');
  // "/tmp/a*" searches "/tmp" for "a*", "/a*" searches "/", and a bare "a*" searches the current
  // folder. Wildcards work in the last part only.
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0                ? std::string("/")
                                                         : text.substr(0, slash);
  const std::string namePattern = slash == std::string::npos ? text : text.substr(slash + 1);
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    SetErrorFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  auto* find = new FindObject(dir, folder, namePattern);
  if (!find->Next(data)) {
    // Dropping the sole reference deletes the object and closes the directory.
    find->Unref();
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  return static_cast<KernelObject*>(find);
}

BOOL FindNextFileA(HANDLE find, WIN32_FIND_DATAA* data) {
  auto* f = As<FindObject>(find);
  if (!f || !data) return FALSE;
  if (!f->Next(data)) {
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
  }
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  // The kind is checked first so that a file or mapping handle is refused here and stays open.
  if (!As<FindObject>(find)) return FALSE;
  return CloseHandle(find);
}

}  // namespace host
