/*
 * An acceptor thread gives each connection a worker thread, which reads one request, records it,
 * answers and closes. Requests and the settings reply are shared with the test thread under a
 * mutex; the stop and hold flags are atomic. Waits for input poll in 20 ms slices, so the
 * destructor can stop and join the threads while clients are still connected.
 */
#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the metrics exchange: it records every request and
// answers "/servlet/postSettings" with the settings text given, "/servlet/exitStats" with "ok"
// (or holds the connection while Hold is on), anything else with 404.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TestMetricsServer {
 public:
  struct Request {
    std::string method, target, body;
  };

  TestMetricsServer() {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays zero, so the system picks a free one; getsockname below reads it back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    listen(listen_, 16);
    // Started last, once the socket listens and port_ is known.
    acceptor_ = std::thread([this] { AcceptLoop(); });
  }
  // The acceptor is joined before the workers because it alone adds to workers_; the loop over
  // them needs a vector that no longer changes.
  ~TestMetricsServer() {
    stop_ = true;
    acceptor_.join();
    for (auto& t : workers_) t.join();
    close(listen_);
  }
  // "127.0.0.1:port", the value of the setting "site".
  std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
  void SetSettingsReply(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    settingsReply_ = text;
  }
  void Hold(bool on) { hold_ = on; }
  std::vector<Request> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  // True also on hang-up or error, which the following accept or recv then reports; false means
  // the server is stopping.
  bool WaitReadable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }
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
  static void SendAll(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
      // Without MSG_NOSIGNAL, a client that has closed its end could kill the test process with
      // SIGPIPE.
      const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }
  void Serve(int fd) {
    std::string in;
    char buf[4096];
    size_t headEnd;
    while ((headEnd = in.find("\r\n\r\n")) == std::string::npos) {
      if (!WaitReadable(fd)) return;
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, static_cast<size_t>(n));
    }
    const std::string head = in.substr(0, headEnd);
    std::string body = in.substr(headEnd + 4);
    const size_t cl = head.find("Content-Length: ");
    // The name is matched in this exact case, and 16 is the length of "Content-Length: ". Without
    // the header nothing more is read.
    const size_t want = cl == std::string::npos ? 0 : std::stoul(head.substr(cl + 16));
    while (body.size() < want) {
      if (!WaitReadable(fd)) return;
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      body.append(buf, static_cast<size_t>(n));
    }
    Request r;
    r.method = head.substr(0, head.find(' '));
    r.target = head.substr(head.find(' ') + 1, head.find(" HTTP/") - head.find(' ') - 1);
    r.body = body;
    std::string reply;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before any answer, so a test can see a request that is being held.
      requests_.push_back(r);
      reply = settingsReply_;
    }
    const std::string path = r.target.substr(0, r.target.find('?'));
    if (path == "/servlet/exitStats" && hold_) {
      // Input is dropped until the client closes or the server stops, and no reply is sent.
      // Hold(false) does not release a connection already waiting here.
      while (!stop_) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) > 0 && recv(fd, buf, sizeof buf, 0) <= 0) return;
      }
      return;
    }
    int status = 200;
    if (path == "/servlet/exitStats")
      reply = "ok";
    else if (path != "/servlet/postSettings")
      status = 404, reply = "not found";
    SendAll(fd, "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
                    "\r\nConnection: close\r\nContent-Length: " + std::to_string(reply.size()) + "\r\n\r\n" + reply);
  }

  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> hold_{false};
  std::thread acceptor_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::vector<Request> requests_;
  std::string settingsReply_ = "<postsettings/>";
};
