#pragma once

// The link to the web-portal host page. The page and the game exchange window messages: a
// message number and its two 32-bit parameters. Here they travel as small datagrams over a
// local socket whose abstract name is "qm50.portal." plus the peer's name (the host page
// listens there; the game binds the same name with ".game" appended). The game's socket is
// connected to the page's, so the kernel delivers to it only what the page sends.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace host {

struct PortalMessage {
  uint32_t message = 0;
  uint32_t wParam = 0;
  uint32_t lParam = 0;
};

class PortalTransport {
 public:
  virtual ~PortalTransport() = default;
  // Sends to the peer; false when it cannot (no peer, peer gone, queue full).
  virtual bool Post(const PortalMessage& message) = 0;
  // The next message from the peer, without waiting; false when none is there.
  virtual bool Receive(PortalMessage* message) = 0;
};

// The game's end: binds "qm50.portal.<peer>.game" and connects to "qm50.portal.<peer>". Null
// (with the reason in the log) when the name is empty or too long, or no peer listens.
std::unique_ptr<PortalTransport> ConnectPortal(const std::string& peer);
// The host page's end, for tests and tools: binds "qm50.portal.<name>" and sends to the game's
// socket of that name. Null when the name is taken.
std::unique_ptr<PortalTransport> ListenPortal(const std::string& name);

// Two ends joined in memory: what one posts, the other receives (first: game, second: peer).
std::pair<std::unique_ptr<PortalTransport>, std::unique_ptr<PortalTransport>> MakePortalPair();

}  // namespace host
