/*
 * Carries portal messages as 12-byte datagrams between two abstract local sockets, or through two
 * queues in memory. The game's end connects to the page's address, so the page must be bound
 * first; the page's end only remembers the game's address and names it on each send. MakeAddress
 * builds the addresses for both, and Encode and Decode fix the byte layout both ends share. No
 * call on a transport waits: Post and Receive report false instead.
 */
#include "host/portal/portaltransport.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <deque>

namespace host {

namespace {

constexpr const char* kPrefix = "qm50.portal.";

// Fills address and its exact length. In an abstract name each byte within the length counts,
// trailing zeros too, so passing the size of the whole struct would name a different socket. Both
// ends must therefore compute the length the same way.
bool MakeAddress(const std::string& name, sockaddr_un* address, socklen_t* length) {
  const std::string full = std::string(kPrefix) + name;
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  // The zero byte, the 12-character prefix and the name must fit in sun_path. With Linux's 108
  // bytes that leaves 95 for the name, so 90 for a portal name that also gets ".game".
  if (name.empty() || full.size() + 1 > sizeof address->sun_path) return false;
  // Abstract name: a leading zero byte, no file on disk.
  std::memcpy(address->sun_path + 1, full.data(), full.size());
  *length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + full.size());
  return true;
}

// Writes each word low byte first, whatever the machine's own byte order: 0x0102 becomes 02 01 00
// 00. Decode must mirror any change made here.
void Encode(const PortalMessage& m, unsigned char out[12]) {
  const uint32_t words[3] = {m.message, m.wParam, m.lParam};
  for (int w = 0; w < 3; ++w)
    for (int b = 0; b < 4; ++b) out[w * 4 + b] = static_cast<unsigned char>(words[w] >> (8 * b));
}

PortalMessage Decode(const unsigned char in[12]) {
  uint32_t words[3] = {0, 0, 0};
  for (int w = 0; w < 3; ++w)
    for (int b = 0; b < 4; ++b) words[w] |= static_cast<uint32_t>(in[w * 4 + b]) << (8 * b);
  return PortalMessage{words[0], words[1], words[2]};
}

// Takes ownership of a bound and connected socket and closes it on destruction.
class SocketTransport : public PortalTransport {
 public:
  explicit SocketTransport(int fd) : mFd(fd) {}
  ~SocketTransport() override { close(mFd); }

  bool Post(const PortalMessage& message) override {
    unsigned char bytes[12];
    Encode(message, bytes);
    // MSG_DONTWAIT turns a full queue into false rather than a stall, and MSG_NOSIGNAL keeps a
    // vanished peer from raising SIGPIPE.
    return send(mFd, bytes, sizeof bytes, MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof bytes);
  }

  bool Receive(PortalMessage* message) override {
    for (;;) {
      // Larger than a message on purpose: recv cuts a datagram to the buffer, so with 12 bytes an
      // overlong one would pass the length check below.
      unsigned char bytes[16];
      const ssize_t n = recv(mFd, bytes, sizeof bytes, MSG_DONTWAIT);
      // An empty queue and a real socket error both end here, and the caller cannot tell them
      // apart.
      if (n < 0) return false;
      if (n != 12) continue;  // not one of ours: dropped
      *message = Decode(bytes);
      return true;
    }
  }

 private:
  int mFd;
};

// Binds own and connects to peer: a connected datagram socket receives only from its peer.
std::unique_ptr<PortalTransport> Open(const std::string& own, const std::string& peer) {
  sockaddr_un ownAddress{};
  sockaddr_un peerAddress{};
  socklen_t ownLength = 0;
  socklen_t peerLength = 0;
  if (!MakeAddress(own, &ownAddress, &ownLength) || !MakeAddress(peer, &peerAddress, &peerLength)) return nullptr;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  // Connecting fails when nobody has bound the peer's name. Until the transport exists the
  // descriptor belongs to this function, so it is closed here.
  if (bind(fd, reinterpret_cast<sockaddr*>(&ownAddress), ownLength) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&peerAddress), peerLength) != 0) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<SocketTransport>(fd);
}

// The page's end binds before the game's exists, so it sends by address instead.
class PageTransport : public PortalTransport {
 public:
  PageTransport(int fd, const sockaddr_un& game, socklen_t length) : mFd(fd), mGame(game), mLength(length) {}
  ~PageTransport() override { close(mFd); }
  bool Post(const PortalMessage& message) override {
    unsigned char bytes[12];
    Encode(message, bytes);
    // The address is looked up anew on each send, so posts fail while no game is bound and start
    // to work once one is, without reopening.
    return sendto(mFd, bytes, sizeof bytes, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&mGame), mLength) ==
           static_cast<ssize_t>(sizeof bytes);
  }
  bool Receive(PortalMessage* message) override {
    for (;;) {
      unsigned char bytes[16];
      const ssize_t n = recv(mFd, bytes, sizeof bytes, MSG_DONTWAIT);
      if (n < 0) return false;
      if (n != 12) continue;
      *message = Decode(bytes);
      return true;
    }
  }

 private:
  int mFd;
  sockaddr_un mGame;
  socklen_t mLength;
};

class MemoryQueue {
 public:
  std::deque<PortalMessage> messages;
};

// One end of an in-memory pair. The queues are shared, so messages already posted can still be
// read after the sending end is gone. They have no lock, so both ends belong on one thread.
class MemoryTransport : public PortalTransport {
 public:
  MemoryTransport(std::shared_ptr<MemoryQueue> in, std::shared_ptr<MemoryQueue> out) : mIn(std::move(in)), mOut(std::move(out)) {}
  bool Post(const PortalMessage& message) override {
    mOut->messages.push_back(message);
    return true;
  }
  bool Receive(PortalMessage* message) override {
    if (mIn->messages.empty()) return false;
    *message = mIn->messages.front();
    mIn->messages.pop_front();
    return true;
  }

 private:
  std::shared_ptr<MemoryQueue> mIn;
  std::shared_ptr<MemoryQueue> mOut;
};

}  // namespace

// An empty peer still makes a valid own name, ".game", but Open then rejects the empty peer name
// and returns null.
std::unique_ptr<PortalTransport> ConnectPortal(const std::string& peer) {
  return Open(peer + ".game", peer);
}

std::unique_ptr<PortalTransport> ListenPortal(const std::string& name) {
  sockaddr_un own{};
  sockaddr_un game{};
  socklen_t ownLength = 0;
  socklen_t gameLength = 0;
  if (!MakeAddress(name, &own, &ownLength) || !MakeAddress(name + ".game", &game, &gameLength)) return nullptr;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  // Binding fails while another socket holds the name, which keeps a name to one listener at a
  // time.
  if (bind(fd, reinterpret_cast<sockaddr*>(&own), ownLength) != 0) {
    close(fd);
    return nullptr;
  }
  return std::make_unique<PageTransport>(fd, game, gameLength);
}

std::pair<std::unique_ptr<PortalTransport>, std::unique_ptr<PortalTransport>> MakePortalPair() {
  auto toGame = std::make_shared<MemoryQueue>();
  auto toPeer = std::make_shared<MemoryQueue>();
  // The queues are crossed: the input of the first end is the output of the second.
  return {std::make_unique<MemoryTransport>(toGame, toPeer), std::make_unique<MemoryTransport>(toPeer, toGame)};
}

}  // namespace host
