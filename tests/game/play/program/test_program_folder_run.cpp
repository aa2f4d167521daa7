// The game program started from other folders than the project's: a copy of the program in
// another folder finds the players and saves of the first (they belong to the user, not to the
// folder), and a start where no content is found says where it looked and exits. A start's log
// times its stages up to the menu shown.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/fresh_data_folder.h"
#include "support/wait_exit.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kGame = fs::path(KS_TEST_BINARY_DIR) / "bin" / "game";
const char kUserFolder[] = "Kestrio/tirel-vantigo-the-quennel-collectors";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The program at `program` started in the working folder `folder` (with --multiple: the tests
// of the program run at the same time), its standard error into the file `errors`.
pid_t Start(const fs::path& program, const fs::path& folder, const fs::path& errors) {
  std::string path = program.string();
  std::string multiple = "--multiple";
  char* argv[] = {path.data(), multiple.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Waits until the run's log holds the text (false when the program ends first or it does not
// come within the limit).
bool WaitForLog(pid_t pid, const fs::path& log, const char* text, int seconds = 300) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (ReadFile(log).find(text) != std::string::npos) return true;
    if (waitpid(pid, nullptr, WNOHANG) != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// A copy of the built program in folder (a hard link, or a copy where none can be made), with
// the demo's content beside it.
bool MakeProgramCopy(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  fs::create_hard_link(kGame, folder / "game", ec);
  if (ec) fs::copy_file(kGame, folder / "game", ec);
  if (ec) return false;
  fs::create_directory_symlink(KS_ASSETS_DIR, folder / "assets", ec);
  return !ec;
}

// Rows of one column of a query on the stored preferences database (read once the game ended).
int CountRows(const fs::path& database, const char* sql) {
  sqlite3* db = nullptr;
  int rows = -1;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK) {
      rows = 0;
      while (sqlite3_step(st) == SQLITE_ROW) ++rows;
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return rows;
}

// Each copy starts, shows its menu (the first start makes the first player), and ends on a
// termination request. The second copy, in another folder, finds that player: the database
// holds one installation with one player, not one per folder.
TEST(ProgramFolderRun, ACopyInAnotherFolderFindsTheSamePlayer) {
  use_fresh_data_folder();
  const fs::path home = std::getenv("XDG_DATA_HOME");
  const fs::path log = home / kUserFolder / "logfile.txt";
  const fs::path database = home / kUserFolder / "prefsdb.dat";
  int copy = 0;
  for (const char* name : {"first-place", "moved-here"}) {
    SCOPED_TRACE(name);
    const fs::path folder = home / "programs" / name;
    ASSERT_TRUE(MakeProgramCopy(folder));
    std::error_code ec;
    fs::remove(log, ec);
    const fs::path errors = home / (std::string(name) + "-stderr.txt");
    const pid_t pid = Start(folder / "game", folder, errors);
    ASSERT_GT(pid, 0);
    const bool menu = WaitForLog(pid, log, "First complete frame presented");
    kill(pid, SIGTERM);
    EXPECT_EQ(WaitExit(pid), 0) << ReadFile(errors);
    ASSERT_TRUE(menu) << ReadFile(errors) << ReadFile(log);
    ++copy;
    EXPECT_EQ(CountRows(database, "SELECT id FROM users"), 1) << "after copy " << copy;
    EXPECT_EQ(CountRows(database, "SELECT id FROM install"), 1) << "after copy " << copy;
  }
}

// The log of a start times each stage ("Start-up: <stage> at T s (+D s)") in the order the
// start goes, each at or after the one before, up to the menu shown with what it held; nothing
// after that frame adds a stage line.
TEST(ProgramFolderRun, TheLogTimesEachStartUpStageUpToTheMenuShown) {
  use_fresh_data_folder();
  const fs::path home = std::getenv("XDG_DATA_HOME");
  const fs::path log = home / kUserFolder / "logfile.txt";
  const fs::path folder = home / "installed";
  ASSERT_TRUE(MakeProgramCopy(folder));
  const fs::path errors = home / "stderr.txt";
  const pid_t pid = Start(folder / "game", folder, errors);
  ASSERT_GT(pid, 0);
  const bool shown = WaitForLog(pid, log, "Start-up: first complete frame shown");
  // A while of the running menu, which must add no stage line.
  if (shown) WaitForLog(pid, log, "no such line", 2);
  // The menu makes no request and plays no movie: the transfer library (and the twenty it
  // links) and the movie library (and the eleven it links) are not loaded.
  const std::string maps = ReadFile(fs::path("/proc") / std::to_string(pid) / "maps");
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0) << ReadFile(errors);
  ASSERT_TRUE(shown) << ReadFile(errors) << ReadFile(log);

  const std::string text = ReadFile(log);
  const std::vector<std::string> stages = {"program loaded",
                                           "video library started",
                                           "log opened",
                                           "renderer and sound made",
                                           "game scripts run",
                                           "players' store opened",
                                           "window made",
                                           "device made (picture ",
                                           "device ready",
                                           "scores, guide, options, sounds, diary, player and pointer set up",
                                           "menu made",
                                           "first screen's content drawn",
                                           "first complete frame shown, "};
  size_t from = 0;
  double last = 0;
  for (const std::string& stage : stages) {
    SCOPED_TRACE(stage);
    const size_t at = text.find("Start-up: " + stage, from);
    ASSERT_NE(at, std::string::npos) << text;
    const size_t when = text.find(" at ", at + 10 + stage.size());
    double seconds = -1, step = -1;
    ASSERT_NE(when, std::string::npos);
    ASSERT_EQ(std::sscanf(text.c_str() + when, " at %lf s (+%lf s)", &seconds, &step), 2) << text.substr(at, 200);
    EXPECT_GE(seconds, last);
    EXPECT_NEAR(step, seconds - last, 0.0015);
    last = seconds;
    from = at + 1;
  }
  int pictures = 0;
  double mib = 0;
  const size_t held = text.find("Start-up: first complete frame shown, ");
  ASSERT_EQ(std::sscanf(text.c_str() + held, "Start-up: first complete frame shown, %d pictures (%lf MiB) held", &pictures, &mib), 2);
  EXPECT_GT(pictures, 10);
  EXPECT_GT(mib, 1.0);
  // Nothing after the menu shown: the stages are of the start alone.
  EXPECT_EQ(text.find("Start-up: ", held + 1), std::string::npos) << text.substr(held);
  EXPECT_NE(maps.find("libSDL2"), std::string::npos) << maps;
  EXPECT_EQ(maps.find("libcurl"), std::string::npos);
  EXPECT_EQ(maps.find("libtheoradec"), std::string::npos);
  EXPECT_EQ(maps.find("libcairo"), std::string::npos);
}

// Started from a folder that holds no content, the program says on standard error which folders
// it looked in and exits with 1; a program with the content beside it, started from that folder
// by its path, finds the content there and runs.
TEST(ProgramFolderRun, StartedWhereNoContentIsSaysWhereItLookedAndExits) {
  use_fresh_data_folder();
  const fs::path home = std::getenv("XDG_DATA_HOME");
  const fs::path empty = home / "empty";
  fs::create_directories(empty);
  const fs::path errors = home / "stderr.txt";
  const pid_t lost = Start(kGame, empty, errors);
  ASSERT_GT(lost, 0);
  EXPECT_EQ(WaitExit(lost, 60), 1);
  const std::string said = ReadFile(errors);
  EXPECT_NE(said.find("there is no folder \"assets\" in the working folder " + empty.string()), std::string::npos)
      << said;
  EXPECT_NE(said.find("nor beside the program in " + kGame.parent_path().string()), std::string::npos) << said;

  const fs::path folder = home / "installed";
  ASSERT_TRUE(MakeProgramCopy(folder));
  const pid_t beside = Start(folder / "game", empty, errors);
  ASSERT_GT(beside, 0);
  const bool menu = WaitForLog(beside, home / kUserFolder / "logfile.txt", "First complete frame presented");
  kill(beside, SIGTERM);
  EXPECT_EQ(WaitExit(beside), 0) << ReadFile(errors);
  EXPECT_TRUE(menu) << ReadFile(errors);
}

}  // namespace
