#include "host/win32/instance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace host {

struct InstanceLock {
  int fd = -1;
};

InstanceLock* CreateInstanceLock(const char* name, bool* alreadyExists) {
  if (alreadyExists) *alreadyExists = false;
  if (!name || !*name) return nullptr;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  const std::string full = std::string("ks-instance:") + name;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const size_t n = std::min(full.size(), sizeof(a.sun_path) - 1);
  std::memcpy(a.sun_path + 1, full.data(), n);
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0) {
    const int err = errno;
    close(fd);
    if (err == EADDRINUSE) {
      if (alreadyExists) *alreadyExists = true;
    } else {
      std::fprintf(stderr, "host instance lock: %s\n", std::strerror(err));
    }
    return nullptr;
  }
  return new InstanceLock{fd};
}

void CloseInstanceLock(InstanceLock* lock) {
  if (!lock) return;
  close(lock->fd);
  delete lock;
}

}  // namespace host
