// Text in full screen on displays of other shapes than the game's 1024 x 768 picture (an Xvfb of
// its own each, at 1920 x 1080 and 1280 x 1024, the game scaled into it): the menu's "Play" as
// the display shows it is the same after Options was opened and closed, and after Options'
// full-screen box went to a window and back, as on the menu's first settled frame
// (text-<w>x<h>-first.png, -after-options.png, -after-toggle.png). The patch is compared pixel
// by pixel; text drawn with every other row missing differs in hundreds of them, a rain streak
// crossing the plate in a few.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "core/app/platform.h"
#include "core/window/button.h"
#include "core/window/window.h"
#include "support/demo_points.h"
#include "support/game_run.h"
#include "support/tutorial_hint.h"
#include "ui/win_options.h"
// Last: Xlib's macros.
#include "support/screen_run.h"

using namespace QM50;

namespace {

using namespace game_run;
using namespace screen_run;
using namespace demo_points;

// The box of the text on the menu's "Play" plate (game pixels).
constexpr int kTextLeft = 432, kTextTop = 242, kTextRight = 592, kTextBottom = 276;

TTutorialHintCloser gHint;
TRunChecks gChecks;

enum phase { kFirst, kOptions, kBack, kAfterOptions, kToggle, kWindowed, kFullAgain, kBackAgain, kAfterToggle, kDone };
TRunSteps<phase> gSteps(kFirst, &gChecks);

// The "Play" text as the display shows it (read from the X server), row by row.
std::vector<uint32_t> ReadPlayText(ScreenPicture* whole = nullptr) {
  SyncWithServer();
  const ScreenPicture s = ReadScreen();
  std::vector<uint32_t> patch;
  if (s.w != Shape().w || s.h != Shape().h) return patch;
  for (int y = Y(kTextTop); y < Y(kTextBottom); ++y)
    for (int x = X(kTextLeft); x < X(kTextRight); ++x) patch.push_back(s.At(x, y));
  if (whole) *whole = s;
  return patch;
}

// Pixels that differ by more than 32 on a channel; -1 when the patches cannot be compared.
int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.empty() || a.size() != b.size()) return -1;
  int n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += Near(a[i], b[i], 32) ? 0 : 1;
  return n;
}

// Whether the menu alone is up and takes clicks (its fade-in over, no options over it).
bool MenuAlone() { return !find_window("options_window") && MenuTakesClicks(); }

// Whether the options window takes clicks and no display switch is still to be made.
bool OptionsReady() { return Ready("options_back") && Ready("options_fullscreen") && !display_switch_pending(); }

// The menu settled: while the menu alone takes clicks, the patch read every 20 frames until two
// reads in a row are alike.
struct settled_patch {
  std::vector<uint32_t> last, patch;
  ScreenPicture screen;
  int frames = 0;
  // Called once a frame with whether the menu alone is up; true once settled, the patch then in
  // `patch`.
  bool Look(bool menu) {
    if (!menu) {
      frames = 0;
      last.clear();
      return false;
    }
    if (++frames % 20 != 0) return false;
    ScreenPicture s;
    std::vector<uint32_t> now = ReadPlayText(&s);
    const int d = Differing(now, last);
    last = now;
    if (d < 0 || d > 4) return false;
    patch = std::move(now);
    screen = std::move(s);
    return true;
  }
};

struct run_record {
  std::vector<uint32_t> first, after_options, after_toggle;
  int lit_first = 0;
  bool windowed = false, full_again = false;
} gRun;
settled_patch gSettle;

void Save(const ScreenPicture& s, const char* name) {
  const std::string file = "text-" + std::to_string(Shape().w) + "x" + std::to_string(Shape().h) + "-" + name + ".png";
  gChecks(SaveGameFrame(s.px, s.w, s.h, file.c_str()), (file + " is saved").c_str());
}

void ClickWindow(const char* name) { game_run::ClickWindow(name, ClickGame); }

