/*
 * Runs TSimpleHttp against a real HTTP server on loopback sockets inside the test process. A test
 * describes a request with Init and the parameter calls, begins it with Start, then polls with
 * WaitDone until the state leaves 0: 1 is a complete reply, 2 an idle client or a failed request,
 * 3 a reply that could not be saved. TestServer picks its answer by path and records what it
 * received, so a test can compare both ends. The fixture supplies a temporary folder, a log and a
 * server; file roots, log and transfer limits are process-wide, so TearDown resets them. The
 * certificate test runs openssl in a child process as its server.
 */
#include "support/loopback_server.h"
#include "support/setup_skip.h"
#include "support/temp_folder.h"
#include "support/waits.h"
#include "core/net/simplehttp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/debuglog.h"
#include "core/file/fileindex.h"

using QM50::str;
using QM50::TSimpleHttp;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Builds a body whose letters depend on their position: i = 0, 1, 2 give a, h, o. The i / 251 term
// moves the pattern on by one letter every 251 characters (i = 251 gives q, not p), so it does not
// simply repeat every 26 and a lost or misplaced piece shows up in a comparison.
std::string DataBody(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

// A small HTTP/1.1 server on 127.0.0.1, one thread per connection, answering by path:
//   /ok "hello"; /empty no body; /error 500 with a page; /data 100000 bytes; /echo the
//   request body (POST) or target (GET); /cut announces 1000 bytes and sends 10; /big
//   announces 100 MB and streams until the client goes; /slow never answers.
class TestServer : public LoopbackServer {
 public:
  TestServer() { Start(); }
  // Stop has to run here, not first in the base destructor: by then the Serve override and the
  // mutex, counters and request list it uses would already be gone.
  ~TestServer() override { Stop(); }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(Port()) + path; }

  struct Request {
    std::string head;  // request line and headers
    std::string body;
  };
  // Returns a copy taken under the lock, since connection threads may append while the test reads.
  std::vector<Request> Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }
  int ClosedSlowConnections() const { return slowClosed_.load(); }
  int TlsHellos() const { return tlsHellos_.load(); }

 private:
  // A non-empty length replaces the true body size in Content-Length, which lets a path announce
  // more than it sends: "/cut" declares 1000 bytes and supplies 10.
  static std::string Reply(int status, const std::string& body, const std::string& length = "") {
    return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
           "\r\nConnection: close\r\nContent-Length: " + (length.empty() ? std::to_string(body.size()) : length) +
           "\r\n\r\n" + body;
  }
  void Serve(int fd) override {
    char buf[4096];
    // A TLS handshake (first byte 0x16) is counted and the connection closed.
    if (!WaitReadable(fd)) return;
    // MSG_PEEK leaves the byte in the socket, so ReadRequest below still sees the whole request
    // line. The count is raised before the connection closes, so a client that has seen its
    // handshake fail finds it already counted.
    if (recv(fd, buf, 1, MSG_PEEK) == 1 && buf[0] == 0x16) {
      ++tlsHellos_;
      return;
    }
    Request req;
    if (!ReadRequest(fd, &req.head, &req.body)) return;
    {
      // The request is stored before any reply goes out, so a test whose client has finished will
      // find it in Requests().
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(req);
    }
    const std::string target = Target(req.head);
    const std::string path = target.substr(0, target.find('?'));
    if (path == "/ok") {
      SendAll(fd, Reply(200, "hello"));
    } else if (path == "/empty") {
      SendAll(fd, Reply(200, ""));
    } else if (path == "/error") {
      SendAll(fd, Reply(500, "<html>server error page</html>"));
    } else if (path == "/data") {
      SendAll(fd, Reply(200, DataBody(100000)));
    } else if (path == "/echo") {
      SendAll(fd, Reply(200, req.head.rfind("POST", 0) == 0 ? req.body : target));
    } else if (path == "/cut") {
      SendAll(fd, Reply(200, "0123456789", "1000"));
    } else if (path == "/big") {
      if (!SendAll(fd, Reply(200, "", "104857600"))) return;
      const std::string chunk(1 << 16, 'x');
      // 1600 chunks of 65536 bytes are exactly the announced 104857600. A client that stops
      // reading early makes SendAll fail, which ends the loop.
      for (int i = 0; i < 1600 && !stop_; ++i) {
        if (!SendAll(fd, chunk)) return;
      }
    } else if (path == "/slow") {
      // Hold the connection until the client gives up (or the server stops).
      while (!stop_) {
        // The 20 ms poll lets the loop look at stop_ regularly. Bytes that arrive are discarded;
        // only a receive result of 0 or less, meaning the client has closed or broken the
        // connection, counts as a closed slow connection.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
          if (recv(fd, buf, sizeof buf, 0) <= 0) {
            ++slowClosed_;
            return;
          }
        }
      }
    } else {
      SendAll(fd, Reply(404, "not found"));
    }
  }

  std::atomic<int> slowClosed_{0};
  std::atomic<int> tlsHellos_{0};
  std::mutex mutex_;
  std::vector<Request> requests_;
};

