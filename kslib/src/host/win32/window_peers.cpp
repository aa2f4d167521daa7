#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

#include "host/win32/window_internal.h"

namespace host {
namespace window_internal {
namespace {

// Connections of other processes kept at once: a later one replaces the oldest.
constexpr size_t kMaxPeers = 8;

}  // namespace

// The name other processes of the same user find a window by; another user's copy has a name of
// its own.
std::string SocketName(const char* className) {
  return "ks-window:" + std::to_string(geteuid()) + ":" + className;
}

// Whether the process at the other end of a local connection runs as this process's user.
bool PeerIsSameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

sockaddr_un AbstractAddress(const std::string& name, socklen_t* len) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const size_t n = std::min(name.size(), sizeof(a.sun_path) - 1);
  std::memcpy(a.sun_path + 1, name.data(), n);
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  return a;
}

HWND FirstLocalWindowOfClass(const std::string& cls) {
  for (auto& w : S().windows)
    if (!w->remote && w->className == cls) return w.get();
  return nullptr;
}

// Requests from other processes: 'F' brings the window to the front, 'S' shows it normally.
void PollPeers() {
  for (auto& w : S().windows) {
    if (w->remote || w->listenFd < 0) continue;
    for (;;) {
      const int fd = accept4(w->listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) break;
      // Only a copy of the same user may bring the window to the front.
      if (!PeerIsSameUser(fd)) {
        close(fd);
        continue;
      }
      if (S().peers.size() >= kMaxPeers) {
        close(S().peers.front());
        S().peers.erase(S().peers.begin());
      }
      S().peers.push_back(fd);
    }
  }
  for (size_t i = 0; i < S().peers.size();) {
    char buf[16];
    const ssize_t n = read(S().peers[i], buf, sizeof buf);
    if (n > 0) {
      for (ssize_t k = 0; k < n; ++k) {
        HWND target = nullptr;
        for (auto& w : S().windows)
          if (!w->remote && w->listenFd >= 0) {
            target = w.get();
            break;
          }
        if (!target) break;
        if (buf[k] == 'F') SetForegroundWindow(target);
        if (buf[k] == 'S') ShowWindow(target, SW_SHOWNORMAL);
      }
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      close(S().peers[i]);
      S().peers.erase(S().peers.begin() + static_cast<long>(i));
      continue;
    }
    ++i;
  }
}

void SendToPeer(HWND remote, char what) {
  if (remote->remoteFd < 0) return;
  const ssize_t n = write(remote->remoteFd, &what, 1);
  (void)n;
}

}  // namespace window_internal

}  // namespace host
