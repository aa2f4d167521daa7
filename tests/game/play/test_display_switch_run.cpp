// Alt+Enter in the running game, given as SDL key events at the main menu: each press switches
// between full screen and a window, and the game keeps the choice in the player's options and in
// the player's stored record ("fullscreen"), there and back; the menu is drawn again after each
// switch.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "base/profile_options.h"
#include "core/app/platform.h"
#include "persist/profiles.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"
#include "support/run_steps.h"

using namespace QM50;

namespace {

using namespace game_run;
using namespace demo_points;

TRunChecks gChecks;
enum phase { kMenu, kSwitch, kBack, kDone };
TRunSteps<phase> gSteps(kMenu, &gChecks);
TFrameSettle gSettle(8, 3000);
bool gStartedFull = false;
// What each switch left: the screen, the options and the stored record, and the menu's frame.
struct switched {
  bool seen = false, screen = false, option = false;
  int stored = -1;
  int lit = 0;
};
switched gWindowed, gFull;

void AltEnter() {
  for (uint32_t type : {uint32_t(SDL_KEYDOWN), uint32_t(SDL_KEYUP)}) {
    SDL_Event e{};
    e.type = type;
    e.key.windowID = WindowId();
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = SDLK_RETURN;
    e.key.keysym.scancode = SDL_SCANCODE_RETURN;
    e.key.keysym.mod = KMOD_LALT;
    SDL_PushEvent(&e);
  }
}

// The menu's plates: pixels of the box round "Play" and "Options" that are not dark.
int Lit(const std::vector<uint32_t>& frame) {
  if (frame.size() != size_t(kWidth) * kHeight) return 0;
  int n = 0;
  for (int y = 230; y < 400; ++y)
    for (int x = 400; x < 624; ++x) {
      const uint32_t c = frame[size_t(y) * kWidth + size_t(x)];
      n += Channel(c, 0) + Channel(c, 8) + Channel(c, 16) > 120 ? 1 : 0;
    }
  return n;
}

// Waits for the switch to full screen (or away from it) to reach the screen, the options and the
// stored record, then for the menu to be drawn again; true once recorded.
bool Record(switched& s, bool full) {
  profiles* store = game_profiles();
  TPlatform* platform = TPlatform::Instance();
  const bool reached = platform->IsFullscreen() == full && game_options()->fullscreen == full && store &&
                       store->get_user_int("fullscreen", -1) == (full ? 1 : 0);
  if (!gSteps.WaitFor(gSettle.Look(reached && MenuTakesClicks()), 1200)) return false;
  s.seen = true;
  s.screen = platform->IsFullscreen() == full;
  s.option = game_options()->fullscreen == full;
  s.stored = store ? store->get_user_int("fullscreen", -1) : -1;
  s.lit = Lit(gSettle.Frame());
  gSettle.Reset();
  return true;
}

void Draw() {
  game_draw_callback();
  switch (gSteps.Now()) {
    case kMenu:
      if (!gSteps.Until(gSettle.Look(MenuTakesClicks()), 3000, "the menu did not come")) return;
      gStartedFull = TPlatform::Instance()->IsFullscreen();
      gSettle.Reset();
      AltEnter();
      return gSteps.Next(kSwitch);
    case kSwitch:
      if (!Record(gWindowed, !gStartedFull)) return;
      AltEnter();
      return gSteps.Next(kBack);
    case kBack:
      if (!Record(gFull, gStartedFull)) return;
      TPlatform::Instance()->Quit(0);
      return gSteps.Next(kDone);
    default:
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 20000); }

bool Init(const char* commandLine) { return game_init_callback(commandLine); }

void Check(const switched& s, const char* what) {
  std::fprintf(stderr, "%s: seen %d, screen %d, option %d, stored %d, lit %d\n", what, s.seen, s.screen, s.option,
               s.stored, s.lit);
  gChecks(s.seen, "the switch was seen");
  gChecks(s.screen, "the screen follows Alt+Enter");
  gChecks(s.option, "the options keep the choice");
  gChecks(s.lit > 2000, "the menu is drawn after the switch");
}

void RunGame() {
  use_fresh_data_folder();
  const int code = RunGameProgram("display-switch-test", Init, Draw, Update);
  gChecks(code == 0, "the program ends normally");
  gChecks(gStartedFull, "a new player's game starts in full screen");
  Check(gWindowed, "to a window");
  gChecks(gWindowed.stored == 0, "the record says window");
  Check(gFull, "back to full screen");
  gChecks(gFull.stored == 1, "the record says full screen");
  gChecks.Exit();
}

TEST(DisplaySwitchRun, AltEnterSwitchesTheScreenAndKeepsTheChoice) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunGame(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
