#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for the metrics exchange: it records every request and
// answers "/servlet/postSettings" with the settings text given, "/servlet/exitStats" with "ok"
// (or holds the connection while Hold is on), anything else with 404.

#include <mutex>
#include <string>
#include <vector>

#include "support/loopback_server.h"

class TestMetricsServer : public LoopbackServer {
 public:
  struct Request {
    std::string method, target, body;
  };

  TestMetricsServer() { Start(); }
  ~TestMetricsServer() override { Stop(); }
  // "127.0.0.1:port", the value of the setting "site".
  std::string Host() const { return "127.0.0.1:" + std::to_string(Port()); }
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
  void Serve(int fd) override {
    char buf[4096];
    std::string head, body;
    if (!ReadRequest(fd, &head, &body)) return;
    Request r;
    r.method = head.substr(0, head.find(' '));
    r.target = Target(head);
    r.body = body;
    std::string reply;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(r);
      reply = settingsReply_;
    }
    const std::string path = r.target.substr(0, r.target.find('?'));
    if (path == "/servlet/exitStats" && hold_) {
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

  std::atomic<bool> hold_{false};
  std::mutex mutex_;
  std::vector<Request> requests_;
  std::string settingsReply_ = "<postsettings/>";
};
