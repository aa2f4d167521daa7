// The pause and tutorial windows in the running game, through the game's own callbacks, its
// window types and its real window scripts on the offscreen device. Over a game screen whose
// board is paused and resumed by them: the pause screen ("windows/pause/pause.lua") dims the
// game behind its brass-rimmed board, and a click on "Resume" (an SDL event) closes it and
// resumes the board; the tutorial hint ("windows/game/game_req_tutorial.lua") darkens all but
// a hole round the hint point, where its sparks play, and its button closes it. Both frames are
// saved beside the build to look at.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/game_globals.h"
#include "app/game_main.h"
#include "board/t5_board.h"
#include "core/app/application.h"
#include "core/app/platform.h"
#include "core/file/fileindex.h"
#include "core/file/settings.h"
#include "core/render/imagecodec.h"
#include "core/script/script.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "persist/pers_io.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_frame.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/memory_pers_io.h"
#include "support/sdl_click.h"
#include "ui/win_base_fx.h"
#include "ui/win_req_tutorial.h"

using namespace QM50;

namespace {

using namespace game_run;

using namespace demo_points;
// The middle of the hint's button.
constexpr int kOkX = 512, kOkY = 214;
// The tutorial hint's point.
constexpr float kHintX = 300, kHintY = 480;

TRunSteps<> gSteps;
TScreenRest gRest;
std::unique_ptr<t5_board> gBoard;
win_base_fx* gGame = nullptr;
std::vector<uint32_t> gBefore, gPaused, gHint;
// The hint's frame read the look before gHint was, and the hint's live sparks as gHint was read.
std::vector<uint32_t> gHintEarlier;
int gParticles = -1;
// What the windows did to the board: depth and inactive flag while open, after closing.
int gDepthOpen = -1, gDepthAfter = -1, gHintDepthOpen = -1, gHintDepthAfter = -1;
bool gInactiveOpen = false, gPauseGone = false, gHintGone = false, gSaved = true;

TWindowManager* Windows() { return TPlatform::Instance()->GetWindowManager(); }
void Lua(const char* text) { game_script()->DoLuaString(text); }

std::vector<uint32_t> Capture(const char* png) {
  std::vector<uint32_t> px = ReadGameFrame(kWidth, kHeight);
  if (px.empty()) {
    gSteps.Fail("no frame read back");
    return {};
  }
  if (png) gSaved = SaveGameFrame(px, kWidth, kHeight, png) && gSaved;
  return px;
}

bool Amber(uint32_t c);
uint32_t At(const std::vector<uint32_t>& px, int x, int y);

// The sparks round the hint point: amber pixels about it that the game had not there before the
// hint, those close beside it, and where they gather.
constexpr int kSparksSeen = 6;
constexpr int kSparksLeft = int(kHintX) - 110, kSparksTop = int(kHintY) - 110;
constexpr int kSparksRight = int(kHintX) + 110, kSparksBottom = int(kHintY) + 110;
struct Sparks {
  int seen = 0, near = 0, cx = -1, cy = -1;
};
Sparks SparksAt(const std::vector<uint32_t>& px) {
  Sparks s;
  if (px.size() != size_t(kWidth) * kHeight || gBefore.size() != px.size()) return s;
  long sx = 0, sy = 0;
  for (int y = kSparksTop; y < kSparksBottom; ++y)
    for (int x = kSparksLeft; x < kSparksRight; ++x) {
      if (!Amber(At(px, x, y)) || Amber(At(gBefore, x, y))) continue;
      sx += x;
      sy += y;
      ++s.seen;
      if (x >= int(kHintX) - 80 && x < int(kHintX) + 80 && y >= int(kHintY) - 110 && y < int(kHintY) + 60) ++s.near;
    }
  if (s.seen) {
    s.cx = int(sx / s.seen);
    s.cy = int(sy / s.seen);
  }
  return s;
}

void Draw() {
  game_draw_callback();
  gRest.Look();
  switch (gSteps.Now()) {
    case 0:
      // The main menu has shown; a game screen opens over it with its board: the title
      // picture stands for the scene.
      if (!gSteps.Until(find_window("menu_window") != nullptr, 4000, "no main menu")) return;
      Lua("PushModal('game') win_fx{ name = 'game_window', x = 0, y = 0, w = 1024, h = 768,"
          " Bitmap{ name = 'scene', image = 'windows/title/title.jpg', x = 0, y = 0 },"
          " Window{ name = 'game_pause', x = 980, y = 10, w = 40, h = 40 } }()");
      gGame = win_base_fx::Cast(find_window("game_window"));
      if (!gGame) return gSteps.Fail("no game window");
      gBoard = std::make_unique<t5_board>();
      gBoard->set_entity_handler(gGame->entities());
      gBoard->set_pers_io(new memory_pers_io);
      gBoard->init("game", "lv");
      gSteps.Next();
      return;
    case 1:
      // The game screen drawn and at rest.
      if (!gSteps.WaitFor(gRest.AtRest(10), 600)) return;
      gBefore = Capture(nullptr);
      Lua("PushModal('pause') ReadFile('windows/pause/pause.lua')");
      gSteps.Next();
      return;
    case 2:
      // The pause screen, once it has settled.
      if (!gSteps.WaitFor(find_window("pause_window") && gRest.AtRest(10), 600)) return;
      gPaused = Capture("pause-window.png");
      gDepthOpen = gBoard->pause_depth();
      gInactiveOpen = gGame->is_inactive();
      Click(kResumeX, kResumeY);
      gSteps.Next();
      return;
    case 3:
      if (!gSteps.WaitFor(!find_window("pause_window"), 600)) return;
      gPauseGone = find_window("pause_window") == nullptr;
      gDepthAfter = gBoard->pause_depth();
      // A requester with a position is a tutorial hint at that point.
      gBoard->show_requester("game_name", "pause_title", kHintX, kHintY);
      gSteps.Next();
      return;
    case 4: {
      // The darkener fades in (the hint then stands on its still).
      auto* hint = dynamic_cast<win_req_tutorial*>(find_window("req_tutorial_window"));
      if (!gSteps.WaitFor(hint && hint->still(), 600)) return;
      gSteps.Next();
      return;
    }
    case 5: {
      // The sparks are random and come and go: the frame is looked at every 10 frames until they
      // are seen gathered round the point and playing, the patch about it changed since the
      // look before (they are born, drift and fade; they advance by capped frame time, so a
      // loaded machine sees them later in frames); what is captured after the limit tells they
      // did not.
      if (!gSteps.Every(10)) return;
      auto* hint = dynamic_cast<win_req_tutorial*>(find_window("req_tutorial_window"));
      std::vector<uint32_t> now = Capture(nullptr);
      const bool playing = SparksAt(now).near >= kSparksSeen &&
                           Changed(gHintEarlier, now, kSparksLeft, kSparksTop, kSparksRight, kSparksBottom) >= kSparksSeen;
      if (!gSteps.WaitFor(playing, 3000)) {
        gHintEarlier = std::move(now);
        return;
      }
      gHint = std::move(now);
      gSaved = SaveGameFrame(gHint, kWidth, kHeight, "tutorial-window.png") && gSaved;
      gParticles = hint ? hint->hint_particles().particle_count() : -1;
      gHintDepthOpen = gBoard->pause_depth();
      Click(kOkX, kOkY);
      gSteps.Next();
      return;
    }
    case 6:
      if (!gSteps.WaitFor(!find_window("req_tutorial_window"), 600)) return;
      gHintGone = find_window("req_tutorial_window") == nullptr;
      gHintDepthAfter = gBoard->pause_depth();
      // The board goes before its game window, as the game window deletes its own.
      gBoard.reset();
      Windows()->DoPopModal("game");
      gSteps.Finish();
      return;
    default:
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 8000); }

int Bright(uint32_t c) { return int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF); }
uint32_t At(const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y) * kWidth + size_t(x)]; }
// The mean brightness of a square around the point.
int MeanBright(const std::vector<uint32_t>& px, int x, int y, int r) {
  long sum = 0, n = 0;
  for (int yy = y - r; yy <= y + r; ++yy)
    for (int xx = x - r; xx <= x + r; ++xx, ++n) sum += Bright(At(px, xx, yy));
  return int(sum / n);
}
template <class F>
int CountIn(const std::vector<uint32_t>& px, int left, int top, int right, int bottom, F f) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) n += f(At(px, x, y)) ? 1 : 0;
  return n;
}
bool Amber(uint32_t c) {
  const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
  return r > 0xC0 && g > 0x90 && b + 0x30 < g;
}
bool Brass(uint32_t c) {
  const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
  return r > b + 0x40 && g > b;
}

void RunAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("pause-window-test", game_init_callback, Draw, Update);
  if (gBefore.empty() || gPaused.empty() || gHint.empty()) {
    std::fprintf(stderr, "code %d, phase %d, no frames\n", code, gSteps.Now());
    std::_Exit(1);
  }
  // The pause screen: the game behind it dimmed (a corner away from the board), the board's
  // brass rim, the amber title.
  const int lit = MeanBright(gBefore, 120, 120, 6), dimmed = MeanBright(gPaused, 120, 120, 6);
  const int rim = CountIn(gPaused, 302, 200, 330, 560, Brass);
  const int title = CountIn(gPaused, 312, 226, 712, 276, Amber);
  const int plates = CountIn(gPaused, 392, 318, 632, 510, Brass);
  // The hint: the hole keeps the game's light beside the point (left of the sparks), the rest
  // is dark (the glow of the horizon far right, and the right edge); sparks round the point.
  const int hole = MeanBright(gHint, int(kHintX) - 80, int(kHintY), 4);
  const int hole_before = MeanBright(gBefore, int(kHintX) - 80, int(kHintY), 4);
  const int far = MeanBright(gHint, 700, 470, 6), far_before = MeanBright(gBefore, 700, 470, 6);
  const int edge = MeanBright(gHint, 1000, 470, 6), edge_before = MeanBright(gBefore, 1000, 470, 6);
  const int board = CountIn(gHint, 232, 24, 792, 274, Brass);
  // The sparks gather round the hint point and play: the patch about it changed between the
  // last two looks, and the hint's particle system holds live sparks.
  const Sparks seen = SparksAt(gHint);
  const int sparks = seen.near, cx = seen.cx, cy = seen.cy;
  const int played = Changed(gHintEarlier, gHint, kSparksLeft, kSparksTop, kSparksRight, kSparksBottom);
  std::fprintf(stderr,
               "code %d, saved %d, pause depth %d inactive %d, after %d gone %d, hint depth %d after %d gone %d\n"
               "lit %d dimmed %d rim %d title %d plates %d; hole %d/%d far %d/%d edge %d/%d sparks %d at %d,%d played %d "
               "particles %d board %d\n",
               code, gSaved ? 1 : 0, gDepthOpen, gInactiveOpen ? 1 : 0, gDepthAfter, gPauseGone ? 1 : 0, gHintDepthOpen,
               gHintDepthAfter, gHintGone ? 1 : 0, lit, dimmed, rim, title, plates, hole, hole_before, far, far_before, edge,
               edge_before, sparks, cx, cy, played, gParticles, board);
  const bool looks = dimmed * 10 < lit * 7 && rim > 3000 && title > 150 && plates > 20000 && hole * 10 > hole_before * 7 &&
                     far * 2 < far_before && edge * 2 < edge_before && sparks >= kSparksSeen && std::abs(cx - int(kHintX)) < 20 && std::abs(cy - int(kHintY)) < 35 &&
                     played >= kSparksSeen && gParticles > 0 && board > 10000;
  std::_Exit(looks ? 0 : 1);
}

TEST(PauseRun, ThePauseScreenAndTheTutorialHintHoldTheBoardWhileOpen) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndCheck(), ::testing::ExitedWithCode(0),
              "code 0, saved 1, pause depth 1 inactive 1, after 0 gone 1, hint depth 1 after 0 gone 1");
}

}  // namespace
