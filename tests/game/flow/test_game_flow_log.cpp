// The game from start to shutdown: its log holds the start-up and shutdown lines in order, and
// the metrics exchange of the shutdown reaches a local server.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/platform_server.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts the game in the source folder with its data folders under home.
pid_t StartGame(const fs::path& home, const std::string& argument) {
  std::string path = std::string(KS_TEST_BINARY_DIR) + "/bin/game";
  std::string arg = argument;
  std::vector<char*> argv{path.data(), arg.data(), nullptr};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("XDG_DATA_HOME=", 0) != 0 && v.rfind("HOME=", 0) != 0) env.push_back(v);
  }
  env.push_back("XDG_DATA_HOME=" + (home / "data").string());
  env.push_back("HOME=" + home.string());
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, KS_SOURCE_DIR);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int WaitExit(pid_t pid) {
  for (int i = 0; i < 1500; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2000 - WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1000;
}

// Positions of the lines in the log, in the order given; npos for a line not found after the
// previous one.
std::vector<size_t> FindInOrder(const std::string& log, const std::vector<std::string>& lines) {
  std::vector<size_t> at;
  size_t from = 0;
  for (const std::string& line : lines) {
    const size_t p = log.find(line, from);
    at.push_back(p);
    if (p != std::string::npos) from = p + line.size();
  }
  return at;
}

TEST(GameFlow, StartsAndShutsDownInOrderWithTheMetricsExchange) {
  const fs::path home = fs::temp_directory_path() / ("game-flow-" + std::to_string(getpid()));
  fs::remove_all(home);
  const fs::path user = home / "data" / "Kestrio" / "Quillmarsh Application";
  fs::create_directories(user);
  std::ofstream(user / "metrics.txt") << "session,1\n";

  TestMetricsServer server;
  const pid_t pid =
      StartGame(home, "--multiple options=postmetrics=1&site=" + server.Host() + "&postmetricsid=SECRET-ID&cheatmode=1");
  ASSERT_GT(pid, 0);
  // The device exists once its first line is in the log; then the loop runs and a termination
  // request is a close request.
  for (int i = 0; i < 1000 && ReadFile(user / "logfile.txt").find("Pixel Shader Version") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);

  const std::string log = ReadFile(user / "logfile.txt");
  const std::vector<std::string> lines = {
      "Quillmarsh Application, version ",                                          // facade constructor
      "options=: the setting 'cheatmode' cannot be set from the command line",     // command line
      "Pixel Shader Version: ",                                                    // the game's display mode
      "PostMetrics{ game = '', game_version = '",                                  // shutdown: exit post
  };
  const std::vector<size_t> at = FindInOrder(log, lines);
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_NE(at[i], std::string::npos) << lines[i] << "\n" << log;
  EXPECT_EQ(log.find("SECRET-ID"), std::string::npos);

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, "/servlet/postSettings?game=Quillmarsh%20Application");
  EXPECT_EQ(requests[1].target, "/servlet/exitStats");
  EXPECT_NE(requests[1].body.find("&guid=SECRET-ID&game_data=session%2C1%0A"), std::string::npos);
  EXPECT_TRUE(fs::exists(user / "postsettings.xml"));
  fs::remove_all(home);
}

}  // namespace
