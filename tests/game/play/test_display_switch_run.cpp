// Alt+Enter in the running game, given as SDL key events at the main menu on a display where a
// window fits (an Xvfb of its own at 1280 x 1024): each press switches between full screen and a
// window, and the game keeps the choice in the player's options and in the player's stored
// record ("fullscreen"), there and back.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "app/game_main.h"
#include "base/profile_options.h"
#include "core/app/platform.h"
#include "persist/profiles.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/tutorial_hint.h"
// Last: Xlib's macros.
#include "support/screen_run.h"

using namespace QM50;

namespace {

using namespace game_run;
using namespace screen_run;

TTutorialHintCloser gHint;
TRunChecks gChecks;
enum phase { kMenu, kSwitch, kBack, kDone };
TRunSteps<phase> gSteps(kMenu, &gChecks);
bool gStartedFull = false;
// What a switch left: the screen, the options and the stored record.
struct switched {
  bool seen = false, screen = false, option = false;
  int stored = -1;
};
switched gWindowed, gFull;

// Waits for the switch to full screen (or away from it) to reach the screen, the options and the
// stored record, with the menu taking clicks again; true once recorded, also when it did not
// come within the limit (the record then says what is missing).
bool Record(switched& s, bool full) {
  profiles* store = game_profiles();
  const int stored = store ? store->get_user_int("fullscreen", -1) : -1;
  const bool screen = TPlatform::Instance()->IsFullscreen() == full, option = game_options()->fullscreen == full;
  if (!gSteps.WaitFor(screen && option && stored == (full ? 1 : 0) && MenuTakesClicks(), 1200)) return false;
  s = {true, screen, option, stored};
  return true;
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  switch (gSteps.Now()) {
    case kMenu:
      if (!gSteps.Until(MenuTakesClicks(), 3000, "the menu did not come")) return;
      gStartedFull = TPlatform::Instance()->IsFullscreen();
      Key(SDLK_RETURN, KMOD_LALT);
      return gSteps.Next(kSwitch);
    case kSwitch:
      if (!Record(gWindowed, false)) return;
      Key(SDLK_RETURN, KMOD_LALT);
      return gSteps.Next(kBack);
    case kBack:
      if (!Record(gFull, true)) return;
      return gSteps.Finish(kDone);
    default:
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 20000); }

void Check(const switched& s, const char* what, int stored) {
  std::fprintf(stderr, "%s: seen %d, screen %d, option %d, stored %d\n", what, s.seen, s.screen, s.option, s.stored);
  gChecks(s.seen, "the switch was waited for");
  gChecks(s.screen, "the screen follows Alt+Enter");
  gChecks(s.option, "the options keep the choice");
  gChecks(s.stored == stored, "the player's stored record keeps the choice");
}

[[noreturn]] void PlayOn(int, int) {
  const int code = RunOnScreen(gHint, "display-switch-test", Draw, Update);
  gChecks(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 at the menu");
  gChecks(gStartedFull, "a new player's game starts in full screen");
  Check(gWindowed, "to a window", 0);
  Check(gFull, "back to full screen", 1);
  gChecks.Exit();
}

TEST(DisplaySwitchRun, AltEnterSwitchesTheScreenAndKeepsTheChoice) { PlayOnScreens({{1280, 1024}}, PlayOn); }

}  // namespace
