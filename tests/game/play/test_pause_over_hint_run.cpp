// A paused game over the cabin's first-visit hint, played by injected input on the offscreen
// device: the player clicks "play", the hint opens over the start scene with its sparks, and the
// program window losing the focus opens the pause screen over it. While the pause screen is up
// nothing on screen moves (the hint's sparks hold still under it), so the device draws and
// presents next to no frame while the game's logic goes on running every frame. "Resume" closes
// the pause screen and the sparks move again.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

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
#include "support/run_steps.h"
#include "support/sdl_click.h"
#include "ui/win_req_tutorial.h"

using namespace QM50;

namespace {

using namespace game_run;
using namespace demo_points;

TRunSteps<> gSteps;
TScreenRest gRest;
int gFrames = 0;
// Game frames and device presentations over the paused stretch and over a stretch of play after it.
int gPausedFrames = 0, gPlayFrames = 0;
uint64_t gPausedPresented = 0, gPlayPresented = 0, gCount = 0;
bool gPauseOverHint = false, gResumed = false;

// The menu: "play", given again until the game's screen opens; a run in which it does not
// fails with why.
TPlayClicker gPlay;
void Play(const char* why) {
  if (gPlay.Step()) return gSteps.Next();
  gSteps.Until(false, 4000, why);
}

void Draw() {
  game_draw_callback();
  gRest.Look();
  auto* hint = dynamic_cast<win_req_tutorial*>(find_window("req_tutorial_window"));
  switch (gSteps.Now()) {
    case 0:
      return Play("no hint over the start scene");
    case 1:
      // The hint opens over the start scene, once the cabin's cut-scene is over (its layer,
      // popped at its end, would take a pause screen opened above it along), and its darkener
      // has faded in: the screen stands on the hint's still.
      if (!gSteps.Until(hint && !SplashShown(), 8000, "no hint over the start scene") || !hint->still()) return;
      Focus(true);
      Focus(false);
      gSteps.Next();
      return;
    case 2:
      // The pause screen settles over the hint (the screen comes to rest, or the stretch
      // counted tells it did not), then a stretch is counted.
      if (!gSteps.Until(find_window("pause_window") != nullptr, 2000, "no pause screen")) return;
      if (!gSteps.WaitFor(gRest.AtRest(10), 600)) return;
      gPauseOverHint = hint != nullptr;
      gCount = Presented();
      gFrames = 0;
      gSteps.Next();
      return;
    case 3:
      if (gFrames < 60) return;
      gPausedFrames = gFrames;
      gPausedPresented = Presented() - gCount;
      Focus(true);
      Click(kResumeX, kResumeY);
      gSteps.Next();
      return;
    case 4:
      // Play again: the hint's sparks move on.
      if (!gSteps.Until(!find_window("pause_window"), 2000, "the pause screen stays")) return;
      gResumed = hint != nullptr;
      gCount = Presented();
      gFrames = 0;
      gSteps.Next();
      return;
    case 5:
      if (gFrames < 60) return;
      gPlayFrames = gFrames;
      gPlayPresented = Presented() - gCount;
      gSteps.Finish();
      return;
    default:
      return;
  }
}

// The cut-scene variant: the focus goes while the cabin's cut-scene holds its layer; the pause
// screen opens once the cut-scene has ended and stays (the cut-scene's end pops every layer
// above its own, so a pause screen opened over it would go with it).
bool gPauseStayed = false;
void DrawSplash() {
  game_draw_callback();
  switch (gSteps.Now()) {
    case 0:
      return Play("no cut-scene");
    case 1:
      if (!gSteps.Until(SplashShown(), 8000, "no cut-scene")) return;
      Focus(true);
      Focus(false);
      gSteps.Next();
      return;
    case 2:
      if (!gSteps.Until(!SplashShown() && find_window("pause_window"), 8000, "no pause screen after the cut-scene")) return;
      gFrames = 0;
      gSteps.Next();
      return;
    case 3:
      if (gFrames < 60) return;
      gPauseStayed = find_window("pause_window") != nullptr;
      gSteps.Finish();
      return;
    default:
      return;
  }
}

void Update(float elapsed) {
  UpdateWithFrameCap(elapsed, gSteps.Frames(), 20000);
  ++gFrames;
}

void RunAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("pause-over-hint-test", game_init_callback, Draw, Update);
  std::fprintf(stderr, "code %d, phase %d (%s), pause over hint %d, resumed %d, paused: %llu of %d frames drawn, then %llu of %d\n",
               code, gSteps.Now(), gSteps.Failure().c_str(), gPauseOverHint ? 1 : 0, gResumed ? 1 : 0,
               static_cast<unsigned long long>(gPausedPresented), gPausedFrames,
               static_cast<unsigned long long>(gPlayPresented), gPlayFrames);
  // Paused, a frame is drawn only now and then (the pointer, a late fade); playing, the sparks
  // move every frame.
  const bool still = gPausedFrames >= 60 && gPausedPresented * 10 <= uint64_t(gPausedFrames);
  const bool moving = gPlayFrames >= 60 && gPlayPresented * 10 >= uint64_t(gPlayFrames) * 9;
  std::_Exit(code == 0 && gPauseOverHint && gResumed && still && moving ? 0 : 1);
}

TEST(PauseOverHintRun, NothingMovesUnderThePauseScreenSoItsFramesAreNotDrawnAgain) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndCheck(), ::testing::ExitedWithCode(0), "code 0, phase 6 \\(\\), pause over hint 1, resumed 1");
}

void RunSplashAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("pause-over-hint-test", game_init_callback, DrawSplash, Update);
  std::fprintf(stderr, "code %d, phase %d (%s), pause stayed %d\n", code, gSteps.Now(), gSteps.Failure().c_str(),
               gPauseStayed ? 1 : 0);
  std::_Exit(code == 0 && gPauseStayed ? 0 : 1);
}

TEST(PauseOverHintRun, AFocusLossDuringTheCutSceneOpensThePauseScreenOnceItHasEnded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunSplashAndCheck(), ::testing::ExitedWithCode(0), "code 0, phase 4 \\(\\), pause stayed 1");
}

}  // namespace
