// A paused game over the cabin's first-visit hint, played by injected input on the offscreen
// device: the player clicks "play", the hint opens over the start scene with its sparks, and the
// program window losing the focus opens the pause screen over it. While the pause screen is up
// nothing on screen moves (the hint's sparks hold still under it), so the device draws and
// presents next to no frame while the game's logic goes on running every frame. "Resume" closes
// the pause screen and the sparks move again.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/game_main.h"
#include "core/app/application.h"
#include "core/app/platform.h"
#include "host/d3d9/d3d9.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"
#include "support/sdl_click.h"

using namespace QM50;

namespace {

using namespace game_run;
using namespace demo_points;

using clock_type = std::chrono::steady_clock;
clock_type::time_point gStep;
int gPhase = 0;
int gFrames = 0;
// Game frames and device presentations over the paused stretch and over a stretch of play after it.
int gPausedFrames = 0, gPlayFrames = 0;
uint64_t gPausedPresented = 0, gPlayPresented = 0, gCount = 0;
bool gPauseOverHint = false, gResumed = false;
std::string gFailure;

bool After(int ms) { return clock_type::now() - gStep >= std::chrono::milliseconds(ms); }
void Next() {
  ++gPhase;
  gStep = clock_type::now();
}
void Fail(const char* why) {
  gFailure = why;
  TPlatform::Instance()->Quit(1);
}
bool SplashShown() {
  for (TWindow* w = TWindowManager::Instance()->GetTopModal(); w; w = w->GetParent())
    if (w->GetName() == "DisplaySplash") return true;
  return false;
}
uint64_t Presented() { return host::DXUTGetD3D9Device()->GetPresentedFrameCountForTest(); }

bool Init(const char* commandLine) {
  const bool ok = game_init_callback(commandLine);
  gStep = clock_type::now();
  return ok;
}

void Draw() {
  game_draw_callback();
  switch (gPhase) {
    case 0:
      if (!After(1500)) return;
      Click(kPlayX, kPlayY);
      Next();
      return;
    case 1:
      // The hint opens over the start scene, once the cabin's cut-scene is over (its layer,
      // popped at its end, would take a pause screen opened above it along).
      if (!find_window("req_tutorial_window") || SplashShown()) {
        if (After(30000)) Fail("no hint over the start scene");
        return;
      }
      if (!After(1000)) return;
      Focus(true);
      Focus(false);
      Next();
      return;
    case 2:
      // The pause screen settles over the hint, then a stretch is counted.
      if (!find_window("pause_window")) {
        if (After(5000)) Fail("no pause screen");
        return;
      }
      if (!After(1000)) return;
      gPauseOverHint = find_window("req_tutorial_window") != nullptr;
      gCount = Presented();
      gFrames = 0;
      Next();
      return;
    case 3:
      if (gFrames < 60) return;
      gPausedFrames = gFrames;
      gPausedPresented = Presented() - gCount;
      Focus(true);
      Click(kResumeX, kResumeY);
      Next();
      return;
    case 4:
      if (find_window("pause_window")) {
        if (After(5000)) Fail("the pause screen stays");
        return;
      }
      if (!After(500)) return;
      gResumed = find_window("req_tutorial_window") != nullptr;
      gCount = Presented();
      gFrames = 0;
      Next();
      return;
    case 5:
      if (gFrames < 60) return;
      gPlayFrames = gFrames;
      gPlayPresented = Presented() - gCount;
      TPlatform::Instance()->Quit(0);
      Next();
      return;
    default:
      return;
  }
}

// The cut-scene variant: the focus goes while the cabin's cut-scene holds its layer; the pause
// screen opens once the cut-scene has ended and stays (the cut-scene's end pops every layer
// above its own, so a pause screen opened over it would go with it).
int gSplashPhase = 0;
bool gPauseStayed = false;
void DrawSplash() {
  game_draw_callback();
  switch (gSplashPhase) {
    case 0:
      if (!After(1500)) return;
      Click(kPlayX, kPlayY);
      ++gSplashPhase;
      gStep = clock_type::now();
      return;
    case 1:
      if (!SplashShown()) {
        if (After(30000)) Fail("no cut-scene");
        return;
      }
      Focus(true);
      Focus(false);
      ++gSplashPhase;
      gStep = clock_type::now();
      return;
    case 2:
      if (SplashShown() || !find_window("pause_window")) {
        if (After(30000)) Fail("no pause screen after the cut-scene");
        return;
      }
      gFrames = 0;
      ++gSplashPhase;
      return;
    case 3:
      if (gFrames < 60) return;
      gPauseStayed = find_window("pause_window") != nullptr;
      TPlatform::Instance()->Quit(0);
      ++gSplashPhase;
      return;
    default:
      return;
  }
}

int gAllFrames = 0;
void Update(float elapsed) {
  UpdateWithFrameCap(elapsed, gAllFrames, 20000);
  ++gFrames;
}

void RunAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("pause-over-hint-test", Init, Draw, Update);
  std::fprintf(stderr, "code %d, phase %d (%s), pause over hint %d, resumed %d, paused: %llu of %d frames drawn, then %llu of %d\n",
               code, gPhase, gFailure.c_str(), gPauseOverHint ? 1 : 0, gResumed ? 1 : 0,
               static_cast<unsigned long long>(gPausedPresented), gPausedFrames,
               static_cast<unsigned long long>(gPlayPresented), gPlayFrames);
  // Paused, a frame is drawn only now and then (the pointer, a late fade); playing, the sparks
  // move every frame.
  const bool still = gPausedFrames >= 60 && gPausedPresented * 10 <= uint64_t(gPausedFrames);
  const bool moving = gPlayFrames >= 60 && gPlayPresented * 10 >= uint64_t(gPlayFrames) * 9;
  std::_Exit(code == 0 && gPauseOverHint && gResumed && still && moving ? 0 : 1);
}

TEST(PauseOverHint, NothingMovesUnderThePauseScreenSoItsFramesAreNotDrawnAgain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndCheck(), ::testing::ExitedWithCode(0), "code 0, phase 6 \\(\\), pause over hint 1, resumed 1");
}

void RunSplashAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("pause-over-hint-test", Init, DrawSplash, Update);
  std::fprintf(stderr, "code %d, phase %d (%s), pause stayed %d\n", code, gSplashPhase, gFailure.c_str(),
               gPauseStayed ? 1 : 0);
  std::_Exit(code == 0 && gPauseStayed ? 0 : 1);
}

TEST(PauseOverHint, AFocusLossDuringTheCutSceneOpensThePauseScreenOnceItHasEnded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunSplashAndCheck(), ::testing::ExitedWithCode(0), "code 0, phase 4 \\(\\), pause stayed 1");
}

}  // namespace
