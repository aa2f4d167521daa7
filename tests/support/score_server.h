#pragma once

// A high-score server on 127.0.0.1 for the tests: it reads each form POST, keeps its fields
// (percent-decoded) and answers by the form's "action" with the canned reply set for it: an XML
// text, an error status, a reply that never comes (until the client gives up), or an oversized
// one. Documents sent enciphered can be read back with Decipher.

#include <poll.h>
#include <sys/socket.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/base/str.h"
#include "core/file/cipher.h"
#include "support/loopback_server.h"

class ScoreServer : public LoopbackServer {
 public:
  enum class Kind { kText, kStatus500, kSlow, kHuge };
  struct Reply {
    Kind kind = Kind::kText;
    std::string body;
  };
  using Fields = std::map<std::string, std::string>;

  ScoreServer() { Start(); }
  ~ScoreServer() override { Stop(); }

  std::string Url() const { return "http://127.0.0.1:" + std::to_string(Port()) + "/go/hiscore"; }

  void Set(const std::string& action, Reply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[action] = std::move(reply);
  }
  void SetText(const std::string& action, const std::string& xml) { Set(action, {Kind::kText, xml}); }

  std::vector<Fields> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  Fields LastRequest() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.empty() ? Fields() : requests_.back();
  }

  // The plain text of a document the service sent (Base64, enciphered with the key text).
  static std::string Decipher(const std::string& key, const std::string& base64) {
    QM50::TCipher cipher{QM50::str(key.c_str())};
    const QM50::str plain = cipher.DecryptString(QM50::str(base64.c_str()));
    return plain.c_str();
  }

  static std::string Decode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '%' && i + 2 < s.size()) {
        out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else if (s[i] == '+') {
        out += ' ';
      } else {
        out += s[i];
      }
    }
    return out;
  }

 private:
  static Fields ParseForm(const std::string& body) {
    Fields fields;
    size_t start = 0;
    while (start <= body.size()) {
      size_t end = body.find('&', start);
      if (end == std::string::npos) end = body.size();
      const std::string pair = body.substr(start, end - start);
      const size_t eq = pair.find('=');
      if (!pair.empty()) fields[pair.substr(0, eq)] = eq == std::string::npos ? "" : Decode(pair.substr(eq + 1));
      start = end + 1;
    }
    return fields;
  }

  void Serve(int fd) override {
    std::string head, body;
    if (!ReadRequest(fd, &head, &body)) return;
    Fields fields = ParseForm(body);
    Reply reply;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(fields);
      auto it = replies_.find(fields["action"]);
      if (it != replies_.end()) reply = it->second;
    }
    switch (reply.kind) {
      case Kind::kText:
        SendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/xml\r\nContent-Length: " +
                        std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body);
        break;
      case Kind::kStatus500: {
        const std::string page = "<html>server error</html>";
        SendAll(fd, "HTTP/1.1 500 Error\r\nConnection: close\r\nContent-Length: " + std::to_string(page.size()) +
                        "\r\n\r\n" + page);
        break;
      }
      case Kind::kSlow:
        // Holds the connection until the client gives up or the server stops.
        while (!stop_) {
          pollfd p{fd, POLLIN, 0};
          char buf[256];
          if (poll(&p, 1, 20) > 0 && recv(fd, buf, sizeof buf, 0) <= 0) return;
        }
        break;
      case Kind::kHuge: {
        if (!SendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 104857600\r\n\r\n<hiscore>")) return;
        const std::string chunk(1 << 16, 'x');
        for (int i = 0; i < 1600 && !stop_; ++i)
          if (!SendAll(fd, chunk)) return;
        break;
      }
    }
  }

  std::mutex mutex_;
  std::map<std::string, Reply> replies_;
  std::vector<Fields> requests_;
};
