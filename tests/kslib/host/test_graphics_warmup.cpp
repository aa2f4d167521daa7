// The graphics driver warm-up loads the GL driver on a thread of its own, in a process that never
// opens GL, and draws one quad in a context of its own (the driver's first shader compile), only
// where the video library will open an X11 display; elsewhere it starts nothing and ends cleanly. Each case runs graphics_warmup_driver with its own display settings.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/setup_skip.h"
#include "support/xvfb_display.h"

namespace {

struct WarmUpCase {
  const char* name;
  const char* display;      // "xvfb" (a server of the test's own), "unreachable", or nullptr (unset)
  const char* videoDriver;  // SDL_VIDEODRIVER, nullptr when unset
  const char* mode;         // the driver's "wait" or "end"
  const char* expected;
};

// The driver program's first line of output, or how it ended when it printed none.
std::string RunDriver(const WarmUpCase& c, const std::string& xvfb) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    const std::string display = c.display == nullptr ? "" : std::string(c.display) == "xvfb" ? xvfb : ":9999";
    if (display.empty())
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", display.c_str(), 1);
    if (c.videoDriver)
      setenv("SDL_VIDEODRIVER", c.videoDriver, 1);
    else
      unsetenv("SDL_VIDEODRIVER");
    execl(KS_GRAPHICS_WARMUP_DRIVER, "graphics_warmup_driver", c.mode, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  char buffer[256];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof(buffer))) > 0) text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "ended with status " + std::to_string(status) + ": " + text;
  return text.substr(0, text.find('\n'));
}

TEST(GraphicsWarmUp, LoadsTheDriverOnlyWhereAnX11DisplayWillBeOpened) {
  XvfbDisplay xvfb;
  if (xvfb.Name().empty()) SKIP_OR_FAIL_UNDER_CI("Xvfb could not be started");
  const WarmUpCase cases[] = {
      {"X11 display, video driver left to choose", "xvfb", nullptr, "wait", "driver loaded, one quad drawn"},
      {"X11 display, X11 video driver named", "xvfb", "x11", "wait", "driver loaded, one quad drawn"},
      {"X11 display, X11 first of the video drivers named", "xvfb", "x11,offscreen", "wait", "driver loaded, one quad drawn"},
      {"X11 display, offscreen video driver", "xvfb", "offscreen", "end", "no driver"},
      {"X11 display, offscreen first of the video drivers named", "xvfb", "offscreen,x11", "end", "no driver"},
      {"no display", nullptr, nullptr, "end", "no driver"},
      {"a display nobody serves", "unreachable", nullptr, "end", "no driver"},
  };
  for (const WarmUpCase& c : cases) EXPECT_EQ(RunDriver(c, xvfb.Name()), c.expected) << c.name;
}

}  // namespace