// Polls like a frame loop until the request is no longer running.
int WaitDone(const TSimpleHttp& http) {
  // If the wait gives up while the request still runs, the state returned is 0, which fails the
  // caller's comparison with 1, 2 or 3.
  waits::WaitUntil([&] { return http.GetState() != 0; }, 0, 300, 1);
  return http.GetState();
}

// Binds to port 0 so that the system picks an unused port, reads the number back and closes the
// socket without listening. Callers use the port either as an address where nothing answers or for
// a server they start themselves.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Members are destroyed in reverse order: the server goes first and the temporary folder last,
// after TearDown has closed the log inside it.
class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test works with paths built
    // on an empty root.
    ASSERT_FALSE(tempFolder_.path().empty());
    root_ = tempFolder_.path();
    std::filesystem::create_directories(root_ + "/user");
    QM50::SetFileRoots(str((root_ + "/user/").c_str()), str(), str());
    QM50::OpenLog((root_ + "/log").c_str());
  }
  void TearDown() override {
    // The limits are static and would otherwise carry over into the next test; SizeCapAndTimeOut
    // changes both.
    TSimpleHttp::SetLimits(0, 0);
    QM50::OpenLog(nullptr);
    QM50::SetFileRoots(str(), str(), str());
  }
  std::string Log() const { return ReadAll(root_ + "/log/logfile.txt"); }

  TempFolder tempFolder_{"ks_http_"};
  std::string root_;
  TestServer server_;
};

}  // namespace

// The servers' form: 24 characters escaped, UTF-8 and the other marks kept; control characters
// escaped as well, so no value can break a request line.
TEST(HttpEncode, TheTwentyFourCharactersAndControlCharactersAreEscaped) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The 24 escaped marks are the space, &, + and = of the early rows and the twenty in the
  // punctuation row. The row with CR LF shows a line break turning into %0D%0A, and the last row
  // covers both ends of the control range.
  const Case cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"x y&z", "x%20y%26z"},
      {"a+b=c", "a%2Bb%3Dc"},
      {"\xC3\xA9", "\xC3\xA9"},  // e acute: its two UTF-8 bytes as they are
      {"line\r\nHost: x", "line%0D%0AHost%3A%20x"},
      {"!'()*", "!'()*"},
      {"\"#$%,/:;<>?@[\\]^`{|}", "%22%23%24%25%2C%2F%3A%3B%3C%3E%3F%40%5B%5C%5D%5E%60%7B%7C%7D"},
      {"\x7F\x01", "%7F%01"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TSimpleHttp::UrlEncode(c.in), str(c.out)) << c.in;
  }
}

// Whether the transfer library is mapped into this process.
bool TransferLibraryMapped() { return ReadAll("/proc/self/maps").find("libcurl") != std::string::npos; }