void Draw() {
  game_draw_callback();
  switch (gSteps.Now()) {
    case kFirst:
      if (gSettle.Look(MenuAlone())) {
        gRun.first = gSettle.patch;
        Save(gSettle.screen, "first");
        return gSteps.Next(kOptions);
      }
      gSteps.Until(false, 3000, "the menu did not settle");
      return;
    case kOptions:
      // Options again while the menu alone stays up: a click may come before it takes one.
      if (MenuAlone() && gSteps.Again(60)) ClickGame(kOptionsX, kOptionsY);
      if (gSteps.Until(OptionsReady(), 3000, "the options did not open")) gSteps.Next(kBack);
      return;
    case kBack:
      // Back again while the options stay up and take clicks: a click may come before they do.
      if (OptionsReady() && gSteps.Again(60)) ClickWindow("options_back");
      if (gSteps.Until(!find_window("options_window"), 600, "Back did not close the options")) gSteps.Next(kAfterOptions);
      return;
    case kAfterOptions:
      if (gSettle.Look(MenuAlone())) {
        gRun.after_options = gSettle.patch;
        Save(gSettle.screen, "after-options");
        return gSteps.Next(kToggle);
      }
      gSteps.Until(false, 3000, "the menu did not settle after Options");
      return;
    case kToggle:
      if (MenuAlone() && gSteps.Again(60)) ClickGame(kOptionsX, kOptionsY);
      // The box switches the display each time it is clicked: clicked once, as soon as it takes
      // clicks.
      if (gSteps.Until(OptionsReady(), 3000, "the options did not open again")) {
        ClickWindow("options_fullscreen");
        gSteps.Next(kWindowed);
      }
      return;
    case kWindowed:
      if (gSteps.Until(!FullScreen() && OptionsReady(), 600, "the box did not switch to a window")) {
        gRun.windowed = true;
        ClickWindow("options_fullscreen");
        gSteps.Next(kFullAgain);
      }
      return;
    case kFullAgain:
      if (gSteps.Until(FullScreen() && OptionsReady(), 600, "the box did not switch back to full screen")) {
        gRun.full_again = true;
        gSteps.Next(kBackAgain);
      }
      return;
    case kBackAgain:
      if (OptionsReady() && gSteps.Again(60)) ClickWindow("options_back");
      if (gSteps.Until(!find_window("options_window"), 600, "Back did not close the options after the switch"))
        gSteps.Next(kAfterToggle);
      return;
    case kAfterToggle:
      if (gSettle.Look(MenuAlone())) {
        gRun.after_toggle = gSettle.patch;
        Save(gSettle.screen, "after-toggle");
        return gSteps.Finish(kDone);
      }
      gSteps.Until(false, 3000, "the menu did not settle after the switch");
      return;
    default:
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 30000); }

[[noreturn]] void PlayOn(int, int) {
  const int code = RunOnScreen(gHint, "full-screen-text-test", Draw, Update);
  gChecks(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 on the menu");
  gChecks(gRun.windowed && gRun.full_again, "Options' box went to a window and back to full screen");
  // The text is there to compare: dark letters on the brass plate.
  int letters = 0;
  for (uint32_t c : gRun.first) letters += Channel(c, 16) < 110 ? 1 : 0;
  std::fprintf(stderr, "%dx%d: %zu pixels in the patch, %d of them letters\n", Shape().w, Shape().h, gRun.first.size(), letters);
  gChecks(letters > 150, "the first frame shows the Play text");
  // A rain streak may cross the plate between the frames: a few pixels. Text with every other
  // row missing differs in hundreds.
  const int allowed = int(gRun.first.size() / 100);
  const int after_options = Differing(gRun.first, gRun.after_options);
  const int after_toggle = Differing(gRun.first, gRun.after_toggle);
  std::fprintf(stderr, "%dx%d: differing pixels after Options %d, after the switch %d\n", Shape().w, Shape().h,
               after_options, after_toggle);
  gChecks(after_options >= 0 && after_options <= allowed, "after Options the menu's Play reads as on the first frame");
  gChecks(after_toggle >= 0 && after_toggle <= allowed, "after the full-screen switch the menu's Play reads as on the first frame");
  gChecks.Exit();
}

TEST(FullScreenTextRun, TheMenusTextAfterOptionsIsTheFirstFramesText) {
  PlayOnScreens({{1920, 1080}, {1280, 1024}}, PlayOn);
}

}  // namespace
