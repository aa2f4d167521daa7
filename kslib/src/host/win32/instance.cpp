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

namespace {

sockaddr_un LockAddress(const char* name, socklen_t* len) {
  const std::string full = "ks-instance:" + std::to_string(geteuid()) + ":" + name;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const size_t n = std::min(full.size(), sizeof(a.sun_path) - 1);
  std::memcpy(a.sun_path + 1, full.data(), n);
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  return a;
}

// Who holds the bound name: the kernel names the listening process's user. Not blocking: a
// holder whose queue is full (or that does not listen) counts as some other process.
InstanceLockHolder AskHolder(const sockaddr_un& a, socklen_t len) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return InstanceLockHolder::kOtherProcess;
  InstanceLockHolder holder = InstanceLockHolder::kOtherProcess;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&a), len) == 0) {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid())
      holder = InstanceLockHolder::kSameUser;
  }
  close(fd);
  return holder;
}

}  // namespace

InstanceLock* CreateInstanceLock(const char* name, InstanceLockHolder* holder) {
  if (holder) *holder = InstanceLockHolder::kNone;
  if (!name || !*name) return nullptr;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  socklen_t len = 0;
  const sockaddr_un a = LockAddress(name, &len);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&a), len) != 0) {
    const int err = errno;
    close(fd);
    if (err == EADDRINUSE) {
      if (holder) *holder = AskHolder(a, len);
    } else {
      std::fprintf(stderr, "host instance lock: %s\n", std::strerror(err));
    }
    return nullptr;
  }
  // A small queue that is never accepted from: each question is answered by the kernel alone.
  listen(fd, 1);
  return new InstanceLock{fd};
}

void CloseInstanceLock(InstanceLock* lock) {
  if (!lock) return;
  close(lock->fd);
  delete lock;
}

}  // namespace host
