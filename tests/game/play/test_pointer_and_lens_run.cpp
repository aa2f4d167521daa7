// The game's pointer, the help lens and the telescope's sky in the running game (offscreen, the
// game's 1024 x 768 window), played by injected input as a new player:
// - The game paused and left for the main menu, Options opened and closed with "Back", then
//   "Play": back in the cabin the game's arrow is drawn where the mouse is (on "Play"), not
//   where "Back" was clicked, before the mouse first moves.
// - The help lens lies clear of the diary book: filled, the whole glass turns amber on screen,
//   not only a rim beside the book (lens-cabin.png).
// - With Options' "The ship's own pointer" off, the telescope's sky hides the system pointer as
//   it does the game's own, and leaving the sky brings the system pointer back.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "base/game_host.h"
#include "base/game_mouse.h"
#include "base/profile_options.h"
#include "board/board.h"
#include "board/cursor_manager.h"
#include "board/game_states.h"
#include "board/t5_board.h"
#include "core/app/platform.h"
#include "core/window/window.h"
#include "entities/ent_2d.h"
#include "persist/profiles.h"
#include "stats/stat_tirel5.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/tutorial_hint.h"
#include "ui/win_game.h"
#include "ui/win_main_menu.h"

using namespace QM50;

namespace {

using namespace game_run;
using namespace demo_points;

constexpr int kSkyX = 420, kSkyY = 440;

TTutorialHintCloser gHint;
TRunChecks gChecks;

enum phase {
  kStart, kFirstCabin, kPaused, kMenu, kOptions, kBack, kPlay, kCabin, kMoved, kLensEmpty, kLensFull, kTelescope, kSky,
  kOffSky, kDone
};
TRunSteps<phase> gSteps(kStart, &gChecks);
TPlayClicker gPlay;
TCabinEntry gCabin(gHint);
TFrameSettle gSettle;

struct run_record {
  int back_x = 0, back_y = 0;
  std::vector<uint32_t> first_frame, moved_frame, lens_empty, lens_full;
  float mouse_x = -1, mouse_y = -1;
  int lens_x = 0, lens_y = 0;
  int invisible_id = -1, applied_over_sky = -1, applied_off_sky = -1;
  int shown_over_sky = -1, shown_off_sky = -1;
} gRun;

t5_board* GameT5Board() {
  auto* w = cast_window<win_game>(find_window("game_window"));
  return w ? w->board() : nullptr;
}
stat_tirel5* Stats(t5_board* b) {
  if (b)
    for (game_manager* m : b->managers())
      if (auto* found = dynamic_cast<stat_tirel5*>(m)) return found;
  return nullptr;
}
void Draw() {
  game_draw_callback();
  gHint.Step();
  t5_board* b = GameT5Board();
  tirel_cursor* cursor = game_cursor();
  switch (gSteps.Now()) {
    case kStart:
      if (gCabin.Step(gSteps)) gSteps.Next(kFirstCabin);
      return;
    case kFirstCabin:
      // The first visit's hint closed: the game is paused and left for the main menu.
      if (Ready("game_pause") && gSteps.Again(60)) ClickWindow("game_pause");
      if (gSteps.Until(Shown("pause_window"), 4000, "the pause window did not open")) gSteps.Next(kPaused);
      return;
    case kPaused:
      if (Shown("menu_window")) return gSteps.Next(kMenu);
      if (Ready("pause_window") && gSteps.Again(60)) Click(kMenuX, kMenuY);
      gSteps.Until(false, 4000, "the main menu was not reached from the pause window");
      return;
    case kMenu:
      if (Shown("options_window")) return gSteps.Next(kOptions);
      if (Ready("main_menu_play") && gSteps.Again(60)) Click(kOptionsX, kOptionsY);
      gSteps.Until(false, 4000, "the options did not open");
      return;
    case kOptions:
      if (find_window("options_window") && Ready("options_back") && gSteps.Again(60)) {
        const TRect r = find_window("options_back")->GetGlobalRect();
        gRun.back_x = (r.left + r.right) / 2;
        gRun.back_y = (r.top + r.bottom) / 2;
        Click(gRun.back_x, gRun.back_y);
      }
      if (gSteps.Until(gRun.back_x > 0 && !find_window("options_window"), 4000, "Back did not close the options"))
        gSteps.Next(kBack);
      return;
    case kBack:
      if (PlayUntilBoard(gSteps, gPlay)) gSteps.Next(kPlay);
      return;
    case kPlay:
      // In the cabin, the mouse has not moved since "Play" was clicked.
      if (ScenePlayed(b, "airship1") && cursor && cursor->selected_id() >= 2) {
        gRun.mouse_x = game_mouse_x();
        gRun.mouse_y = game_mouse_y();
        gSteps.Next(kCabin);
      }
      gSteps.Until(false, 4000, "the cabin was not reached");
      return;
    case kCabin:
      // The cabin settled with the pointer where Play was clicked, then the mouse moves away.
      if (!gSteps.UntilSettled(gSettle, SceneOpen(b, "airship1"), 4000, "the cabin did not settle")) return;
      gRun.first_frame = gSettle.Frame();
      Mouse(SDL_MOUSEMOTION, 700, 120);
      return gSteps.Next(kMoved);
    case kMoved:
      if (!gSteps.UntilSettled(gSettle, game_mouse_x() == 700.0f && game_mouse_y() == 120.0f, 3000,
                               "the cabin did not settle with the pointer moved"))
        return;
      gRun.moved_frame = gSettle.Frame();
      if (stat_tirel5* stats = Stats(b)) {
        float x = 0, y = 0;
        if (ent_2d* lens = stats->layout_entity("help_fill")) lens->get_pos(&x, &y);
        gRun.lens_x = int(x);
        gRun.lens_y = int(y);
      }
      gSettle.Box(gRun.lens_x - 40, gRun.lens_y - 40, gRun.lens_x + 40, gRun.lens_y + 40);
      return gSteps.Next(kLensEmpty);
    case kLensEmpty: {
      stat_tirel5* stats = Stats(b);
      if (!stats) return gSteps.Fail("no stats");
      // Kept empty (the gauge refills as time goes by) until the lens shows it at rest.
      stats->lens().set_fill(0.0f);
      if (!gSteps.UntilSettled(gSettle, true, 3000, "the emptied lens did not settle")) return;
      gRun.lens_empty = gSettle.Frame();
      stats->lens().set_fill(1.0f);
      return gSteps.Next(kLensFull);
    }
    case kLensFull: {
      stat_tirel5* stats = Stats(b);
      if (!stats) return gSteps.Fail("no stats");
      if (!gSteps.UntilSettled(gSettle, stats->lens().level() >= 1.0f, 3000, "the filled lens did not settle")) return;
      gRun.lens_full = gSettle.Frame();
      SaveFrame(gRun.lens_full, "lens-cabin.png");
      gSettle.Box(0, 0, kWidth, kHeight);
      // The player turns the game's own pointer off (as Options' box does).
      profile_options& o = *game_options();
      o.custom_cursor = false;
      if (profiles* store = game_profiles()) store->apply_cursor_option(o);
      return gSteps.Next(kTelescope);
    }
    case kTelescope:
      // Through the door to the deck, and the deck's telescope; message boxes on the way (the
      // telescope's first visit says what to do) are closed by their button.
      if (find_window("game_req_window")) {
        if (Ready("button1") && gSteps.Again(30)) Click(512, 456);
      } else if (SceneOpen(b, "airship1") && gSteps.Again(60)) {
        Click(kDoorX, kDoorY);
      } else if (SceneOpen(b, "airship2") && gSteps.Again(60)) {
        Click(480, 430);
      }
      if (gSteps.Until(ScenePlayed(b, "ce_telescope") && !find_window("game_req_window") && !find_window("req_tutorial_window"),
                       6000, "the telescope was not reached")) {
        Mouse(SDL_MOUSEMOTION, kSkyX - 20, kSkyY - 20);
        gSteps.Next(kSky);
      }
      return;
    case kSky: {
      // Onto the sky once the pointer is beside it; read once the pointer the sky asks for is applied.
      if (game_mouse_x() == float(kSkyX - 20) && game_mouse_y() == float(kSkyY - 20) && gRun.invisible_id < 0) {
        Mouse(SDL_MOUSEMOTION, kSkyX, kSkyY);
        gRun.invisible_id = cursor ? cursor->id_of("invisible") : -1;
      }
      const bool hidden = cursor && gRun.invisible_id >= 0 && game_mouse_x() == float(kSkyX) &&
                          cursor->applied_id() == gRun.invisible_id && SDL_ShowCursor(SDL_QUERY) == SDL_DISABLE;
      if (!gSteps.WaitFor(hidden, 3000)) return;
      gRun.applied_over_sky = cursor ? cursor->applied_id() : -1;
      gRun.shown_over_sky = SDL_ShowCursor(SDL_QUERY);
      // Off the sky: the inventory bar.
      Mouse(SDL_MOUSEMOTION, 500, 730);
      return gSteps.Next(kOffSky);
    }
    case kOffSky: {
      const bool back = cursor && game_mouse_y() == 730.0f && cursor->applied_id() == 1 &&
                        SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
      if (!gSteps.WaitFor(back, 3000)) return;
      gRun.applied_off_sky = cursor ? cursor->applied_id() : -1;
      gRun.shown_off_sky = SDL_ShowCursor(SDL_QUERY);
      return gSteps.Finish(kDone);
    }
    default:
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 30000); }

// The game's arrow, 32 x 32 from the pointer, told by the frame changing there once the pointer
// has gone elsewhere.
int ArrowPixels(int x, int y) { return Changed(gRun.first_frame, gRun.moved_frame, x - 2, y - 2, x + 30, y + 30); }

[[noreturn]] void RunAndCheck() {
  use_fresh_data_folder();
  TCabinEntry::IgnoreMoving(gSettle);
  const int code = RunGameProgram("pointer-lens-test", game_init_callback, Draw, Update);
  gChecks(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 at the telescope");
  // The pointer after Back and Play.
  std::fprintf(stderr, "back at %d,%d; mouse in the cabin %.0f,%.0f; arrow pixels at play %d, at back %d\n", gRun.back_x,
               gRun.back_y, gRun.mouse_x, gRun.mouse_y, ArrowPixels(kPlayX, kPlayY), ArrowPixels(gRun.back_x, gRun.back_y));
  gChecks(gRun.mouse_x == float(kPlayX) && gRun.mouse_y == float(kPlayY),
          "in the cabin the game's pointer is where Play was clicked");
  gChecks(ArrowPixels(kPlayX, kPlayY) > 40, "the game's arrow is drawn at Play's place before the mouse moves");
  gChecks(ArrowPixels(gRun.back_x, gRun.back_y) == 0, "nothing is drawn where Back was clicked");
  // The lens: the glass inside the rim fills on screen.
  const int r = 28;
  const int glass = Changed(gRun.lens_empty, gRun.lens_full, gRun.lens_x - r, gRun.lens_y - r, gRun.lens_x + r, gRun.lens_y + r);
  std::fprintf(stderr, "lens at %d,%d: %d of %d pixels of its glass change when it fills\n", gRun.lens_x, gRun.lens_y, glass,
               4 * r * r);
  gChecks(glass > 2 * r * r, "the filled lens shows over most of its glass (nothing lies over it)");
  // The telescope with the system pointer.
  std::fprintf(stderr, "sky: applied %d (invisible %d) shown %d; off the sky applied %d shown %d\n", gRun.applied_over_sky,
               gRun.invisible_id, gRun.shown_over_sky, gRun.applied_off_sky, gRun.shown_off_sky);
  gChecks(gRun.invisible_id > 1 && gRun.applied_over_sky == gRun.invisible_id && gRun.shown_over_sky == SDL_DISABLE,
          "with the system pointer chosen, the sky hides it");
  gChecks(gRun.applied_off_sky == 1 && gRun.shown_off_sky == SDL_ENABLE, "off the sky the system pointer is back");
  gChecks.Exit();
}

TEST(PointerAndLensRun, ThePointerAfterBackTheLensClearOfTheDiaryAndTheSkyWithTheSystemPointer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndCheck(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
