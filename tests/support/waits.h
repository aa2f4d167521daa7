#pragma once

// What a test waits for of a thread, a server or a program it started: a state polled for until
// it holds, a child process's exit, a text its files come to hold, a signal it catches or has
// taken. Each wait is for the state the test then checks, never for a weaker sign of it or a
// time; its bound is generous (a loaded machine may take many seconds to start a program or to
// write a line) and only turns a hang into a failure.

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>

namespace waits {

// A file's whole text; empty when it cannot be read.
inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether the child runs: it has not ended. The child is not reaped, so a later WaitExit still
// reads how it ended.
inline bool Running(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

// Polls until done() holds (done may also do a step of the work it waits for: pump a window,
// run a frame); false when the bound passes first, or the child pid (when one is given) ends
// first and done() still does not hold. It looks every poll_ms milliseconds.
template <class Done>
bool WaitUntil(Done done, pid_t pid = 0, int seconds = 300, int poll_ms = 20) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if ((pid > 0 && !Running(pid)) || std::chrono::steady_clock::now() > end) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
  }
  return true;
}

// The child's exit code, -2000 - the signal when one ended it, or -1000 when it did not end
// within the bound (it is killed then).
inline int WaitExit(pid_t pid, int seconds = 120) {
  WaitUntil([pid] { return !Running(pid); }, 0, seconds);
  int status = 0;
  if (Running(pid)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1000;
  }
  if (waitpid(pid, &status, 0) != pid) return -1000;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -2000 - WTERMSIG(status);
}

// The text read by read() once it satisfies done, or as it stands when the child ends or the
// bound passes.
template <class Read, class Done>
std::string WaitForText(Read read, Done done, pid_t pid = 0, int seconds = 300) {
  std::string text;
  WaitUntil([&] { return done(text = read()); }, pid, seconds);
  return text;
}

// Whether the asset's load comes to an end (loaded, or failed): it leaves the not-loaded state.
// Without a device nobody waits for a load; the loader's worker still runs it.
template <class AssetPointer>
bool WaitForLoadEnd(const AssetPointer& asset) {
  using TKind = std::remove_cvref_t<decltype(*asset)>;
  return WaitUntil([&] { return asset->GetLoadState() != TKind::kNotLoaded; }, 0, 300, 1);
}

// Whether the file comes to hold the text (false when the child ends first or the bound passes).
inline bool WaitForFileText(const std::filesystem::path& path, const std::string& text, pid_t pid = 0,
                            int seconds = 300) {
  return WaitUntil([&] { return ReadText(path).find(text) != std::string::npos; }, pid, seconds);
}

// Whether a thread of this process (by its id, gettid()) is blocked: asleep in a wait, not
// running or ready to run. A thread seen blocked after it has begun a call that waits has
// reached that wait.
inline bool ThreadBlocked(pid_t tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // The state follows the command name, which ends at the last ')'.
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos || name_end + 2 >= stat.size()) return false;
  const char state = stat[name_end + 2];
  return state == 'S' || state == 'D';
}

// The signals of one of the masks of /proc/<pid>/status ("SigCgt:" caught, "ShdPnd:" sent to the
// process and not yet taken, "SigPnd:" sent to its main thread and not yet taken); false when
// the line cannot be read.
inline bool SignalMask(pid_t pid, const char* mask, unsigned long long* signals) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  const std::string key = mask;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) != 0) continue;
    *signals = std::stoull(line.substr(key.size()), nullptr, 16);
    return true;
  }
  return false;
}
inline bool HasSignal(unsigned long long signals, int sig) { return (signals & (1ull << (sig - 1))) != 0; }

// Whether the child comes to catch the signal: its handler is installed.
inline bool WaitForHandler(pid_t pid, int sig) {
  return WaitUntil(
      [&] {
        unsigned long long caught = 0;
        return SignalMask(pid, "SigCgt:", &caught) && HasSignal(caught, sig);
      },
      pid);
}

// Whether the signal sent to the child has been taken (its handler has run or runs): no longer
// pending. A second signal of the kind sent before that would merge with the first.
inline bool WaitForSignalTaken(pid_t pid, int sig) {
  return WaitUntil(
      [&] {
        unsigned long long shared = 0, own = 0;
        return SignalMask(pid, "ShdPnd:", &shared) && SignalMask(pid, "SigPnd:", &own) && !HasSignal(shared, sig) &&
               !HasSignal(own, sig);
      },
      pid);
}

}  // namespace waits
