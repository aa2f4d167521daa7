#include "core/base/regularfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/base/debuglog.h"
#include "core/base/str.h"

namespace QM50 {

std::FILE* OpenRegularFile(const char* path, const char* how, bool logRefusal) {
  if (!path || !how || !*path) return nullptr;
  int flags = O_RDONLY;
  if (how[0] == 'w') flags = O_WRONLY | O_CREAT | O_TRUNC;
  if (how[0] == 'a') flags = O_WRONLY | O_CREAT | O_APPEND;
  if (std::strchr(how, '+')) flags = (flags & ~O_ACCMODE) | O_RDWR;
  // Not blocking, so a FIFO is not waited on before it can be looked at.
  const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    if (logRefusal) DebugLog(str::Format("File: %s is not a regular file; it is not opened", path));
    errno = EINVAL;
    return nullptr;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status != -1) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  std::FILE* stream = ::fdopen(fd, how);
  if (!stream) ::close(fd);
  return stream;
}

}  // namespace QM50
