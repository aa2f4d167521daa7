#include "host/win32/window.h"
#include "platform/platformdata.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

std::string GamePath() { return std::string(KS_TEST_BINARY_DIR) + "/bin/game"; }

pid_t Start(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string path = GamePath();
  argv.push_back(path.data());
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, KS_SOURCE_DIR);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The exit code, or -1000 when the process did not end within the limit (generous: a loaded
// machine starts and ends the program slowly; the limit only ends a hang).
int WaitExit(pid_t pid, int seconds = 120) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2000 - WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1000;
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

TEST(GameStart, SecondCopyExitsZeroAndMultipleRunsBoth) {
  const pid_t first = Start({});
  ASSERT_GT(first, 0);
  ASSERT_TRUE(WaitForWindow(first));
  const pid_t second = Start({});
  EXPECT_EQ(WaitExit(second), 0);
  EXPECT_TRUE(Running(first));
  const pid_t both = Start({"--multiple"});
  ASSERT_TRUE(WaitForTerminationHandler(both));
  EXPECT_TRUE(Running(both));
  // A termination request is a close request: the game quits with exit code 0.
  kill(both, SIGTERM);
  kill(first, SIGTERM);
  EXPECT_EQ(WaitExit(both), 0);
  EXPECT_EQ(WaitExit(first), 0);
}

TEST(GameStart, HostWindowThatIsNoWindowExitsMinusOne) {
  for (const char* arg : {"-wnd=0", "-wnd=1234abcd"}) {
    const pid_t pid = Start({arg});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitExit(pid), 255) << arg;  // -1 as an exit status
  }
}

}  // namespace
