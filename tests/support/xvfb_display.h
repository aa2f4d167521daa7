#pragma once

// A bare Xvfb server of its own for a test or benchmark: the server picks a free display number
// itself (-displayfd), so parallel runs never race for one; it ends with the object. Name() is
// empty when no server could be started (no Xvfb installed). With blackRoot the screen is black
// where no window covers it (else the server's grey weave).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

class XvfbDisplay {
 public:
  explicit XvfbDisplay(const char* screen = "1280x1024x24", bool blackRoot = false) {
    int fds[2];
    if (pipe(fds) != 0) return;
    mPid = fork();
    if (mPid == 0) {
      close(fds[0]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      const std::string fd = std::to_string(fds[1]);
      if (blackRoot)
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", "-br", nullptr);
      else
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp", nullptr);
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    // The server writes its display number and a newline once it accepts clients; a loaded
    // machine may take many seconds to start it, so only a server that hangs is given up on.
    while (mPid > 0 && poll(&p, 1, 120000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (c == '\n' && !number.empty()) {
      mName = ":" + number;
    } else {
      Stop();
    }
  }
  ~XvfbDisplay() { Stop(); }
  XvfbDisplay(const XvfbDisplay&) = delete;
  XvfbDisplay& operator=(const XvfbDisplay&) = delete;

  const std::string& Name() const { return mName; }

 private:
  void Stop() {
    if (mPid > 0) {
      kill(mPid, SIGTERM);
      waitpid(mPid, nullptr, 0);
    }
    mPid = -1;
  }

  pid_t mPid = -1;
  std::string mName;
};

// The display a benchmark's game runs on: the session's own when DISPLAY names one, else a
// private Xvfb; label says which for the report. name is empty when neither is there.
struct RunDisplay {
  RunDisplay() {
    const char* d = getenv("DISPLAY");
    if (d != nullptr && *d != 0) {
      name = d;
      label = std::string("X display ") + d;
      return;
    }
    xvfb = std::make_unique<XvfbDisplay>("1280x1024x24");
    name = xvfb->Name();
    label = "Xvfb " + name;
  }
  std::unique_ptr<XvfbDisplay> xvfb;
  std::string name, label;
};
