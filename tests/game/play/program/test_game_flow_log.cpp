// The game from start to shutdown: its log holds the start-up and shutdown lines in order (the
// game manager's start-up first, then the rest of init, then the shutdown sequence), and the
// metrics exchange of the shutdown reaches a local server.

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
#include "support/temp_folder.h"
#include "support/wait_exit.h"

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

// Waits until the log holds the line, or about 2 minutes (only a hang takes that long).
std::string WaitForLine(const fs::path& log, const std::string& line) {
  std::string text;
  for (int i = 0; i < 6000; ++i) {
    text = ReadFile(log);
    if (text.find(line) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return text;
}

void ExpectInOrder(const std::string& log, const std::vector<std::string>& lines) {
  const std::vector<size_t> at = FindInOrder(log, lines);
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_NE(at[i], std::string::npos) << lines[i] << "\n" << log;
}

const char* const kUserFolder = "tirel-vantigo-the-quennel-collectors";

TEST(GameFlowLog, StartsAndShutsDownInOrderWithTheMetricsExchange) {
  const TempFolder scratch("game-flow-");
  ASSERT_FALSE(scratch.path().empty());
  const fs::path home = scratch.path();
  const fs::path user = home / "data" / "Kestrio" / kUserFolder;
  fs::create_directories(user);
  std::ofstream(user / "metrics.txt") << "session,1\n";

  TestMetricsServer server;
  const pid_t pid =
      StartGame(home, "--multiple options=postmetrics=1&site=" + server.Host() + "&postmetricsid=SECRET-ID&cheatmode=1");
  ASSERT_GT(pid, 0);
  // Once the start script ran, the loop runs and a termination request is a close request.
  WaitForLine(user / "logfile.txt", "Game: running misc/not_begin.lua");
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);

  const std::string log = ReadFile(user / "logfile.txt");
  ExpectInOrder(log, {
      std::string(kUserFolder) + ", version ",                                   // facade constructor
      "options=: the setting 'cheatmode' cannot be set from the command line",   // command line
      // The game manager's start-up.
      "Game: start-up, cheat mode off",
      "Game: window types win_resizable, win_options, win_users, win_listbox, win_combobox, win_requester, "
      "win_req_edit, win_slide, button_animated, win_video, TextEdit",
      "Game: script functions registered, random generator seeded",
      "Game: running misc/effects/general_effects.lua",
      "Game: running scenes/common/interpuzzle.lua",
      "Game: running misc/random_norep.lua",
      // The rest of init.
      "Game: window title 'The Storm Crossing'",
      "Pixel Shader Version: ",                                                  // the game's display mode
      "Game: guide volume file written",
      "Game: button sounds: click 1, hover 1",
      "Game: running settings.lua",
      "Game: window types GameButton, win_fx",
      "Game: no player chosen yet",
      "Game: pointers: 8",
      "Game: running misc/not_begin.lua",
      // Shutdown.
      "Game: shut-down: windows closed",
      "Game: shut-down: diary closed (its pages stay saved)",
      "Game: clean-up",
      "Game: session ended",
      "Game: shut-down: players' store closed (the players stay saved)",
      "Game: shut-down: pointer released",
      std::string("PostMetrics{ game = '") + kUserFolder + "', game_version = '",  // exit post
  });
  // Outside developer mode the debug scripts do not run; every start script exists.
  EXPECT_EQ(log.find("debug.lua"), std::string::npos) << log;
  EXPECT_EQ(log.find("Failed to run script"), std::string::npos) << log;
  EXPECT_EQ(log.find("File not found"), std::string::npos) << log;
  EXPECT_EQ(log.find("SECRET-ID"), std::string::npos);

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, std::string("/servlet/postSettings?game=") + kUserFolder);
  EXPECT_EQ(requests[1].target, "/servlet/exitStats");
  EXPECT_NE(requests[1].body.find("&guid=SECRET-ID&game_data=session%2C1%0A"), std::string::npos);
  EXPECT_TRUE(fs::exists(user / "postsettings.xml"));
  // The guide's volume file is written at start, before any window: a new player never opened
  // Options, yet the page finds the three default levels.
  const std::string volumes = ReadFile(user / "flashvolume.xml");
  for (const char* label : {"FLASH_musicvolume", "FLASH_sfxvolume", "FLASH_voxvolume"})
    EXPECT_NE(volumes.find(label), std::string::npos) << label << "\n" << volumes;
}

// The developer switch "mycheats" (allowed on the command line, unlike "cheatmode") turns cheat
// mode on: the two debug scripts run after the three shared ones, and the game's debug file is
// started anew.
TEST(GameFlowLog, MyCheatsRunsTheDebugScriptsAfterTheSharedOnes) {
  const TempFolder scratch("game-cheats-");
  ASSERT_FALSE(scratch.path().empty());
  const fs::path home = scratch.path();
  const fs::path user = home / "data" / "Kestrio" / kUserFolder;
  fs::create_directories(user);
  std::ofstream(user / "debug_output.txt") << "a line of the last run\n";

  const pid_t pid = StartGame(home, "--multiple options=mycheats=1");
  ASSERT_GT(pid, 0);
  WaitForLine(user / "logfile.txt", "Game: running misc/not_begin.lua");
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);

  const std::string log = ReadFile(user / "logfile.txt");
  ExpectInOrder(log, {"Game: start-up, cheat mode on", "Game: running misc/random_norep.lua",
                      "Game: running misc/random_norep_debug.lua", "Game: running debug.lua",
                      "Game: window title", "Game: running settings.lua", "Game: running misc/not_begin.lua"});
  EXPECT_EQ(log.find("Failed to run script"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(user / "debug_output.txt"));
}

}  // namespace
