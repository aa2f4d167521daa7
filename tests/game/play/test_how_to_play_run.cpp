// How to play as a player meets it, by injected SDL input through the running program on a
// display of its own (an Xvfb driven through SDL's X11 driver, the game in full screen) at
// 1920 x 1080, 1280 x 1024 and 1024 x 768: the first page's film plays once and, once it is over
// and more than five seconds have gone by, the page still shows its picture where the film was:
// the still of the film's last frame, read back as a patch and compared with the still's own
// file (howto-<w>x<h>-film-over.png). "Next" turns to "Use what you carry", whose lines fit their
// box (-carry.png); "Previous" brings the first page back with its picture, and "Main menu"
// closes the window.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "core/app/platform.h"
#include "core/render/imagecodec.h"
#include "core/window/window.h"
#include "support/demo_points.h"
#include "support/game_run.h"
#include "support/text_fit.h"
#include "support/tutorial_hint.h"
#include "ui/win_instructions.h"
#include "ui/win_video.h"
// Last: Xlib's macros.
#include "support/screen_run.h"

using namespace QM50;

namespace {

using namespace game_run;
using namespace screen_run;
using namespace demo_points;

// Where the film lies on How to play's first page (game pixels) and where its picture lies in
// the still's file (inside the still's brass frame).
constexpr int kFilmX = 178, kFilmY = 218, kFilmW = 320, kFilmH = 240;
constexpr int kStillX = 8, kStillY = 8;
constexpr const char* kStillFile = "windows/instructions/page0.png";
// Longer than the film lasts and than the 3 to 5 seconds after which the picture went.
constexpr uint64_t kLookAfterMs = 5500;

TTutorialHintCloser gHint;
TRunChecks gChecks;

enum phase { kMenu, kFilm, kFilmOver, kCarry, kBack, kClose, kDone };
TRunSteps<phase> gSteps(kMenu, &gChecks);
TScreenshots gShots("howto");

struct run_record {
  uint64_t opened_ms = 0;
  bool film_played = false, film_over = false;
  int match_over = -1, match_back = -1;
  int texts_seen = 0;
  std::vector<std::string> misfits;
  std::string carry_title;
} gRun;

// The still's pixels as the game's own decoder reads them.
struct still_picture {
  std::vector<uint32_t> px;
  uint32_t w = 0, h = 0;
};
still_picture ReadStill() {
  still_picture s;
  uint32_t* px = nullptr;
  bool alpha = false;
  if (!DecodePngImage(str(kStillFile), &px, &s.w, &s.h, &alpha) || !px) return s;
  s.px.assign(px, px + size_t(s.w) * s.h);
  FreeImagePixels(px);
  return s;
}

// Pixels of the film's place on the page that show the still's picture (within 24 on every
// channel); -1 when the frame or the still cannot be read.
int StillPixelsShown() {
  static const still_picture still = ReadStill();
  const std::vector<uint32_t> frame = ReadFrame();
  if (frame.empty() || still.w < uint32_t(kStillX + kFilmW) || still.h < uint32_t(kStillY + kFilmH)) return -1;
  int n = 0;
  for (int y = 0; y < kFilmH; ++y)
    for (int x = 0; x < kFilmW; ++x)
      n += Near(frame[size_t(kFilmY + y) * kWidth + size_t(kFilmX + x)],
                still.px[size_t(kStillY + y) * still.w + size_t(kStillX + x)] | 0xFF000000u, 24)
               ? 1
               : 0;
  return n;
}

win_instructions* Help() { return win_instructions::Cast(find_window("instructions_window")); }
bool OnPage(int n) { return Help() && Ready("instructions_window") && Help()->page() == n; }

void ClickWindow(const char* name) { game_run::ClickWindow(name, ClickGame); }

void Draw() {
  gShots.Take(gChecks);
  game_draw_callback();
  switch (gSteps.Now()) {
    case kMenu:
      // Clicked again while the menu alone takes clicks (a click may come before it takes one).
      if (MenuTakesClicks() && gSteps.Again(60)) ClickGame(kHelpX, kHelpY);
      if (!gSteps.Until(OnPage(0), 3000, "How to play did not open on its first page")) return;
      gRun.opened_ms = NowMs();
      return gSteps.Next(kFilm);
    case kFilm: {
      // The film shows its pictures, then is over: its window lets its picture go.
      auto* film = win_video::Cast(find_window("help_clip"));
      gRun.film_played = gRun.film_played || (film && film->GetFrameTexture());
      gRun.film_over = gRun.film_played && film && !film->GetFrameTexture();
      if (!gSteps.Until(gRun.film_over && NowMs() - gRun.opened_ms > kLookAfterMs, 3000,
                        "the film did not play and end on the first page"))
        return;
      return gSteps.Next(kFilmOver);
    }
    case kFilmOver:
      gRun.match_over = StillPixelsShown();
      gShots.Ask("film-over");
      return gSteps.Next(kCarry);
    case kCarry:
      // Each click given once the screenshot asked for before it is taken, and again every 60
      // frames while the page it turns to has not come (a click lost).
      if (!OnPage(1) && Ready("help_next") && gSteps.Again(60)) ClickWindow("help_next");
      if (!gSteps.Until(OnPage(1), 600, "Next did not turn to the second page")) return;
      if (TWindow* page = find_window("page_1"))
        for (const std::string& bad : text_fit::TextsOutsideTheirBoxes(page, &gRun.texts_seen)) gRun.misfits.push_back(bad);
      gShots.Ask("carry");
      return gSteps.Next(kBack);
    case kBack:
      if (!OnPage(0) && Ready("help_previous") && gSteps.Again(60)) ClickWindow("help_previous");
      if (!gSteps.Until(OnPage(0), 600, "Previous did not bring the first page back")) return;
      gRun.match_back = StillPixelsShown();
      return gSteps.Next(kClose);
    case kClose:
      if (Ready("help_close") && gSteps.Again(60)) ClickWindow("help_close");
      if (!gSteps.Until(!find_window("instructions_window") && MenuTakesClicks(), 600, "Main menu did not close the window"))
        return;
      if (!gShots.Pending()) {
        TPlatform::Instance()->Quit(0);
        gSteps.Next(kDone);
      }
      return;
    case kDone:
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 30000); }

[[noreturn]] void PlayOn(int w, int h) {
  const int code = RunOnScreen(gHint, "how-to-play-test", Draw, Update);
  TRunChecks& check = gChecks;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 on the menu");
  check(gShots.Count() == 2, "the first page after the film and the second page are captured");
  check(gRun.film_played && gRun.film_over, "the film plays on the first page and ends");
  // The still drawn matches its file in every pixel; the board's dark field alone, where it has
  // gone, matches the still's dark sky in about half of them.
  constexpr int kMostOfThePicture = kFilmW * kFilmH * 95 / 100;
  check(gRun.match_over >= kMostOfThePicture, "once the film is over the first page still shows its picture");
  check(gRun.match_back >= kMostOfThePicture, "turned back to, the first page shows its picture");
  check(gRun.texts_seen >= 2, "the second page's title and lines are read");
  for (const std::string& bad : gRun.misfits) std::fprintf(stderr, "does not fit: %s\n", bad.c_str());
  check(gRun.misfits.empty(), "the second page's lines fit their box");
  CheckLogNamesNothingMissing(check, ReadRunLog(), {"could not be loaded", "is missing"});
  std::fprintf(stderr, "%dx%d: film %d/%d, still shown %d and %d of %d pixels, texts %d, fails %d (%s)\n", w, h,
               gRun.film_played, gRun.film_over, gRun.match_over, gRun.match_back, kFilmW * kFilmH, gRun.texts_seen,
               check.Fails(), gSteps.Failure().c_str());
  check.Exit();
}

TEST(HowToPlayRun, TheFirstPageKeepsItsPictureAfterTheFilmAndTheCarryPageFits) {
  PlayOnScreens({{1920, 1080}, {1280, 1024}, {1024, 768}}, PlayOn);
}

}  // namespace
