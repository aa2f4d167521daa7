// Resident memory of the running game over a long play. Each iteration runs the game in a
// child process from the project folder with a fresh per-user folder and drives it by injected
// input, at most 60 frames a second as on a player's screen.
//
// BM_StoryRouteMemory plays the demo's story route twice in one run of the program, as a new
// player (the steps the end-of-game test plays, tests/support/story_route.h): from the menu
// through the puzzles, the items, the conversation, the pages, the storm and the take-off to the
// summary and the credits, back at the menu; then "Play" again and the whole route once more.
// Reported: the resident memory on the menu (after it has shown for 5 s), after the first route
// and after the second (back at the menu after the credits, 5 s later), the second over the
// first in per cent, and at each the heap in use (a leak grows it; resident memory also holds
// the allocator's free pages) and the texture pixels the device keeps in memory.
// KS_PLAY_ROUTES plays more routes (2 to 10), to tell growth that settles from growth each game:
// then also the last route over the second in per cent.
//
// BM_PlayMemory plays rounds of visits: the menu (its memory after 5 s), "Play" into the cabin
// (its first-visit hint closed as a player does; the memory after 5 s there), then rounds of
// visits to every scene of the demo (the board's own scene change, each scene played for a
// while; the memory after each round), then back to the main menu through the pause window and
// "Play" again for a second game with the same rounds. Reported: the memory on the menu and in
// the cabin, after the first round, after the last round of the first game and of the second
// game, each round's growth over the one before in per cent, and the texture pixels the device
// keeps in memory on the menu and in the cabin. KS_PLAY_ROUNDS sets the rounds per game (3).
//
// Runs on the X display named by DISPLAY, else on an Xvfb display of its own.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/game_states.h"
#include "board/t5_board.h"
#include "core/app/platform.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "process_memory.h"
#include "support/demo_points.h"
#include "support/game_run.h"
#include "support/story_route.h"
#include "support/tutorial_hint.h"
#include "support/xvfb_display.h"
#include "ui/win_game.h"
#include "ui/win_main_menu.h"
#include "support/temp_folder.h"

using namespace QM50;

