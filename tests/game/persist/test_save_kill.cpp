// Crash safety of saved games: a game that saves again and again (save_kill_driver: the real
// board, save modules, persistence manager and preferences database file) is killed with
// SIGKILL at random moments, a few hundred times. After every kill the next run resumes the
// last save that had ended (or the one being committed at the kill), whole: every saved table
// holds the same generation, none older than the last completed save.
//
// KS_SAVE_KILL_ROUNDS sets the number of kills (tools/save-kill-soak runs thousands);
// KS_SAVE_KILL_SECONDS bounds the rounds by time as well (a loaded machine starts each run
// slowly);
// KS_SAVE_KILL_SEED the generator's seed.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "support/temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// One run of the driver, its output read through a pipe.
class driver_run {
 public:
  driver_run(const fs::path& folder) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const std::string dir = folder.string();
    const std::string assets = KS_ASSETS_DIR;
    char* args[] = {const_cast<char*>(KS_SAVE_KILL_DRIVER), const_cast<char*>(dir.c_str()),
                    const_cast<char*>(assets.c_str()), nullptr};
    if (posix_spawn(&mPid, KS_SAVE_KILL_DRIVER, &actions, nullptr, args, environ) != 0) mPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    mFd = fds[0];
  }
  ~driver_run() {
    kill_now();
    if (mFd >= 0) close(mFd);
  }
  bool started() const { return mPid > 0 && mFd >= 0; }

  // The next whole line, waiting at most timeout_ms; empty at the end of the output or timeout.
  std::string line(int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const size_t end = mBuffer.find('\n');
      if (end != std::string::npos) {
        std::string out = mBuffer.substr(0, end);
        mBuffer.erase(0, end + 1);
        return out;
      }
      const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count());
      if (left <= 0 || !read_some(left)) return std::string();
    }
  }
  // Kills the driver and waits for it; true when it was killed by the signal (not ended before).
  bool kill_now() {
    if (mPid <= 0) return false;
    kill(mPid, SIGKILL);
    int status = 0;
    waitpid(mPid, &status, 0);
    mPid = -1;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
  // Everything printed before the kill.
  std::string rest() {
    while (read_some(0)) {
    }
    std::string out;
    out.swap(mBuffer);
    return out;
  }

 private:
  bool read_some(int timeout_ms) {
    pollfd p{mFd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char chunk[4096];
    const ssize_t n = read(mFd, chunk, sizeof chunk);
    if (n <= 0) return false;
    mBuffer.append(chunk, size_t(n));
    return true;
  }

  pid_t mPid = -1;
  int mFd = -1;
  std::string mBuffer;
};

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

TEST(SaveKill, EveryKillLeavesTheLastCompletedSaveWhole) {
  TempFolder scratch("ks_save_kill_");
  ASSERT_FALSE(scratch.path().empty());
  const fs::path folder = scratch.path();
  // After a failure (an assertion may end the test early) the folder stays for a look.
  struct KeepOnFailure {
    TempFolder& folder;
    ~KeepOnFailure() {
      if (!::testing::Test::HasFailure()) return;
      folder.keep();
      std::printf("save kill: the folder of the runs is kept in %s\n", folder.string().c_str());
    }
  } keep_on_failure{scratch};
  const int rounds = env_int("KS_SAVE_KILL_ROUNDS", 200);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(env_int("KS_SAVE_KILL_SECONDS", 90));
  const unsigned seed = unsigned(env_int("KS_SAVE_KILL_SEED", int(std::random_device{}())));
  std::mt19937 random(seed);
  // Kill moments after the resumed game is reported: the first saves of a run, spread over
  // several of them, and now and then during the resume itself. Every other round waits for
  // the run's first completed save before its kill moment, so saves complete between the kills
  // however slowly a loaded machine runs them.
  std::uniform_int_distribution<int> delay_us(0, 60000);

  long completed = 0;      // the last generation whose save job had ended before a kill
  int kills = 0, in_flight = 0, cut_short = 0, losses = 0, mixed = 0, saves = 0, played = 0;
  for (int round = 0; round < rounds; ++round) {
    if (round >= 2 && std::chrono::steady_clock::now() >= until) break;
    ++played;
    driver_run run(folder);
    ASSERT_TRUE(run.started());
    const std::string resumed = run.line(60000);
    ASSERT_EQ(resumed.rfind("R ", 0), 0u) << "round " << round << " seed " << seed << ": " << resumed;
    std::istringstream fields(resumed.substr(2));
    long generation = -1;
    std::string whole, cut;
    fields >> generation >> whole >> cut;
    if (whole != "ok") ++mixed;
    if (generation < completed) ++losses;
    if (generation == completed + 1) ++in_flight;
    if (cut == "cut") ++cut_short;
    EXPECT_EQ(whole, "ok") << "round " << round << " seed " << seed << ": " << resumed;
    EXPECT_TRUE(generation == completed || generation == completed + 1)
        << "round " << round << " seed " << seed << ": last completed save " << completed << ", resumed " << resumed;
    if (whole != "ok") break;
    completed = std::max(completed, generation);

    if (round % 2 == 1) {
      const std::string first = run.line(60000);
      ASSERT_EQ(first.rfind("S ", 0), 0u) << "round " << round << " seed " << seed << ": " << first;
      completed = std::max(completed, std::atol(first.c_str() + 2));
      ++saves;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    if (run.kill_now()) ++kills;
    std::istringstream lines(run.rest());
    for (std::string l; std::getline(lines, l);) {
      if (l.rfind("S ", 0) == 0) {
        completed = std::max(completed, std::atol(l.c_str() + 2));
        ++saves;
      }
      EXPECT_NE(l.rfind("E ", 0), 0u) << l;
    }
  }
  std::printf("save kill: seed %u, %d of %d rounds, %d kills, %d saves completed, last generation %ld, %d resumed the save being "
              "committed at the kill, %d reported a save cut short, %d losses, %d mixed games\n",
              seed, played, rounds, kills, saves, completed, in_flight, cut_short, losses, mixed);
  EXPECT_EQ(losses, 0);
  EXPECT_EQ(mixed, 0);
  EXPECT_GT(completed, 0) << "saves ran between the kills";
}

}  // namespace
