/*
 * Opens, creates and replaces files through POSIX descriptors and hands them out as stdio streams
 * that the caller closes. OpenRegularFile examines the opened descriptor, not the name, so its
 * checks concern the very file it returns. WriteFileWhole fills a temporary made by CreateNewFile
 * and renames it over the target.
 */
#include "core/base/regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/base/debuglog.h"
#include "core/base/str.h"

namespace QM50 {

namespace {

// Takes over fd and closes it if no stream can be made. O_NONBLOCK was wanted only for the open,
// so it is cleared before ordinary reads and writes.
std::FILE* StreamOf(int fd, const char* how) {
  const int status = ::fcntl(fd, F_GETFL);
  if (status != -1) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  std::FILE* stream = ::fdopen(fd, how);
  if (!stream) ::close(fd);
  return stream;
}

}  // namespace

std::FILE* OpenRegularFile(const char* path, const char* how, bool logRefusal) {
  if (!path || !how || !*path) return nullptr;
  int flags = O_RDONLY;
  if (how[0] == 'w') flags = O_WRONLY | O_CREAT;
  if (how[0] == 'a') flags = O_WRONLY | O_CREAT | O_APPEND;
  // Only the access mode changes: "r+" becomes O_RDWR without O_CREAT, so a missing file still
  // fails, while "a+" keeps O_APPEND.
  if (std::strchr(how, '+')) flags = (flags & ~O_ACCMODE) | O_RDWR;
  const bool writes = (flags & O_ACCMODE) != O_RDONLY;
  // Not blocking, so a FIFO is not waited on before it can be looked at. Writing never follows
  // a link at the name, and a "w" file is emptied only after the checks below.
  const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC | (writes ? O_NOFOLLOW : 0), 0666);
  if (fd < 0) {
    if (errno == ELOOP && logRefusal) DebugLog(str::Format("File: %s is a link; it is not written", path));
    // Gives a link the same errno as the other refusals below.
    if (errno == ELOOP) errno = EINVAL;
    return nullptr;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    if (logRefusal) DebugLog(str::Format("File: %s is not a regular file; it is not opened", path));
    errno = EINVAL;
    return nullptr;
  }
  if (writes && info.st_nlink > 1) {
    ::close(fd);
    if (logRefusal) DebugLog(str::Format("File: %s has other names (hard links); it is not written", path));
    errno = EINVAL;
    return nullptr;
  }
  if (how[0] == 'w' && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return nullptr;
  }
  return StreamOf(fd, how);
}

std::FILE* CreateNewFile(const char* path) {
  if (!path || !*path) return nullptr;
  struct stat info {};
  // lstat and unlink act on a link itself, so its target is untouched. A directory is left in
  // place and makes the exclusive open fail.
  if (::lstat(path, &info) == 0 && !S_ISDIR(info.st_mode)) ::unlink(path);
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    DebugLog(str::Format("File: %s cannot be created: %s", path, std::strerror(errno)));
    return nullptr;
  }
  return StreamOf(fd, "wb");
}

bool WriteFileWhole(const char* path, const void* bytes, size_t size) {
  if (!path || !*path) return false;
  const std::string temporary = std::string(path) + ".tmp";
  std::FILE* out = CreateNewFile(temporary.c_str());
  bool written = out != nullptr;
  if (out) {
    written = (size == 0 || std::fwrite(bytes, 1, size, out) == size);
    // The call stands before the && so that it runs even after an earlier failure; likewise below,
    // so the stream is closed in every case. The fsync comes before the rename so that the name
    // does not move to data not yet flushed.
    written = std::fflush(out) == 0 && written;
    written = ::fsync(fileno(out)) == 0 && written;
    written = std::fclose(out) == 0 && written;
  }
  // The temporary lies beside the target, and rename replaces the name in one step, so a reader
  // finds either the old content or the complete new one.
  if (written && std::rename(temporary.c_str(), path) != 0) written = false;
  if (!written) {
    // Removed only if this call created it.
    if (out) ::unlink(temporary.c_str());
    DebugLog(str::Format("File: %s could not be written; it is left as it was", path));
  }
  return written;
}

void RemoveLinkAt(const char* path) {
  struct stat info {};
  if (!path || ::lstat(path, &info) != 0 || !S_ISLNK(info.st_mode)) return;
  if (::unlink(path) == 0) DebugLog(str::Format("File: the link %s is removed; files are never written through links", path));
}

}  // namespace QM50
