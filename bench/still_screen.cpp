// What a screen costs the processor while the game runs: the share of one core the program
// takes (its CPU time over the wall time, every thread included, the software GL driver's too)
// on the animated main menu, on the first scene after "Play" with nothing moving, and with the
// game paused (the window lost the focus). Each iteration runs the game in a child process from
// the project folder with a fresh per-user folder, drives it by injected input and measures each
// screen for 4 s after it settled; the frames the game's logic ran in that time are counted as
// well (the logic runs every frame whether or not the screen changes), and the frames the device
// drew and presented (a frame repeating the one on screen is not). Runs on the X display
// named by DISPLAY, else on an Xvfb display of its own; the label says which. KS_BENCH_STDERR
// keeps the game's own error output (otherwise silenced).
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/app/platform.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "support/demo_points.h"
#include "support/game_run.h"
#include "support/sdl_click.h"
#include "support/xvfb_display.h"

using namespace QM50;

namespace {

using game_run::Focus;
using game_run::WindowId;

double Seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// ---- the child: the game and the script that drives it ----------------------------------------

enum Phase { kMenuWait, kMenuMeasure, kSceneWait, kSceneSettle, kSceneMeasure, kPauseSettle, kPauseMeasure, kDone };
constexpr double kSettle = 2.0, kSceneLoad = 4.0, kMeasure = 4.0, kGiveUp = 40.0;

struct Script {
  Phase phase = kMenuWait;
  double phaseStart = 0, wallStart = 0, cpuStart = 0, begun = 0;
  long frames = 0, framesStart = 0;
  uint64_t presentedStart = 0;
  int out = -1;
  // menu, scene, paused: share of a core, frames per second, frames drawn and presented per second
  double results[3][3] = {};
} gScript;

TWindow* Find(const char* name) {
  return TPlatform::Instance()->GetWindowManager()->GetRootWindow()->FindChildWindow(name, -1);
}


void Enter(Phase p) {
  gScript.phase = p;
  gScript.phaseStart = Seconds(CLOCK_MONOTONIC);
}
double InPhase() { return Seconds(CLOCK_MONOTONIC) - gScript.phaseStart; }
void StartMeasure(Phase p) {
  Enter(p);
  gScript.wallStart = Seconds(CLOCK_MONOTONIC);
  gScript.cpuStart = Seconds(CLOCK_PROCESS_CPUTIME_ID);
  gScript.framesStart = gScript.frames;
  gScript.presentedStart = host::DXUTGetD3D9Device()->GetPresentedFrameCountForTest();
}
void EndMeasure(int slot) {
  const double wall = Seconds(CLOCK_MONOTONIC) - gScript.wallStart;
  gScript.results[slot][0] = (Seconds(CLOCK_PROCESS_CPUTIME_ID) - gScript.cpuStart) / wall;
  gScript.results[slot][1] = double(gScript.frames - gScript.framesStart) / wall;
  gScript.results[slot][2] =
      double(host::DXUTGetD3D9Device()->GetPresentedFrameCountForTest() - gScript.presentedStart) / wall;
}

void Finish(int code) {
  char line[320];
  const auto& r = gScript.results;
  const int n = std::snprintf(line, sizeof line, "%d %.4f %.2f %.2f %.4f %.2f %.2f %.4f %.2f %.2f %d\n", code, r[0][0], r[0][1],
                              r[0][2], r[1][0], r[1][1], r[1][2], r[2][0], r[2][1], r[2][2], int(gScript.phase));
  if (write(gScript.out, line, size_t(n)) != n) code = 1;
  Enter(kDone);
  TPlatform::Instance()->Quit(code);
}

void Draw() {
  game_draw_callback();
  ++gScript.frames;
  if (gScript.phase != kDone && Seconds(CLOCK_MONOTONIC) - gScript.begun > kGiveUp) return Finish(2);
  switch (gScript.phase) {
    case kMenuWait:
      if (Find("menu_window") && InPhase() > kSettle) StartMeasure(kMenuMeasure);
      return;
    case kMenuMeasure:
      if (InPhase() < kMeasure) return;
      EndMeasure(0);
      Focus(true);  // a display without a window manager gives the window no focus of its own
      {
        // The window may cover the display (full screen without a window manager): the back
        // buffer is shown scaled to fit, centred.
        int w = 0, h = 0;
        SDL_GetWindowSize(host::GetSdlWindow(host::DXUTGetHWND()), &w, &h);
        const double scale = std::min(double(w) / demo_points::kWidth, double(h) / demo_points::kHeight);
        const int x = int((w - demo_points::kWidth * scale) / 2 + demo_points::kPlayX * scale);
        const int y = int((h - demo_points::kHeight * scale) / 2 + demo_points::kPlayY * scale);
        sdl_click::PushClick(x, y, WindowId());
      }
      Enter(kSceneWait);
      return;
    case kSceneWait:
      if (Find("game_window")) Enter(kSceneSettle);
      return;
    case kSceneSettle:
      if (InPhase() > kSceneLoad) StartMeasure(kSceneMeasure);
      return;
    case kSceneMeasure: {
      if (InPhase() < kMeasure) return;
      EndMeasure(1);
      // The player switches to another program: the pause screen opens over the scene.
      Focus(false);
      Enter(kPauseSettle);
      return;
    }
    case kPauseSettle:
      if (Find("pause_window") && InPhase() > kSettle) StartMeasure(kPauseMeasure);
      return;
    case kPauseMeasure:
      if (InPhase() < kMeasure) return;
      EndMeasure(2);
      return Finish(0);
    case kDone: return;
  }
}

bool Init(const char* commandLine) {
  gScript.begun = Seconds(CLOCK_MONOTONIC);
  Enter(kMenuWait);
  return game_init_callback(commandLine);
}

void Update(float elapsed) { game_update_callback(elapsed); }

// ---- the parent -----------------------------------------------------------------------------

using Display = RunDisplay;

bool RunOnce(const Display& display, double (&results)[3][3], std::string* reply) {
  char pattern[] = "/tmp/ks-still-XXXXXX";
  const char* home = mkdtemp(pattern);
  if (home == nullptr) return false;
  int fds[2];
  if (pipe(fds) != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    setenv("DISPLAY", display.name.c_str(), 1);
    setenv("HOME", home, 1);
    setenv("XDG_DATA_HOME", (std::string(home) + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (std::string(home) + "/config").c_str(), 1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (!getenv("KS_BENCH_STDERR")) dup2(null, 2);
    gScript.out = fds[1];
    RunGameProgram("bench-still-screen", Init, Draw, Update);
    std::_Exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[256];
  ssize_t n = 0;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  *reply = text;
  int code = -1;
  return std::sscanf(text.c_str(), "%d %lf %lf %lf %lf %lf %lf %lf %lf %lf", &code, &results[0][0], &results[0][1],
                     &results[0][2], &results[1][0], &results[1][1], &results[1][2], &results[2][0], &results[2][1],
                     &results[2][2]) == 10 &&
         code == 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

void BM_StillScreen(benchmark::State& state) {
  static Display display;
  if (display.name.empty()) {
    state.SkipWithError("no X display and no Xvfb");
    return;
  }
  std::vector<double> cpu[3], fps[3], drawn[3];
  for (auto _ : state) {
    double r[3][3];
    const double t0 = Seconds(CLOCK_MONOTONIC);
    std::string reply;
    if (!RunOnce(display, r, &reply)) {
      // The reply: exit code, the figures so far and the phase reached.
      static std::string error;
      error = "the game run did not reach the paused game: " + reply;
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(Seconds(CLOCK_MONOTONIC) - t0);
    for (int i = 0; i < 3; ++i) {
      cpu[i].push_back(r[i][0] * 100.0);
      fps[i].push_back(r[i][1]);
      drawn[i].push_back(r[i][2]);
    }
  }
  static const char* const names[] = {"menu", "scene", "paused"};
  for (int i = 0; i < 3; ++i) {
    state.counters[std::string(names[i]) + "_core_pct"] = Median(cpu[i]);
    state.counters[std::string(names[i]) + "_fps"] = Median(fps[i]);
    state.counters[std::string(names[i]) + "_drawn_fps"] = Median(drawn[i]);
  }
  state.SetLabel(display.label + " (medians)");
}

}  // namespace

BENCHMARK(BM_StillScreen)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);
