#pragma once

// The common part of the tests' small HTTP/1.1 servers: a listening socket on 127.0.0.1 with a
// free port, one thread per connection, and helpers to read a request and send a reply. A
// derived server answers in Serve and calls Stop in its own destructor, before its members go.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

class LoopbackServer {
 public:
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  virtual ~LoopbackServer() { Stop(); }

  int Port() const { return port_; }

 protected:
  LoopbackServer() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(listen_, 16);
  }

  // Starts accepting; called by the derived constructor once Serve can run.
  void Start() {
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }

  // Ends every connection thread and closes the socket; safe to call twice.
  void Stop() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& t : workers_)
      if (t.joinable()) t.join();
    workers_.clear();
    if (listen_ >= 0) close(listen_);
    listen_ = -1;
  }

  virtual void Serve(int fd) = 0;

  bool WaitReadable(int fd) const {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }

  static bool SendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
      const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<size_t>(n);
    }
    return true;
  }

  // Reads the request line with its headers and a body of the announced length.
  bool ReadRequest(int fd, std::string* head, std::string* body) const {
    std::string in;
    char buf[4096];
    size_t headEnd;
    while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
      if (!WaitReadable(fd)) return false;
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      in.append(buf, static_cast<size_t>(n));
    }
    *head = in.substr(0, headEnd);
    *body = in.substr(headEnd + 4);
    const size_t cl = head->find("Content-Length: ");
    const size_t want = cl == std::string::npos ? 0 : std::stoul(head->substr(cl + 16));
    while (body->size() < want) {
      if (!WaitReadable(fd)) return false;
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      body->append(buf, static_cast<size_t>(n));
    }
    return true;
  }

  // The request target of a request line: "GET /a?b HTTP/1.1" gives "/a?b".
  static std::string Target(const std::string& head) {
    const size_t space = head.find(' ');
    return head.substr(space + 1, head.find(" HTTP/") - space - 1);
  }

  std::atomic<bool> stop_{false};

 private:
  void AcceptLoop() {
    while (WaitReadable(listen_)) {
      const int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) continue;
      workers_.emplace_back([this, fd] {
        Serve(fd);
        close(fd);
      });
    }
  }

  int listen_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> workers_;
};
