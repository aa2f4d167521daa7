#pragma once

// Waiting for a program a test has started (posix_spawn) to end.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

// The exit code; -2000 - the signal when one ended it; -1000 when it did not end within the
// limit (then it is killed). The limit is generous: a loaded machine starts and ends the program
// slowly, and the limit only ends a hang.
inline int WaitExit(pid_t pid, int seconds = 120) {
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