namespace {

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The bytes the allocator has handed out and not had back (its own chunks and the large blocks
// it maps): a leak grows it, while resident memory also holds the allocator's free pages.
double HeapInUseMiB() {
  const struct mallinfo2 m = mallinfo2();
  return double(m.uordblks + m.hblkhd) / (1024.0 * 1024.0);
}

double TextureCopyMiB() {
  host::IDirect3DDevice9* dev = host::DXUTGetD3D9Device();
  return dev ? double(dev->GetTextureMemoryCopyBytesForTest()) / (1024.0 * 1024.0) : -1;
}

// The demo's scenes in the order a round visits them, ending where the game starts.
const char* const kScenes[] = {"airship2", "ce_telescope", "airship2", "square", "station", "square", "shop", "village_map", "airship1"};
constexpr double kSettle = 5.0, kVisitTime = 1.5, kGiveUp = 600.0, kRouteGiveUp = 1800.0;
// The most frames one step of the story route may take.
constexpr int kRouteStepFrames = 6000;

enum Phase { kMenu, kPlay, kCabin, kVisit, kPause, kBackToMenu, kDone };

struct Script {
  bool route = false;  // the story route twice, else rounds of visits
  Phase phase = kMenu;
  double phaseStart = 0, begun = 0;
  int rounds = 3, round = 0, game = 0;
  size_t scene = 0;
  bool sceneEntered = false;
  int out = -1;
  double menuRss = 0, cabinRss = 0, menuCopy = 0, cabinCopy = 0;
  std::vector<double> roundRss;  // both games, in order
  // The story route: the routes to play; resident memory, heap in use and texture copies on the
  // menu and after each route; how many routes got through the take-off and the credits.
  int routes = 2;
  std::vector<double> routeFigures;
  int routesThrough = 0;
  TTutorialHintCloser hint;
} gScript;

TWindow* Find(const char* name) { return game_run::find_window(name); }

t5_board* Board() {
  auto* w = cast_window<win_game>(Find("game_window"));
  return w ? w->board() : nullptr;
}

bool Playing(t5_board* b, const char* scene) {
  return b && b->current_scene_name() == scene && b->states().root_id() == kStateGame;
}

void Enter(Phase p) {
  gScript.phase = p;
  gScript.phaseStart = Now();
}
double InPhase() { return Now() - gScript.phaseStart; }

void Finish(int code) {
  std::ostringstream line;
  line << code;
  if (gScript.route) {
    for (double f : gScript.routeFigures) line << ' ' << f;
  } else {
    line << ' ' << gScript.menuRss << ' ' << gScript.cabinRss << ' ' << gScript.menuCopy << ' ' << gScript.cabinCopy;
    for (double r : gScript.roundRss) line << ' ' << r;
  }
  line << '\n';
  const std::string text = line.str();
  if (write(gScript.out, text.data(), text.size()) != ssize_t(text.size())) code = 1;
  Enter(kDone);
  TPlatform::Instance()->Quit(code);
}

// Where game points show in the window. The window may cover the display (full screen without
// a window manager): the back buffer is shown scaled to fit, centred.
void Mapping(double* scale, int* left, int* top) {
  int w = 0, h = 0;
  SDL_GetWindowSize(host::GetSdlWindow(host::DXUTGetHWND()), &w, &h);
  *scale = std::min(double(w) / demo_points::kWidth, double(h) / demo_points::kHeight);
  *left = int((w - demo_points::kWidth * *scale) / 2);
  *top = int((h - demo_points::kHeight * *scale) / 2);
}

void Click(int x, int y) {
  double scale = 1;
  int left = 0, top = 0;
  Mapping(&scale, &left, &top);
  game_run::Click(left + int(x * scale), top + int(y * scale));
}

// The story route's steps for one run: the menu, then each route and the menu after it.
void NoteMemory() {
  gScript.routeFigures.push_back(bench_memory::ResidentMiB());
  gScript.routeFigures.push_back(HeapInUseMiB());
  gScript.routeFigures.push_back(TextureCopyMiB());
}
// The menu shown (and no game window) for kSettle seconds: the memory noted, then then().
story_route::step OnMenu(const char* name, std::function<void()> then) {
  return {name, [then](t5_board*) {
            if (!Find("menu_window") || Find("game_window")) {
              story_route::gRoute.wait = 0;
              return false;
            }
            if (story_route::gRoute.wait++ == 0) gScript.phaseStart = Now();
            if (InPhase() < kSettle) return false;
            NoteMemory();
            then();
            return true;
          }};
}
// Whether the route just played got through: the take-off shown, the credits rolled, the menu back.
void CountRoute() {
  const story_route::record& r = story_route::gRoute;
  if (r.take_off_seen && r.credits_rolled && r.menu_back && r.percent == 100) ++gScript.routesThrough;
}
std::vector<story_route::step> RouteRunSteps() {
  std::vector<story_route::step> all;
  const auto play = [] { Click(demo_points::kPlayX, demo_points::kPlayY); };
  all.push_back(OnMenu("menu", play));
  for (int route = 1; route <= gScript.routes; ++route) {
    for (story_route::step& s : story_route::RouteSteps()) all.push_back(std::move(s));
    all.push_back(OnMenu("menu after a route", [route, play] {
      CountRoute();
      if (route == gScript.routes) return;
      story_route::gRoute = story_route::record();
      story_route::gRoute.keep_frames = false;
      play();
    }));
  }
  return all;
}

void RouteDraw() {
  static const std::vector<story_route::step> steps = RouteRunSteps();
  static story_route::TRouteRunner runner(kRouteStepFrames);
  if (gScript.phase == kDone) return;
  if (Now() - gScript.begun > kRouteGiveUp) return Finish(2);
  switch (runner.Advance(steps, Board())) {
    case story_route::TRouteRunner::kRunning: return;
    case story_route::TRouteRunner::kDone: return Finish(gScript.routesThrough == gScript.routes ? 0 : 4);
    case story_route::TRouteRunner::kStuck:
      if (getenv("KS_BENCH_STDERR")) std::fprintf(stderr, "stuck at '%s' after %s\n", runner.Stuck().c_str(), runner.Done().c_str());
      return Finish(3);
  }
}

void Draw() {
  game_draw_callback();
  {
    double scale = 1;
    int left = 0, top = 0;
    Mapping(&scale, &left, &top);
    gScript.hint.MapTo(float(scale), left, top);
    story_route::MapTo(scale, left, top);
  }
  gScript.hint.Step();
  if (gScript.route) return RouteDraw();
  if (gScript.phase != kDone && Now() - gScript.begun > kGiveUp) return Finish(2);
  t5_board* b = Board();
  // A requester the stats open is closed by its button.
  if (Find("game_req_window")) {
    if (InPhase() > 0.5) {
      Click(512, 456);
      gScript.phaseStart = Now();
    }
    return;
  }
  switch (gScript.phase) {
    case kMenu:
      if (!Find("menu_window")) return;
      if (InPhase() < kSettle) return;
      if (gScript.game == 0) {
        gScript.menuRss = bench_memory::ResidentMiB();
        gScript.menuCopy = TextureCopyMiB();
      }
      Click(demo_points::kPlayX, demo_points::kPlayY);
      Enter(kPlay);
      return;
    case kPlay:
      if (!Playing(b, "airship1")) return;
      Enter(kCabin);
      return;
    case kCabin:
      if (Find("req_tutorial_window") || InPhase() < kSettle) return;
      if (gScript.game == 0) {
        gScript.cabinRss = bench_memory::ResidentMiB();
        gScript.cabinCopy = TextureCopyMiB();
      }
      gScript.round = 0;
      gScript.scene = 0;
      gScript.sceneEntered = false;
      Enter(kVisit);
      return;
    case kVisit: {
      const char* scene = kScenes[gScript.scene];
      if (!gScript.sceneEntered) {
        if (b && InPhase() > 0.2 && b->states().root_id() == kStateGame) {
          b->change_scene(str(scene), true, false, false);
          gScript.sceneEntered = true;
          Enter(kVisit);
        }
        return;
      }
      if (!Playing(b, scene) || Find("req_tutorial_window") || InPhase() < kVisitTime) return;
      gScript.sceneEntered = false;
      Enter(kVisit);
      if (++gScript.scene < std::size(kScenes)) return;
      gScript.scene = 0;
      gScript.roundRss.push_back(bench_memory::ResidentMiB());
      if (++gScript.round < gScript.rounds) return;
      if (++gScript.game == 2) return Finish(0);
      // The player leaves for the main menu through the pause window.
      game_run::Focus(false);
      Enter(kPause);
      return;
    }
    case kPause:
      if (!Find("pause_window") || InPhase() < 1.0) return;
      game_run::Focus(true);
      Click(demo_points::kMenuX, demo_points::kMenuY);
      Enter(kBackToMenu);
      return;
    case kBackToMenu:
      if (!Find("menu_window")) return;
      Enter(kMenu);
      return;
    case kDone: return;
  }
}

bool Init(const char* commandLine) {
  gScript.begun = Now();
  Enter(kMenu);
  story_route::gRoute.keep_frames = false;
  return game_init_callback(commandLine);
}

// The game's update, at most 60 frames a second as on a player's screen.
void Update(float elapsed) {
  static double last = 0;
  const double now = Now();
  if (last > 0 && now - last < 1.0 / 60) usleep(useconds_t((1.0 / 60 - (now - last)) * 1e6));
  last = Now();
  game_update_callback(elapsed);
}

using Display = RunDisplay;

// Runs the game once in a child process: the story route played routes times, else rounds of
// visits in two games. The figures the run reports are put into figures; false when it did not
// end its play.
bool RunOnce(const Display& display, int rounds, int routes, std::vector<double>* figures, std::string* reply) {
  const TempFolder scratch("ks-play-memory-");
  if (scratch.path().empty()) return false;
  const std::string homeFolder = scratch.string();
  const char* home = homeFolder.c_str();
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
    gScript.route = routes > 0;
    gScript.routes = routes;
    gScript.rounds = rounds;
    RunGameProgram("bench-play-memory", Init, Draw, Update);
    std::_Exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[256];
  ssize_t n = 0;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  *reply = text;
  std::istringstream in(text);
  int code = -1;
  in >> code;
  double v = 0;
  while (in >> v) figures->push_back(v);
  return code == 0 && figures->size() == (routes > 0 ? size_t(3 * (routes + 1)) : size_t(4 + 2 * rounds));
}

void BM_PlayMemory(benchmark::State& state) {
  static Display display;
  if (display.name.empty()) {
    state.SkipWithError("no X display and no Xvfb");
    return;
  }
  const char* r = getenv("KS_PLAY_ROUNDS");
  const int rounds = std::clamp(r ? std::atoi(r) : 3, 1, 50);
  for (auto _ : state) {
    const double t0 = Now();
    std::vector<double> f;
    std::string reply;
    if (!RunOnce(display, rounds, 0, &f, &reply)) {
      static std::string error;
      error = "the game run did not end its rounds: " + reply;
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(Now() - t0);
    state.counters["menu_rss_mib"] = f[0];
    state.counters["cabin_rss_mib"] = f[1];
    state.counters["menu_texcopy_mib"] = f[2];
    state.counters["cabin_texcopy_mib"] = f[3];
    const double* rss = f.data() + 4;
    state.counters["round1_rss_mib"] = rss[0];
    state.counters["game1_end_rss_mib"] = rss[rounds - 1];
    state.counters["game2_end_rss_mib"] = rss[2 * rounds - 1];
    state.counters["game2_over_game1_pct"] = (rss[2 * rounds - 1] / rss[rounds - 1] - 1.0) * 100.0;
    if (rounds > 1) state.counters["round2_over_round1_pct"] = (rss[1] / rss[0] - 1.0) * 100.0;
    std::ostringstream rounds_text;
    for (int i = 0; i < 2 * rounds; ++i) rounds_text << (i ? " " : "") << int(rss[i] + 0.5);
    state.SetLabel(display.label + ", MiB after each round: " + rounds_text.str());
  }
}

void BM_StoryRouteMemory(benchmark::State& state) {
  static Display display;
  if (display.name.empty()) {
    state.SkipWithError("no X display and no Xvfb");
    return;
  }
  const char* r = getenv("KS_PLAY_ROUTES");
  const int routes = std::clamp(r ? std::atoi(r) : 2, 2, 10);
  for (auto _ : state) {
    const double t0 = Now();
    std::vector<double> f;
    std::string reply;
    if (!RunOnce(display, 0, routes, &f, &reply)) {
      static std::string error;
      error = "the game run did not play the route through each time (code 2: too long, 3: a step stuck, 4: an end "
              "not reached): " + reply;
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(Now() - t0);
    // Three figures a point: resident memory, heap in use, texture copies; the menu first.
    const auto rss = [&](int point) { return f[size_t(3 * point)]; };
    const auto heap = [&](int point) { return f[size_t(3 * point + 1)]; };
    const auto copy = [&](int point) { return f[size_t(3 * point + 2)]; };
    state.counters["menu_rss_mib"] = rss(0);
    state.counters["menu_heap_mib"] = heap(0);
    state.counters["menu_texcopy_mib"] = copy(0);
    for (int point : {1, 2}) {
      const std::string name = "route" + std::to_string(point);
      state.counters[name + "_rss_mib"] = rss(point);
      state.counters[name + "_heap_mib"] = heap(point);
      state.counters[name + "_texcopy_mib"] = copy(point);
    }
    state.counters["route2_over_route1_pct"] = (rss(2) / rss(1) - 1.0) * 100.0;
    if (routes > 2) state.counters["last_over_route2_pct"] = (rss(routes) / rss(2) - 1.0) * 100.0;
    std::ostringstream text;
    text.precision(1);
    text << std::fixed << ", MiB resident (heap in use) on the menu " << rss(0) << " (" << heap(0) << "), after each route:";
    for (int point = 1; point <= routes; ++point) text << ' ' << rss(point) << " (" << heap(point) << ')';
    state.SetLabel(display.label + text.str());
  }
}

}  // namespace

BENCHMARK(BM_StoryRouteMemory)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_PlayMemory)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
