// The screens every player sees, read from the display and compared region by region with the
// references in tests/game/play/screens/ (support/screen_check.h), played by injected SDL input
// through the game's own callbacks on an Xvfb of its own: at 1920 x 1080 in full screen, and in
// the game's 1024 x 768 window on a 1280 x 1024 display (switched to by Alt+Enter on the menu).
// The run reads the main menu, the three How-to-play pages (the first once its film is over),
// the cabin with its first hint up and then with the hint closed, the objectives chart, a
// message box with the pointer over its button, a diary page, the pause screen and the end
// panel. `make renew-screens` writes anew the references the screens no longer match.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "board/t5_board.h"
#include "core/app/platform.h"
#include "core/script/script.h"
#include "core/window/window.h"
#include "stats/progress_manager.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/story_route.h"
#include "support/tutorial_hint.h"
#include "ui/win_instructions.h"
#include "ui/win_req_tutorial.h"
#include "ui/win_video.h"
// Last: Xlib's macros.
#include "support/screen_check.h"
#include "support/screen_run.h"

using namespace QM50;

namespace {

using namespace game_run;
using namespace screen_run;
using namespace demo_points;
using screen_check::box;
using screen_check::region;

// A point of the cabin's floor, over nothing that answers, where the pointer rests while a screen
// is read.
constexpr int kRestX = 600, kRestY = 630;
// A point of the menu's harbour, beside its buttons.
constexpr int kMenuRestX = 200, kMenuRestY = 600;

enum phase {
  kMenu, kToWindow, kMenuRead, kHelp1, kHelp1Read, kHelp2, kHelp3, kHelpClosed, kHint, kCabin, kChart,
  kChartAway, kBox, kBoxClosed, kDiary, kDiaryClosed, kPause, kPauseClosed, kEnd, kDone
};

TTutorialHintCloser gHint;
TRunChecks gChecks;
TRunSteps<phase> gSteps(kMenu, &gChecks);
TFrameSettle gSettle;
screen_check::TScreenChecks* gScreens = nullptr;
bool gWindowed = false;
bool gHintClosing = false;
bool gFilmShown = false;

t5_board* Board() {
  win_game* w = story_route::game_window();
  return w ? w->board() : nullptr;
}

screen_check::placement Placement() {
  return screen_check::PicturePlacement(FullScreen(), Shape().scale, Shape().left, Shape().top);
}

// The regions each screen is read in, in game points: what must show, in cells small enough that
// a line of text or the pointer weighs in them; a whole screen in larger cells. Masked: what
// moves for good (the lantern's glow and the rain on the portholes' glass in the cabin, the
// hint's sparks round its hole) and what differs from run to run (the time played and the score
// it gives on the end panel).
constexpr box kCabinMoving = {250, 69, 684, 405};
constexpr box kHintHole = {230, 370, 670, 650};
// Where the pointer rests while the hint is read: the pointer over a hint is not this screen's
// concern, so the box round it is left out.
constexpr box kRestBox = {kRestX - 8, kRestY - 8, kRestX + 40, kRestY + 40};

// The menu's column of eight plates, 54 game points apart from the first at 236, the sky between
// them (where the clouds drift) left out.
std::vector<region> MenuRegions() {
  region buttons{"buttons", {388, 236, 636, 656}};
  for (int k = 0; k < 7; ++k) buttons.masks.push_back({388, 278 + 54 * k, 636, 290 + 54 * k});
  return {buttons};
}
std::vector<region> HelpRegions() { return {{"page", {102, 74, 922, 690}}}; }
std::vector<region> HintRegions() {
  return {{"box", {232, 8, 792, 236}}, {"dimmed", {0, 0, 1024, 768}, 8, {kHintHole, kRestBox}}};
}
// The cabin whole, and the pointer at its resting point in cells of two game points.
std::vector<region> CabinRegions() {
  return {{"screen", {0, 0, 1024, 768}, 8, {kCabinMoving}},
          {"pointer", {kRestX - 16, kRestY - 16, kRestX + 48, kRestY + 48}, 2}};
}
std::vector<region> ChartRegions() { return {{"sheet", {280, 140, 770, 450}}}; }

// The box (the pointer's box left out), and the pointer over its button in cells of two game
// points.
constexpr box kBoxPointer = {story_route::kRequesterOkX - 80, story_route::kRequesterOkY - 26,
                             story_route::kRequesterOkX + 80, story_route::kRequesterOkY + 44};
std::vector<region> BoxRegions() {
  return {{"box", {262, 160, 762, 500}, 4, {kBoxPointer}}, {"pointer", kBoxPointer, 2}};
}
std::vector<region> DiaryRegions() { return {{"pages", {0, 0, 1024, 768}}}; }
std::vector<region> PauseRegions() { return {{"board", {250, 150, 774, 560}}}; }
std::vector<region> EndRegions() { return {{"panel", {300, 100, 724, 580}, 4, {{600, 384, 700, 404}, {330, 448, 700, 470}}}}; }

// The next step, its settle begun afresh.
void Next(phase step) {
  gSettle.Reset();
  gSteps.Next(step);
}

// Asks for the screen's read once ready holds; true once the read is done.
bool ReadWhen(bool ready, const char* screen, std::vector<region> (*regions)()) {
  // Part 1 of the step: the read was asked for.
  if (gSteps.Part() == 0) {
    if (!ready) return false;
    gScreens->Ask(screen, regions());
    gSteps.ToPart(1);
    return false;
  }
  if (gScreens->Pending()) return false;
  gSteps.ToPart(0);
  return true;
}
// The same once a state holds and the game's frame has settled under it; the run fails with why
// when they have not come within the step's limit.
bool ReadWhenSettled(bool state, const char* screen, std::vector<region> (*regions)(), const char* why) {
  return ReadWhen(gScreens->Pending() || gSteps.UntilSettled(gSettle, state, 4000, why), screen, regions);
}

void Draw() {
  gScreens->Step();
  game_draw_callback();
  if (gHintClosing) gHint.Step();
  t5_board* b = Board();
  progress_manager* p = b ? story_route::Progress(b) : nullptr;
  switch (gSteps.Now()) {
    case kMenu:
      if (!gSteps.Until(MenuTakesClicks(), 4000, "the menu did not come")) return;
      if (!gWindowed) return Next(kMenuRead);
      Key(SDLK_RETURN, KMOD_LALT);
      return Next(kToWindow);
    case kToWindow:
      if (!gSteps.Until(!FullScreen() && MenuTakesClicks(), 2000, "Alt+Enter did not put the game in a window")) return;
      gHint.MapTo(1.0f, 0, 0);
      return Next(kMenuRead);
    case kMenuRead:
      // The pointer beside the buttons, the display's own pointer too (a window made or moved
      // takes the hover from where that one stands). The menu's rain falls over all of it: the
      // menu stands once it takes clicks.
      if (gSteps.Once()) {
        SDL_WarpMouseInWindow(host::GetSdlWindow(host::DXUTGetHWND()), X(kMenuRestX), Y(kMenuRestY));
        MoveGame(kMenuRestX, kMenuRestY);
      }
      if (!ReadWhen(gScreens->Pending() || gSteps.Until(MenuTakesClicks() && PointerAt(kMenuRestX, kMenuRestY), 2000,
                                                        "the menu did not take clicks"),
                    "menu", MenuRegions))
        return;
      ClickGame(kHelpX, kHelpY);
      return Next(kHelp1);
    case kHelp1: {
      auto* help = win_instructions::Cast(find_window("instructions_window"));
      if (!gSteps.Until(help && Ready("instructions_window") && help->page() == 0, 3000, "How to play did not open"))
        return;
      return Next(kHelp1Read);
    }
    case kHelp1Read: {
      // The first page read once its film is over: the movie window has shown a picture and let
      // it go at the film's end.
      auto* film = win_video::Cast(find_window("help_clip"));
      if (film && film->GetFrameTexture()) gFilmShown = true;
      const bool over = gFilmShown && film && !film->GetFrameTexture();
      if (!ReadWhenSettled(over && Ready("instructions_window"), "help1", HelpRegions,
                           "How to play's film did not play to its end"))
        return;
      ClickGame(kHelpNextX, kHelpNextY);
      return Next(kHelp2);
    }
    case kHelp2:
    case kHelp3: {
      const bool second = gSteps.Now() == kHelp2;
      auto* help = win_instructions::Cast(find_window("instructions_window"));
      if (!ReadWhenSettled(help && Ready("instructions_window") && help->page() == (second ? 1 : 2),
                           second ? "help2" : "help3", HelpRegions, "How to play did not turn the page"))
        return;
      if (second) {
        ClickGame(kHelpNextX, kHelpNextY);
        return Next(kHelp3);
      }
      ClickGame(kHelpCloseX, kHelpCloseY);
      return Next(kHelpClosed);
    }
    case kHelpClosed:
      if (!gSteps.Until(!find_window("instructions_window") && MenuTakesClicks(), 3000, "How to play did not close"))
        return;
      ClickGame(kPlayX, kPlayY);
      return Next(kHint);
    case kHint: {
      // The cabin's first-visit hint, standing on its still of the screen.
      if (!b && MenuTakesClicks() && gSteps.Again(60)) ClickGame(kPlayX, kPlayY);
      if (b && gSteps.Once()) MoveGame(kRestX, kRestY);
      auto* hint = dynamic_cast<win_req_tutorial*>(find_window("req_tutorial_window"));
      const bool standing = hint && hint->still() && !SplashShown() && Ready("req_tutorial_ok");
      if (!ReadWhenSettled(standing, "hint", HintRegions, "the cabin's first hint did not show")) return;
      gHintClosing = true;
      // The lantern's glow flickers on in the cabin.
      TCabinEntry::IgnoreMoving(gSettle);
      return Next(kCabin);
    }
    case kCabin:
      // The hint's button was clicked where the pointer stood: back to its resting point.
      if (!find_window("req_tutorial_window") && !PointerAt(kRestX, kRestY) && gSteps.Again(60)) MoveGame(kRestX, kRestY);
      if (!ReadWhenSettled(SceneOpen(b, "airship1") && PointerAt(kRestX, kRestY), "cabin", CabinRegions,
                           "the cabin did not settle"))
        return;
      ClickGame(kChartButtonX, kChartButtonY);
      return Next(kChart);
    case kChart:
      if (!ReadWhenSettled(p && p->panel_open() && story_route::SheetAt(*p, story_route::kSheetShownY), "chart",
                           ChartRegions, "the chart's button did not bring the chart down"))
        return;
      ClickGame(kChartButtonX, kChartButtonY);
      return Next(kChartAway);
    case kChartAway:
      if (!gSteps.Until(p && !p->panel_open() && SceneOpen(b, "airship1"), 3000, "the chart did not go")) return;
      b->show_requester("inventory_full", "inventory_full_tit", 0.0f, 0.0f);
      MoveGame(story_route::kRequesterOkX, story_route::kRequesterOkY);
      return Next(kBox);
    case kBox:
      // The pointer over the box's button.
      if (!ReadWhenSettled(find_window("game_req_window") && Ready("button1") &&
                               PointerAt(story_route::kRequesterOkX, story_route::kRequesterOkY),
                           "box", BoxRegions, "the message box did not come"))
        return;
      ClickGame(story_route::kRequesterOkX, story_route::kRequesterOkY);
      return Next(kBoxClosed);
    case kBoxClosed:
      if (!gSteps.Until(!find_window("game_req_window") && SceneOpen(b, "airship1"), 3000, "the box did not close"))
        return;
      MoveGame(kDiaryX, kDiaryY);
      ClickGame(kDiaryX, kDiaryY);
      return Next(kDiary);
    case kDiary:
      if (!find_window("journal_window") && gSteps.Again(60) && SceneOpen(b, "airship1"))
        ClickGame(kDiaryX, kDiaryY);
      if (!ReadWhenSettled(Ready("journal_window"), "diary", DiaryRegions, "the diary did not open")) return;
      ClickGame(kDiaryCloseX, kDiaryCloseY);
      return Next(kDiaryClosed);
    case kDiaryClosed:
      if (!gSteps.Until(!find_window("journal_window") && SceneOpen(b, "airship1"), 3000, "the diary did not close"))
        return;
      MoveGame(story_route::kPauseButtonX, story_route::kPauseButtonY);
      ClickGame(story_route::kPauseButtonX, story_route::kPauseButtonY);
      return Next(kPause);
    case kPause:
      if (!ReadWhenSettled(Ready("pause_window"), "pause", PauseRegions, "the pause screen did not open")) return;
      ClickGame(kResumeX, kResumeY);
      return Next(kPauseClosed);
    case kPauseClosed:
      if (!gSteps.Until(!find_window("pause_window") && SceneOpen(b, "airship1"), 3000, "Resume did not close the pause"))
        return;
      static_cast<TScript*>(game_script())->DoLuaString("game_over()");
      return Next(kEnd);
    case kEnd:
      if (!ReadWhenSettled(Ready("summary_window"), "end", EndRegions, "the end panel did not come")) return;
      TPlatform::Instance()->Quit(0);
      return Next(kDone);
    case kDone:
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 30000); }

[[noreturn]] void PlayOn(int w, int h) {
  const std::string size = gWindowed ? "1024x768" : std::to_string(w) + "x" + std::to_string(h);
  screen_check::TScreenChecks screens(std::string(KS_SOURCE_DIR) + "/tests/game/play/screens", size);
  screens.PlaceWith(Placement);
  gScreens = &screens;
  const int code = RunOnScreen(gHint, "screen-checks-test", Draw, Update);
  TRunChecks& check = gChecks;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 on the end panel");
  screens.Report(check);
  std::string read;
  for (const std::string& s : screens.Screens()) read += s + " ";
  std::fprintf(stderr, "%s: screens read %s(phase %d), fails %d\n", size.c_str(), read.c_str(), int(gSteps.Now()),
               check.Fails());
  check.Exit();
}

TEST(ScreenChecksRun, FullScreenAt1920x1080) { PlayOnScreens({{1920, 1080}}, PlayOn); }

TEST(ScreenChecksRun, WindowOf1024x768) {
  gWindowed = true;
  PlayOnScreens({{1280, 1024}}, PlayOn);
}

}  // namespace
