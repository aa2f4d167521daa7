// Clicks and drags let go as the next press comes, within one frame (as on a slow machine),
// played by injected SDL input through the running program on the offscreen device: the crank,
// taken in the cabin, waits in the bar on the deck, and a click on the chimney has a line said
// over the deck. A press on the crank, then its release, a move to the chimney and a press
// there, all before the next frame, pick the crank up where it was pressed and put it down on
// the chimney, which refuses it (another line is said, the crank flies back to the bar). While
// that line shows, a press on the crank picks it up and carries it, a step a frame, to the winch.
// There the button comes up, the pointer moves on to the sky and the button goes down again, all
// before the next frame: the drop is where the button came up, so the crank is used on the winch
// (the sail is set, the bar is empty), and the press after it carries nothing on.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/game_main.h"
#include "board/description_box.h"
#include "board/game_states.h"
#include "board/t5_board.h"
#include "core/app/platform.h"
#include "entities/ent_handler.h"
#include "entities/mouse_state.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/story_route.h"
#include "support/tutorial_hint.h"

using namespace QM50;

namespace {

using namespace game_run;
using story_route::Find;
using story_route::Open;
using story_route::Playing;

constexpr int kCrankX = story_route::kCrankX, kCrankY = story_route::kCrankY;
constexpr int kWinchX = story_route::kWinchX, kWinchY = story_route::kWinchY;
// The chimney by the rail, which says a line when clicked; open sky over the deck, where
// nothing takes a drop.
constexpr int kChimneyX = 985, kChimneyY = 470;
constexpr int kSkyX = 600, kSkyY = 300;
constexpr int kSteps = 10;

TTutorialHintCloser gHint;
TRunChecks gChecks;

enum phase { kMenu, kCabin, kDeck, kClickDown, kClickedOn, kRefused, kSaid, kCarry, kPressedAgain, kUsed, kDone };
TRunSteps<phase> gSteps(kMenu, &gChecks);

struct run_record {
  int slot_x = 0, slot_y = 0, step = 0;
  bool refused = false, line_at_press = false, carried = false, used = false, drag_after = true;
  std::string line_before;
  int bar_after = -1;
  uint32_t presses = 0;
} gRun;

t5_board* Board() { return story_route::GameBoard(); }

bool CrankInSlot(t5_board* b) { return story_route::FirstInBar(b, "crank"); }

bool LineShown(t5_board* b) { return b && b->description().state() == description_box::kShown; }

bool Dragging(t5_board* b) {
  ent_handler* h = b ? b->entity_handler() : nullptr;
  return h && h->get_drag_controller().is_dragging();
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  t5_board* b = Board();
  switch (gSteps.Now()) {
    case kMenu:
      if (b) return gSteps.Next(kCabin);
      if (MenuTakesClicks() && gSteps.Every(60)) Click(demo_points::kPlayX, demo_points::kPlayY);
      if (gSteps.Over(4000)) gSteps.Fail("play did not start");
      return;
    case kCabin:
      if (!gSteps.Until(Playing(b, "airship1") && Open(b), 4000, "the cabin was not reached")) return;
      // Again while the crank has not come: a click given as the scene still settles may be lost.
      if (gSteps.Again(60)) Click(kCrankX, kCrankY);
      if (!CrankInSlot(b)) return;
      b->change_scene("airship2", false, false, false);
      return gSteps.Next(kDeck);
    case kDeck:
      if (!gSteps.Until(Playing(b, "airship2") && Open(b) && CrankInSlot(b), 4000, "the deck was not reached")) return;
      if (gSteps.Again(120)) Click(kChimneyX, kChimneyY);
      if (!LineShown(b)) return;
      {
        float x = 0, y = 0;
        b->inventory().slot_position(0, &x, &y);
        gRun.slot_x = int(x);
        gRun.slot_y = int(y);
      }
      gRun.line_before = b->last_description().c_str();
      gRun.presses = mouse_state::instance().presses(0);
      Mouse(SDL_MOUSEMOTION, gRun.slot_x, gRun.slot_y);
      Mouse(SDL_MOUSEBUTTONDOWN, gRun.slot_x, gRun.slot_y);
      return gSteps.Next(kClickDown);
    case kClickDown:
      if (!gSteps.Until(mouse_state::instance().presses(0) != gRun.presses, 600, "the press on the crank did not arrive"))
        return;
      // Let go on the crank, on to the chimney and down there, before the next frame.
      gRun.presses = mouse_state::instance().presses(0);
      Mouse(SDL_MOUSEBUTTONUP, gRun.slot_x, gRun.slot_y);
      Mouse(SDL_MOUSEMOTION, kChimneyX, kChimneyY);
      Mouse(SDL_MOUSEBUTTONDOWN, kChimneyX, kChimneyY);
      return gSteps.Next(kClickedOn);
    case kClickedOn:
      if (!gSteps.Until(mouse_state::instance().presses(0) != gRun.presses, 600, "the press on the chimney did not arrive"))
        return;
      Mouse(SDL_MOUSEBUTTONUP, kChimneyX, kChimneyY);
      return gSteps.Next(kRefused);
    case kRefused:
      // Refused, the crank says another line than the chimney's and flies back to its slot.
      if (!gSteps.Until(Playing(b, "airship2") && !Dragging(b) && CrankInSlot(b) && LineShown(b) &&
                            gRun.line_before != b->last_description().c_str(),
                        1200, "a click on the crank let go as a press on the chimney came did not carry it there"))
        return;
      gRun.refused = true;
      Mouse(SDL_MOUSEMOTION, gRun.slot_x, gRun.slot_y);
      Mouse(SDL_MOUSEBUTTONDOWN, gRun.slot_x, gRun.slot_y);
      gRun.line_at_press = true;
      return gSteps.Next(kSaid);
    case kSaid:
      if (!gSteps.Until(mouse_state::instance().is_down(0), 600, "the press on the crank did not arrive")) return;
      gRun.step = 0;
      return gSteps.Next(kCarry);
    case kCarry:
      // To the winch, a step a frame, the crank picked up on the way.
      if (++gRun.step <= kSteps) {
        Mouse(SDL_MOUSEMOTION, gRun.slot_x + (kWinchX - gRun.slot_x) * gRun.step / kSteps,
              gRun.slot_y + (kWinchY - gRun.slot_y) * gRun.step / kSteps);
        return;
      }
      if (!gSteps.Until(Dragging(b) && b->states().root_id() == kStateDragging &&
                            int(mouse_state::instance().mX) == kWinchX && int(mouse_state::instance().mY) == kWinchY,
                        600, "the press on the crank did not carry it to the winch"))
        return;
      gRun.carried = true;
      // Let go over the winch, on to the sky and down again, before the next frame.
      gRun.presses = mouse_state::instance().presses(0);
      Mouse(SDL_MOUSEBUTTONUP, kWinchX, kWinchY);
      Mouse(SDL_MOUSEMOTION, kSkyX, kSkyY);
      Mouse(SDL_MOUSEBUTTONDOWN, kSkyX, kSkyY);
      return gSteps.Next(kPressedAgain);
    case kPressedAgain:
      if (!gSteps.Until(mouse_state::instance().presses(0) != gRun.presses, 600, "the next press did not arrive")) return;
      Mouse(SDL_MOUSEBUTTONUP, kSkyX, kSkyY);
      return gSteps.Next(kUsed);
    case kUsed: {
      object* sail = Find(b, "sail");
      object* winch = Find(b, "winch");
      const bool settled = sail && sail->is_active() && sail->get_fade().is_completed() && winch &&
                           winch->get_fade().is_completed();
      if (!gSteps.Until(Playing(b, "airship2") && settled && !mouse_state::instance().is_down(0), 1200,
                        "the crank let go over the winch as the next press came was not used there"))
        return;
      gRun.used = true;
      gRun.bar_after = b->inventory().count();
      gRun.drag_after = Dragging(b);
      return gSteps.Finish(kDone);
    }
    case kDone:
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 30000); }

void RunAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("drop-between-frames-run-test", game_init_callback, Draw, Update);
  TRunChecks& check = gChecks;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 after its last step");
  check(gRun.refused, "clicked and let go as a press on the chimney comes, the crank is carried there and refused");
  check(gRun.line_at_press, "the crank is pressed on while a line is said over the deck");
  check(gRun.carried, "the press carries the crank to the winch");
  check(gRun.used, "let go over the winch as the next press comes, the crank is used there: the sail is set");
  check(gRun.bar_after == 0, "the crank used on the winch leaves the bar");
  check(!gRun.drag_after, "the press after the drop carries nothing on");
  std::fprintf(stderr, "code %d, phase %d (%s), fails %d\n", code, int(gSteps.Now()), gSteps.Failure().c_str(),
               check.Fails());
  check.Exit();
}

TEST(DropBetweenFramesRun, ADragLetGoOverItsTargetAsTheNextPressComesDropsThere) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