// The transfer library is opened by the first request, not before (nor by an idle client).
TEST_F(HttpTest, IdleClientAndInMemoryReplies) {
  TSimpleHttp http;
  EXPECT_EQ(http.GetState(), 2);
  EXPECT_EQ(http.GetResponse(), nullptr);
  // This holds only if nothing earlier in the process has opened the library. The encoding test
  // above starts no request, and this is the first fixture test in the file; a test placed before
  // it that calls Start could break the check.
  EXPECT_FALSE(TransferLibraryMapped());

  struct Case {
    const char* path;
    std::string body;
  };
  // One client serves all three requests, so each Init must also drop the previous reply. "/empty"
  // separates an empty reply, a non-null pointer to "", from no reply at all, which is null.
  const Case cases[] = {{"/ok", "hello"}, {"/empty", ""}, {"/data", DataBody(100000)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    http.Init(server_.Url(c.path).c_str(), false);
    http.Start(1);
    ASSERT_EQ(WaitDone(http), 1);
    ASSERT_NE(http.GetResponse(), nullptr);
    EXPECT_EQ(std::string(http.GetResponse()), c.body);
    EXPECT_TRUE(TransferLibraryMapped());
  }
}

TEST_F(HttpTest, ParametersAndFormPost) {
  TSimpleHttp http;
  // With true the parameters travel as the request body, which "/echo" sends back; with false they
  // are appended to the address after a question mark, and "/echo" returns the target instead.
  http.Init(server_.Url("/echo").c_str(), true);
  http.AddParam("a", "x y&z");
  http.AddIntParam("n", -5);
  http.AddParam("u", "\xC3\xA9\r\n");
  http.Start(1);
  ASSERT_EQ(WaitDone(http), 1);
  EXPECT_STREQ(http.GetResponse(), "a=x%20y%26z&n=-5&u=\xC3\xA9%0D%0A");  // UTF-8 as it is

  http.Init(server_.Url("/echo").c_str(), false);
  http.AddParam("a", "x y&z");
  // Sent unescaped, this value would end the request line and add a header of its own. The second
  // Init also clears the earlier parameters: n and u are absent from the target expected below.
  http.AddParam("b", "1\r\nX-Injected: 1");
  http.Start(1);
  ASSERT_EQ(WaitDone(http), 1);
  EXPECT_STREQ(http.GetResponse(), "/echo?a=x%20y%26z&b=1%0D%0AX-Injected%3A%201");

  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string& post = requests[0].head;
  EXPECT_EQ(post.rfind("POST /echo HTTP/1.1\r\n", 0), 0u) << post;
  EXPECT_NE(post.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
  EXPECT_NE(post.find("User-Agent: kslib\r\n"), std::string::npos);
  EXPECT_NE(post.find("Pragma: no-cache\r\n"), std::string::npos);
  // The first mention of the name must be the escaped one in the request line. Had the line break
  // gone out raw, the name would be followed by a plain colon and the two positions would differ.
  EXPECT_EQ(requests[1].head.find("X-Injected"), requests[1].head.find("X-Injected%3A"));
}

TEST_F(HttpTest, FailuresAreLoggedAndReportedAsState2) {
  struct Case {
    std::string url;
    bool post;
    const char* logged;
  };
  // "/cut" and "/big" both answer with status 200, so their failures come from the body: 10 bytes
  // of an announced 1000, and 104857600 announced against a cap of 16777216. The FreePort
  // addresses have no listener, and the last two rows fail on the address itself.
  const Case cases[] = {
      {server_.Url("/error"), false, "failed with status 500"},
      {server_.Url("/error"), true, "failed with status 500"},
      {server_.Url("/missing"), false, "failed with status 404"},
      {server_.Url("/cut"), false, "/cut failed"},
      {server_.Url("/big"), false, "exceeds 16777216 bytes"},
      {"http://127.0.0.1:" + std::to_string(FreePort()) + "/ok", false, "error 12029"},
      {"http://127.0.0.1:" + std::to_string(FreePort()) + "/ok", true, "error 12029"},
      {"ftp://127.0.0.1/ok", false, "error 12006"},
      {"not a url", true, "the address cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    TSimpleHttp http;
    http.Init(c.url.c_str(), c.post);
    http.Start(1);
    EXPECT_EQ(WaitDone(http), 2);
    // The server's error page is not handed to the caller as a reply; its status appears in the
    // log only.
    EXPECT_EQ(http.GetResponse(), nullptr);
    EXPECT_NE(Log().find(c.logged), std::string::npos) << Log();
  }
}

TEST_F(HttpTest, ReplyToAFileIsWrittenOnlyWhenComplete) {
  const std::string saved = root_ + "/user/reply.xml";
  TSimpleHttp http;
  // The third argument sends the reply to a file. The "user:" prefix resolves to the user folder
  // set as a root in SetUp, so the result is read back from there.
  http.Init(server_.Url("/data").c_str(), false, "user:reply.xml");
  http.Start(1);
  ASSERT_EQ(WaitDone(http), 1);
  // A successful reply saved to a file is not available in memory as well, so null here goes
  // together with state 1.
  EXPECT_EQ(http.GetResponse(), nullptr);
  EXPECT_EQ(ReadAll(saved), DataBody(100000));

  // An error page or a broken reply leaves the earlier file as it was.
  for (const char* path : {"/error", "/cut"}) {
    http.Init(server_.Url(path).c_str(), false, "user:reply.xml");
    http.Start(1);
    EXPECT_EQ(WaitDone(http), 2) << path;
    EXPECT_EQ(ReadAll(saved), DataBody(100000)) << path;
  }

  // The temporary stream closes at the end of this statement, leaving an ordinary file named
  // afile. A path that treats it as a folder cannot be created, so the download succeeds but the
  // saving fails, giving 3 and not 2.
  std::ofstream(root_ + "/user/afile") << "x";
  http.Init(server_.Url("/ok").c_str(), false, "user:afile/reply.xml");
  http.Start(1);
  EXPECT_EQ(WaitDone(http), 3);
  EXPECT_EQ(http.GetResponse(), nullptr);
}

TEST_F(HttpTest, SizeCapAndTimeOut) {
  TSimpleHttp::SetLimits(50000, 0);
  TSimpleHttp http;
  http.Init(server_.Url("/data").c_str(), false);
  http.Start(1);
  EXPECT_EQ(WaitDone(http), 2);
  EXPECT_NE(Log().find("exceeds 50000 bytes"), std::string::npos);

  // A zero in the first place lifts the 50000 byte cap set above, leaving the 200 ms time limit as
  // the only thing under test. "/slow" accepts the request and sends nothing back.
  TSimpleHttp::SetLimits(0, 200);
  http.Init(server_.Url("/slow").c_str(), true);
  http.Start(1);
  EXPECT_EQ(WaitDone(http), 2);
  EXPECT_NE(Log().find("/slow timed out after 200 ms"), std::string::npos);
}

TEST_F(HttpTest, AbandonedRequestsStopAndFreeTheirThreads) {
  // Waits until the server has recorded n requests, so that a client is abandoned only after its
  // request has arrived; otherwise there might be no open connection for the server to see
  // closing. Returning the actual count lets the assertions catch extra requests too.
  auto waitRequests = [this](size_t n) {
    waits::WaitUntil([&] { return server_.Requests().size() >= n; }, 0, 300, 1);
    return server_.Requests().size();
  };
  {
    TSimpleHttp http;
    http.Init(server_.Url("/slow").c_str(), false);
    http.Start(1);
    ASSERT_EQ(waitRequests(1), 1u);
    EXPECT_EQ(http.GetState(), 0);
    // A new request abandons the running one; the old connection is closed.
    http.Init(server_.Url("/ok").c_str(), false);
    http.Start(1);
    EXPECT_EQ(WaitDone(http), 1);
    EXPECT_STREQ(http.GetResponse(), "hello");
    // Destroying a client with a running request stops it as well.
    TSimpleHttp other;
    other.Init(server_.Url("/slow").c_str(), true);
    other.Start(1);
    // The third request: "/slow" and "/ok" from the first client came before it.
    ASSERT_EQ(waitRequests(3), 3u);
    EXPECT_EQ(other.GetState(), 0);
  }
  // The server threads notice a closed connection on their own time, so the count is awaited. The
  // exact comparison that follows also rules out a third slow connection.
  waits::WaitUntil([&] { return server_.ClosedSlowConnections() >= 2; }, 0, 300, 1);
  EXPECT_EQ(server_.ClosedSlowConnections(), 2);
}

TEST_F(HttpTest, SecureAddressesNeverGoOutInTheClear) {
  // "https:" in any letter case against a plain server: the TLS handshake fails and the
  // server never receives a request.
  const std::string base = "127.0.0.1:" + std::to_string(server_.Port()) + "/ok";
  for (const char* scheme : {"https://", "HTTPS://", "Https://"}) {
    for (bool post : {false, true}) {
      SCOPED_TRACE(std::string(scheme) + (post ? " POST" : " GET"));
      TSimpleHttp http;
      http.Init((scheme + base).c_str(), post);
      http.Start(1);
      EXPECT_EQ(WaitDone(http), 2);
    }
  }
  EXPECT_TRUE(server_.Requests().empty());
  // Three spellings times two methods make six handshakes, so each request tries TLS exactly once
  // and is not repeated.
  EXPECT_EQ(server_.TlsHellos(), 6);
}

TEST_F(HttpTest, SelfSignedCertificateIsRefused) {
  if (system("command -v openssl >/dev/null 2>&1") != 0) SKIP_OR_FAIL_UNDER_CI("openssl is not installed");
  const std::string key = root_ + "/key.pem";
  const std::string cert = root_ + "/cert.pem";
  const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                           "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " + key +
                           " -out " + cert + " >/dev/null 2>&1";
  ASSERT_EQ(system(make.c_str()), 0);
  const int port = FreePort();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const std::string accept = "127.0.0.1:" + std::to_string(port);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    execlp("openssl", "openssl", "s_server", "-accept", accept.c_str(), "-cert", cert.c_str(), "-key",
           key.c_str(), "-www", "-quiet", static_cast<char*>(nullptr));
    // Reached only if execlp fails. _exit ends the child without running exit handlers or flushing
    // output buffers copied from the test process.
    _exit(127);
  }
  // Wait until the server accepts connections.
  const bool up = waits::WaitUntil(
      [port] {
        // A completed connect is enough to show that the server is listening; each attempt uses a
        // fresh socket and closes it.
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool accepted = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        return accepted;
      },
      pid);
  if (up) {
    for (bool post : {false, true}) {
      TSimpleHttp http;
      http.Init(("https://127.0.0.1:" + std::to_string(port) + "/").c_str(), post);
      http.Start(1);
      EXPECT_EQ(WaitDone(http), 2) << (post ? "POST" : "GET");
    }
    // A different number from the 12029 logged when nobody listens, so this shows that the server
    // was reached and the certificate was the obstacle.
    EXPECT_NE(Log().find("error 12045"), std::string::npos) << Log();
  }
  // The child is stopped and reaped before the final assertion, because a failing ASSERT returns
  // from the test at once and would leave the process behind. For the same reason the checks above
  // sit inside an if.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  ASSERT_TRUE(up) << "the TLS test server did not start";
}
