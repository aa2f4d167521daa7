#include "host/win32/window.h"
#include "platform/platformdata.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/wait_exit.h"

extern char** environ;

namespace {

std::string GamePath() { return std::string(KS_TEST_BINARY_DIR) + "/bin/game"; }

// Starts the program with the arguments; its standard error goes to the file errors when one
// is named, and env (when given) replaces the environment.
pid_t Start(const std::vector<std::string>& args, const std::string& errors = std::string(),
            char* const* env = environ) {
  std::vector<char*> argv;
  std::string path = GamePath();
  argv.push_back(path.data());
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, KS_SOURCE_DIR);
  if (!errors.empty()) posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), env) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool Running(pid_t pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

// Waits until the program catches termination requests (it has reached its main loop's set-up):
// the caught-signals mask of /proc/<pid>/status holds SIGTERM. A loaded machine may take
// seconds to get there.
bool WaitForTerminationHandler(pid_t pid) {
  const std::string status = "/proc/" + std::to_string(pid) + "/status";
  for (int i = 0; i < 3000 && Running(pid); ++i) {
    std::ifstream in(status);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("SigCgt:", 0) != 0) continue;
      const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
      if (caught & (1ull << (SIGTERM - 1))) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Waits until the game's window can be found by its class name from this process.
bool WaitForWindow(pid_t pid) {
  char real[PATH_MAX];
  if (!realpath(GamePath().c_str(), real)) return false;
  const QM50::str cls = QM50::MakeInstanceKey(real) + "_WNDCLASS";
  for (int i = 0; i < 6000 && Running(pid); ++i) {
    if (host::FindWindow(cls.c_str())) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The log of the runs of this test: the one logfile.txt under its per-user data folder.
std::string LogText() {
  namespace fs = std::filesystem;
  const char* data = std::getenv("XDG_DATA_HOME");
  std::error_code ec;
  if (data)
    for (auto it = fs::recursive_directory_iterator(data, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->path().filename() == "logfile.txt") return ReadFile(it->path().string());
  return std::string();
}

// The log's text once it satisfies done, or as it stands when the process ends or the limit
// (generous, for a loaded machine) passes.
template <class Done>
std::string WaitForLog(pid_t pid, Done done) {
  std::string text = LogText();
  for (int i = 0; i < 6000 && !done(text) && Running(pid); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    text = LogText();
  }
  return text;
}

std::string ErrorsFile(const char* name) { return std::string(KS_TEST_BINARY_DIR) + "/game-start-" + name + ".txt"; }

// This process's environment without the variables that name a display or a video driver, and
// with the ones given.
struct Environment {
  explicit Environment(const std::vector<std::string>& extra) {
    for (char** e = environ; *e; ++e) {
      const std::string v = *e;
      if (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0 || v.rfind("SDL_VIDEODRIVER=", 0) == 0)
        continue;
      values.push_back(v);
    }
    for (const std::string& v : extra) values.push_back(v);
    for (std::string& v : values) pointers.push_back(v.data());
    pointers.push_back(nullptr);
  }
  std::vector<std::string> values;
  std::vector<char*> pointers;
};

TEST(GameStart, SecondCopyExitsZeroAndMultipleRunsBoth) {
  const pid_t first = Start({});
  ASSERT_GT(first, 0);
  ASSERT_TRUE(WaitForWindow(first));
  const pid_t second = Start({}, ErrorsFile("second"));
  EXPECT_EQ(WaitExit(second), 0);
  EXPECT_NE(ReadFile(ErrorsFile("second")).find("Another copy of the game is running"), std::string::npos)
      << ReadFile(ErrorsFile("second"));
  EXPECT_TRUE(Running(first));
  // The log both copies share says so too, and keeps the running copy's lines from before.
  const std::string log = LogText();
  const size_t opened = log.find("Start-up: log opened");
  EXPECT_NE(opened, std::string::npos) << log;
  EXPECT_NE(log.find("Another copy of the game is running", opened), std::string::npos) << log;
  // Without a display a start fails at once and says why, before it looks at the lock the
  // running copy holds (it would otherwise exit as a second copy).
  for (const char* display : {"", "DISPLAY=:97"}) {
    SCOPED_TRACE(display);
    Environment env(*display ? std::vector<std::string>{display} : std::vector<std::string>{});
    const pid_t blind = Start({}, ErrorsFile("blind"), env.pointers.data());
    EXPECT_EQ(WaitExit(blind), 1);
    const std::string errors = ReadFile(ErrorsFile("blind"));
    EXPECT_NE(errors.find("No display can be reached"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Another copy"), std::string::npos) << errors;
  }
  const pid_t both = Start({"--multiple"});
  ASSERT_TRUE(WaitForTerminationHandler(both));
  // Two copies running at once (so too a copy of another installation on the same data folder)
  // keep one log: the one started later joins it, deleting none of the running copy's lines.
  // The handler is set before the log opens, so the test waits for the joining copy's lines.
  const std::string joined = WaitForLog(both, [](const std::string& text) {
    const size_t notice = text.find("Another copy of the game runs and keeps this log");
    return notice != std::string::npos && text.find("Start-up: log opened", notice) != std::string::npos;
  });
  EXPECT_TRUE(Running(both));
  const size_t first_opened = joined.find("Start-up: log opened");
  const size_t join_notice = joined.find("Another copy of the game runs and keeps this log");
  EXPECT_NE(first_opened, std::string::npos) << joined;
  EXPECT_NE(join_notice, std::string::npos) << joined;
  EXPECT_LT(first_opened, join_notice) << joined;
  EXPECT_NE(joined.find("Another copy of the game is running", first_opened), std::string::npos) << joined;
  EXPECT_NE(joined.find("Start-up: log opened", join_notice), std::string::npos) << joined;
  // A termination request is a close request: the game quits with exit code 0.
  kill(both, SIGTERM);
  kill(first, SIGTERM);
  EXPECT_EQ(WaitExit(both), 0);
  EXPECT_EQ(WaitExit(first), 0);
}

// A process that merely took the single-instance name (bound it first) does not keep the game
// from starting: the game says so on standard error and in its log, and runs.
TEST(GameStart, ALockNameTakenByAnotherProcessIsSaidAndTheGameRuns) {
  char real[PATH_MAX];
  ASSERT_NE(realpath(GamePath().c_str(), real), nullptr);
  const std::string name =
      "ks-instance:" + std::to_string(geteuid()) + ":" + std::string(QM50::MakeInstanceKey(real).c_str()) + "_MUTEX";
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const size_t n = std::min(name.size(), sizeof a.sun_path - 1);
  std::memcpy(a.sun_path + 1, name.data(), n);
  const int squatter = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(bind(squatter, reinterpret_cast<sockaddr*>(&a), socklen_t(offsetof(sockaddr_un, sun_path) + 1 + n)), 0);
  const pid_t game = Start({}, ErrorsFile("taken"));
  ASSERT_GT(game, 0);
  EXPECT_TRUE(WaitForWindow(game));
  kill(game, SIGTERM);
  EXPECT_EQ(WaitExit(game), 0);
  close(squatter);
  EXPECT_NE(ReadFile(ErrorsFile("taken")).find("is taken by a process that is no copy of this game"), std::string::npos)
      << ReadFile(ErrorsFile("taken"));
}

TEST(GameStart, HostWindowThatIsNoWindowExitsMinusOne) {
  for (const char* arg : {"-wnd=0", "-wnd=1234abcd"}) {
    const pid_t pid = Start({arg});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitExit(pid), 255) << arg;  // -1 as an exit status
  }
}

}  // namespace
