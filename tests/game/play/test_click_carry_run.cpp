// An item is carried by clicks, played by injected SDL input through the running program on the
// offscreen device, as a new player who reads "click it once to carry it": the crank, taken in
// the cabin, waits in the first slot of the bar on the deck (click-rest.png). A quick click on it
// (the button down and up between two frames) picks it up: the slot shows it no more and it
// rides under the pointer as the pointer moves (click-carried.png); the right button puts it
// back, and it flies into its slot again (click-back.png). A press held for some frames and let
// go in place picks it up as well; carried to the winch, a click there uses it: the sail is set
// and the bar is empty (click-used.png).

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "board/game_states.h"
#include "board/t5_board.h"
#include "core/app/platform.h"
#include "entities/mouse_state.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/sdl_click.h"
#include "support/story_route.h"
#include "support/tutorial_hint.h"

using namespace QM50;

namespace {

using namespace game_run;
using story_route::Find;
using story_route::Playing;

constexpr int kCrankX = story_route::kCrankX, kCrankY = story_route::kCrankY;
constexpr int kWinchX = story_route::kWinchX, kWinchY = story_route::kWinchY;
// Where the carried crank is looked at: open sky over the deck, away from the bar.
constexpr int kAwayX = 600, kAwayY = 300;
// Half the side of the boxes looked at: the slot's, and the carried item's under the pointer.
constexpr int kHalf = 30;

TTutorialHintCloser gHint;
TRunChecks gChecks;
// The first slot of the bar once nothing moves there (the bar hides the rain behind it).
TFrameSettle gSlotSettle(4, 10);

enum phase { kMenu, kCabin, kTaken, kDeck, kPicked, kMoved, kBack, kHeld, kHeldPicked, kToWinch, kUsed, kDone };
TRunSteps<phase> gSteps(kMenu, &gChecks);
TPlayClicker gPlay;

struct run_record {
  int slot_x = 0, slot_y = 0;
  bool picked_by_click = false, back_by_right = false, picked_by_held = false, used = false;
  int bar_after = -1;
  std::vector<uint32_t> rest_frame, carried_frame, back_frame, used_frame;
  int move_step = 0;
} gRun;

t5_board* Board() { return story_route::GameBoard(); }

bool CrankInSlot(t5_board* b) { return story_route::FirstInBar(b, "crank"); }

bool Carrying(t5_board* b) {
  return b && b->states().root_id() == kStateDragging && b->inventory().held_item() &&
         b->inventory().held_item()->get_name() == "crank";
}

bool InGame(t5_board* b) { return b && b->states().root_id() == kStateGame && !b->change_pending(); }

void RightClick(int x, int y) { sdl_click::PushClick(x, y, WindowId(), SDL_BUTTON_RIGHT); }

int Brass(const std::vector<uint32_t>& f, int x, int y);

void Draw() {
  game_draw_callback();
  gHint.Step();
  t5_board* b = Board();
  const int f = gSteps.PhaseFrames();
  switch (gSteps.Now()) {
    case kMenu:
      if (PlayUntilBoard(gSteps, gPlay)) gSteps.Next(kCabin);
      return;
    case kCabin:
      if (!gSteps.Until(Playing(b, "airship1") && story_route::Open(b), 4000, "the cabin was not reached")) return;
      return gSteps.Next(kTaken);
    case kTaken:
      // The crank clicked once the cabin takes clicks, again while it has not flown off.
      if (story_route::Open(b) && !CrankInSlot(b) && gSteps.Again(60)) Click(kCrankX, kCrankY);
      if (!gSteps.Until(CrankInSlot(b), 3000, "the crank did not land in the bar")) return;
      b->change_scene("airship2", false, false, false);
      return gSteps.Next(kDeck);
    case kDeck: {
      if (!gSteps.Until(Playing(b, "airship2") && !find_window("req_tutorial_window"), 4000, "the deck was not reached"))
        return;
      if (gRun.slot_x == 0) {
        float x = 0, y = 0;
        b->inventory().slot_position(0, &x, &y);
        gRun.slot_x = int(x);
        gRun.slot_y = int(y);
        gSlotSettle.Box(gRun.slot_x - kHalf, gRun.slot_y - kHalf, gRun.slot_x + kHalf, gRun.slot_y + kHalf);
        // The pointer away from the bar, which magnifies the items near it.
        Mouse(SDL_MOUSEMOTION, kAwayX, kAwayY);
      }
      if (!gSteps.UntilSettled(gSlotSettle, int(mouse_state::instance().mX) == kAwayX, 1200,
                               "the crank's slot did not come to rest"))
        return;
      gRun.rest_frame = gSlotSettle.Frame();
      gSlotSettle.Reset();
      // A quick click: down and up before the next frame.
      Click(gRun.slot_x, gRun.slot_y);
      return gSteps.Next(kPicked);
    }
    case kPicked:
      if (!gSteps.Until(Carrying(b), 600, "a quick click on the crank did not pick it up")) return;
      gRun.picked_by_click = true;
      // Moves away from the bar, a step a frame.
      if (++gRun.move_step <= 10) {
        Mouse(SDL_MOUSEMOTION, gRun.slot_x + (kAwayX - gRun.slot_x) * gRun.move_step / 10,
              gRun.slot_y + (kAwayY - gRun.slot_y) * gRun.move_step / 10);
        return;
      }
      return gSteps.Next(kMoved);
    case kMoved:
      if (!gSteps.Until(Carrying(b) && int(mouse_state::instance().mX) == kAwayX, 600, "the pointer did not move"))
        return;
      // The frame looked at once the crank's brass shows under the pointer (more than the deck
      // showed there with the pointer alone) and no more in its slot (after the limit, what it
      // shows tells it did not).
      if (!gSteps.Every(6)) return;
      gRun.carried_frame = ReadFrame();
      if (!gSteps.WaitFor(Brass(gRun.carried_frame, kAwayX + 10, kAwayY + 10) >
                                  Brass(gRun.rest_frame, kAwayX + 10, kAwayY + 10) + 150 &&
                              Brass(gRun.carried_frame, gRun.slot_x, gRun.slot_y) * 4 <
                                  Brass(gRun.rest_frame, gRun.slot_x, gRun.slot_y),
                          600))
        return;
      RightClick(kAwayX, kAwayY);
      return gSteps.Next(kBack);
    case kBack:
      // Landed, and its trail's sparks gone from the slot.
      if (!gSteps.UntilSettled(gSlotSettle, InGame(b) && CrankInSlot(b), 1200,
                               "the right button did not put the crank back"))
        return;
      gRun.back_by_right = true;
      gRun.back_frame = gSlotSettle.Frame();
      // A press held in place for some frames, then let go.
      Mouse(SDL_MOUSEMOTION, gRun.slot_x, gRun.slot_y);
      Mouse(SDL_MOUSEBUTTONDOWN, gRun.slot_x, gRun.slot_y);
      return gSteps.Next(kHeld);
    case kHeld:
      if (!gSteps.Until(mouse_state::instance().mButtons[0].mDown, 600, "the press did not arrive")) return;
      if (f < 20) return;
      Mouse(SDL_MOUSEBUTTONUP, gRun.slot_x, gRun.slot_y);
      gRun.move_step = 0;
      return gSteps.Next(kHeldPicked);
    case kHeldPicked:
      if (!gSteps.Until(Carrying(b), 600, "a held press let go in place did not pick the crank up")) return;
      gRun.picked_by_held = true;
      if (++gRun.move_step <= 10) {
        Mouse(SDL_MOUSEMOTION, gRun.slot_x + (kWinchX - gRun.slot_x) * gRun.move_step / 10,
              gRun.slot_y + (kWinchY - gRun.slot_y) * gRun.move_step / 10);
        return;
      }
      return gSteps.Next(kToWinch);
    case kToWinch:
      if (!gSteps.Until(Carrying(b) && PointerAt(kWinchX, kWinchY), 600, "the carried crank did not reach the winch"))
        return;
      Click(kWinchX, kWinchY);
      return gSteps.Next(kUsed);
    case kUsed: {
      object* sail = Find(b, "sail");
      object* winch = Find(b, "winch");
      const bool settled = sail && sail->is_active() && sail->get_fade().is_completed() && winch &&
                           winch->get_fade().is_completed();
      if (!gSteps.Until(InGame(b) && settled, 1200, "a click on the winch did not use the crank there")) return;
      // The bar looked at once nothing flies into it and it holds nothing (recorded after the
      // limit when it still holds something).
      if (!gSteps.WaitFor(b->inventory().flights().running() == 0 && b->inventory().count() == 0, 600)) return;
      gRun.used = true;
      gRun.bar_after = b->inventory().count();
      gRun.used_frame = ReadFrame();
      return gSteps.Finish(kDone);
    }
    case kDone:
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 30000); }

// Pixels of the crank's brass (a warm light yellow) in the box about (x, y); -1 for no frame. Rain
// falls over the deck and the bar, cool and grey: it counts for nothing.
int Brass(const std::vector<uint32_t>& f, int x, int y) {
  if (f.size() != size_t(demo_points::kWidth) * demo_points::kHeight) return -1;
  int n = 0;
  for (int py = y - kHalf; py < y + kHalf; ++py)
    for (int px = x - kHalf; px < x + kHalf; ++px) {
      const uint32_t c = f[size_t(py) * demo_points::kWidth + size_t(px)];
      const int r = Channel(c, 16), g = Channel(c, 8), b = Channel(c, 0);
      n += r > 150 && g > 110 && r > b + 60 ? 1 : 0;
    }
  return n;
}

void RunAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("click-carry-run-test", game_init_callback, Draw, Update);
  TRunChecks& check = gChecks;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 after its last step");
  check(gRun.picked_by_click, "a quick click on the crank in the bar picks it up");
  // The crank's brass in its slot: at rest, gone while carried, back after the right button;
  // under the pointer (the item is drawn at the pointer plus its grab offset): there while
  // carried, gone once it is back.
  const int slot_rest = Brass(gRun.rest_frame, gRun.slot_x, gRun.slot_y);
  const int slot_carried = Brass(gRun.carried_frame, gRun.slot_x, gRun.slot_y);
  const int slot_back = Brass(gRun.back_frame, gRun.slot_x, gRun.slot_y);
  const int pointer_carried = Brass(gRun.carried_frame, kAwayX + 10, kAwayY + 10);
  const int pointer_back = Brass(gRun.back_frame, kAwayX + 10, kAwayY + 10);
  std::fprintf(stderr, "brass in the slot at %d,%d: rest %d, carried %d, back %d; under the pointer: carried %d, back %d\n",
               gRun.slot_x, gRun.slot_y, slot_rest, slot_carried, slot_back, pointer_carried, pointer_back);
  check(slot_rest > 150, "on screen the crank rests in its slot");
  check(slot_carried >= 0 && slot_carried * 4 < slot_rest, "on screen the carried crank has left its slot");
  check(pointer_carried > 150 && pointer_back >= 0 && pointer_back * 4 < pointer_carried,
        "on screen the carried crank rides under the pointer");
  check(gRun.back_by_right, "the right button puts the carried crank back in the bar");
  check(slot_back * 5 > slot_rest * 4 && slot_back * 4 < slot_rest * 5, "on screen the crank is back in its slot");
  check(gRun.picked_by_held, "a press held in place and let go picks the crank up");
  check(gRun.used, "carried to the winch, a click there uses it: the sail is set");
  check(gRun.bar_after == 0, "the crank used on the winch leaves the bar");
  check(SaveFrame(gRun.rest_frame, "click-rest.png") && SaveFrame(gRun.carried_frame, "click-carried.png") &&
            SaveFrame(gRun.back_frame, "click-back.png") && SaveFrame(gRun.used_frame, "click-used.png"),
        "the frames are saved");
  std::fprintf(stderr, "code %d, phase %d (%s), fails %d\n", code, int(gSteps.Now()), gSteps.Failure().c_str(),
               check.Fails());
  check.Exit();
}

TEST(ClickCarryRun, AClickCarriesAnItemAClickUsesItAndTheRightButtonPutsItBack) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
