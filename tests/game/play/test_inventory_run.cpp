// The running game played by injected SDL mouse input through its own callbacks, window scripts
// and the offscreen device: from the main menu "play" opens the cabin, where the first visit
// shows a tutorial hint pointing at the crank (run-tutorial-hint.png), closed by its button; a
// click on the crank on the table flies it into the first slot of the inventory bar (the flight lands, the slot shows
// it: run-inventory-crank.png); the door leads up to the deck; the crank dragged from its slot
// onto the wheel is refused with one of the generic rejections and stays in its slot; dragged
// onto the winch (press, moves, release over the winch) it is used there and the sail is set
// (run-inventory-sail.png); four clicks turn the wheel through its four states. The hatch leads
// back down to the cabin, the door up again, and the rope ladder down to the harbour square (the
// village's first scene, reached through a change that unloads the airship's scenes), where the
// crate dragged onto the cart stays there (run-inventory-square.png). The log of the whole run
// names no missing file, label, sound or script.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "board/t5_board.h"
#include "core/app/application.h"
#include "core/app/platform.h"
#include "core/file/file.h"
#include "core/file/fileindex.h"
#include "core/file/settings.h"
#include "core/file/stringtable.h"
#include "core/render/imagecodec.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "objects/obj_item.h"
#include "objects/obj_switch.h"
#include "base/game_mouse.h"
#include "board/description_box.h"
#include "entities/ent_handler.h"
#include "support/cabin_entry.h"
#include "support/run_steps.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_frame.h"
#include "support/game_run.h"
#include "support/sdl_click.h"
#include "support/tutorial_hint.h"
#include "support/story_route.h"
#include "ui/win_game.h"
#include "ui/win_main_menu.h"

using namespace QM50;

namespace {

using namespace game_run;

TTutorialHintCloser gHint;  // closes the cabin's first-visit hint as a player would

using namespace demo_points;
using story_route::kCrankX, story_route::kCrankY;
constexpr int kWinchX = 640, kWinchY = 585;
constexpr int kWheelX = 880, kWheelY = 609;
constexpr int kDragSteps = 10;

enum phase {
  kMenu, kLoading, kCabin, kFlying, kLanded, kDoor, kDeck, kWrong, kRefused, kDragging, kDropped, kWheel,
  kHatch, kBelow, kUpAgain, kLadder, kSquare, kCarry, kCarried, kDone
};

TRunSteps<phase> gSteps(kMenu);
TPlayClicker gPlay;

struct run_record {
  bool flew = false;
  bool landed = false;
  int slot_x = 0, slot_y = 0;
  std::vector<uint32_t> before_get;
  std::vector<uint32_t> crank_frame;
  std::vector<uint32_t> sail_frame;
  bool dragging_seen = false;
  std::string refusal;
  bool refusal_generic = false;
  bool back_in_slot = false;
  bool sail_before = true;
  bool sail_after = false;
  int count_after = -1;
  std::vector<int> wheel_states;
  std::vector<std::string> scenes;  // the scenes entered after the wheel, in order
  bool crate_on_cart = false;
  std::string crate_text;
  std::string crate_loaded_text;  // the string table's text for it
  std::vector<uint32_t> square_frame;
  std::vector<uint32_t> hint_frame;  // the cabin's tutorial hint while it is up
} gRun;

win_game* game_window() { return cast_window<win_game>(find_window("game_window")); }

uint32_t Red(uint32_t c) { return (c >> 16) & 0xFF; }
uint32_t Green(uint32_t c) { return (c >> 8) & 0xFF; }
uint32_t Blue(uint32_t c) { return c & 0xFF; }
uint32_t At(const std::vector<uint32_t>& f, int x, int y) { return f[size_t(y) * kWidth + size_t(x)]; }

TDragSteps gDrag(kDragSteps);  // the drag under way

// Presses the button on the first inventory slot.
void PressOnSlot() { gDrag.PressOn(gRun.slot_x, gRun.slot_y); }

using story_route::Find;

// A drag of the bar's item let go at (x, y): the pointer there, the board back in play.
// Whether a drag of a scene's draggable runs.
bool DragRuns(t5_board* b) {
  ent_handler* h = b->entity_handler();
  return h && h->get_drag_controller().is_dragging();
}
bool DroppedAt(t5_board* b, int x, int y) { return PointerAt(x, y) && b->states().root_id() == kStateGame; }
TFrameSettle gSettle;
int gWheelState = -1;
bool gWheelTurned = false;

void Draw() {
  game_draw_callback();
  if (gHint.Step()) gRun.hint_frame = ReadFrame();
  win_game* w = game_window();
  t5_board* b = w ? w->board() : nullptr;
  switch (gSteps.Now()) {
    case kMenu:
      // The loading is watched from the first frame the board is up.
      if (!PlayUntilBoard(gSteps, gPlay)) break;
      gSteps.Next(kLoading);
      [[fallthrough]];
    case kLoading:
      if (b && b->current_scene_name() == "airship1" && b->states().root_id() == kStateGame) gSteps.Next(kCabin);
      break;
    case kCabin: {
      // The pictures load in the background: the cabin open for play (its first-visit hint
      // closed) and its frame settled.
      if (!gSteps.UntilSettled(gSettle, SceneOpen(b, "airship1"), 3000, "the cabin did not settle")) break;
      float x = 0, y = 0;
      b->inventory().slot_position(0, &x, &y);
      gRun.slot_x = int(x);
      gRun.slot_y = int(y);
      gRun.before_get = ReadFrame();
      Click(kCrankX, kCrankY);
      gSteps.Next(kFlying);
      break;
    }
    case kFlying:
      if (b->inventory().flights().running() > 0) gRun.flew = true;
      if (gRun.flew && b->inventory().flights().running() == 0 && b->inventory().item_at(0)) {
        gRun.landed = b->inventory().item_at(0)->get_name() == "crank";
        gSteps.Next(kLanded);
      } else if (gSteps.Over(200)) {
        gSteps.Next(kLanded);
      }
      break;
    case kLanded:
      if (!gSteps.Until(SceneOpen(b, "airship1"), 600, "the cabin did not take clicks after the flight")) break;
      gRun.crank_frame = ReadFrame();
      Click(kDoorX, kDoorY);
      gSteps.Next(kDoor);
      break;
    case kDoor:
      if (b->current_scene_name() == "airship2" && b->states().root_id() == kStateGame) gSteps.Next(kDeck);
      break;
    case kDeck:
      if (!gSteps.Until(OpenToDrag(b, "airship2"), 3000, "the deck did not open for play")) break;
      gRun.sail_before = Find(b, "sail") && Find(b, "sail")->is_active();
      // First onto the wheel: press on the crank in its slot; the moves and the release
      // follow, one a frame.
      PressOnSlot();
      gSteps.Next(kWrong);
      break;
    case kWrong:
      if (gDrag.StepTo(kWheelX, kWheelY)) break;
      gSteps.Next(kRefused);
      break;
    case kRefused:
      // Let go over the wheel: the refusal is said once the crank is back in its slot (recorded
      // after the limit when it is not).
      if (!gSteps.WaitFor(DroppedAt(b, kWheelX, kWheelY) && b->inventory().flights().running() == 0 &&
                              b->inventory().item_at(0),
                          600))
        break;
      gRun.refusal = b->last_description().c_str();
      if (TStringTable* strings = TPlatform::Instance()->GetStringTable())
        for (int i = 0; i < 5; ++i)
          gRun.refusal_generic = gRun.refusal_generic ||
                                 gRun.refusal == strings->GetString(str::Format("generic_reject%02i", i)).c_str();
      gRun.back_in_slot = b->inventory().item_at(0) && b->inventory().item_at(0)->get_name() == "crank" &&
                          b->states().root_id() == kStateGame;
      PressOnSlot();
      gSteps.Next(kDragging);
      break;
    case kDragging:
      if (b->states().root_id() == kStateDragging) gRun.dragging_seen = true;
      if (gDrag.StepTo(kWinchX, kWinchY)) break;
      gSteps.Next(kDropped);
      break;
    case kDropped: {
      // Until the sail has faded in and the empty winch out (frames come fast offscreen).
      object* sail = Find(b, "sail");
      object* winch = Find(b, "winch");
      const bool settled = DroppedAt(b, kWinchX, kWinchY) && sail && sail->is_active() && winch &&
                           sail->get_fade().is_completed() && winch->get_fade().is_completed();
      if (!gSteps.WaitFor(settled, 3000)) break;
      gRun.sail_after = sail && sail->is_active();
      gRun.count_after = b->inventory().count();
      gRun.sail_frame = ReadFrame();
      gSteps.Next(kWheel);
      break;
    }
    case kWheel: {
      // One turn a step: a click, then the turn watched until it ends.
      auto* wheel = dynamic_cast<obj_switch*>(Find(b, "wheel"));
      if (gSteps.Once()) {
        gWheelState = wheel ? wheel->get_state() : -1;
        gWheelTurned = false;
        Click(kWheelX, kWheelY);
        break;
      }
      // A turning wheel takes no clicks: the next one waits for the turn to have begun and ended.
      gWheelTurned = gWheelTurned || (wheel && (wheel->is_rotating() || wheel->get_state() != gWheelState));
      if (!gSteps.WaitFor(gWheelTurned && wheel && !wheel->is_rotating(), 3000)) break;
      gRun.wheel_states.push_back(wheel ? wheel->get_state() : -1);
      if (gRun.wheel_states.size() == 4) {
        Click(kHatchX, kHatchY);
        gSteps.Next(kHatch);
      } else {
        gSteps.Next(kWheel);
      }
      break;
    }
    case kHatch:
      // Down the hatch: the cabin, without its crank now.
      if (gSteps.Over(3000) || (b->current_scene_name() == "airship1" && b->states().root_id() == kStateGame)) {
        gRun.scenes.push_back(b->current_scene_name().c_str());
        gSteps.Next(kBelow);
      }
      break;
    case kBelow:
      if (!gSteps.Until(SceneOpen(b, "airship1"), 3000, "the cabin did not open for play again")) break;
      Click(kDoorX, kDoorY);
      gSteps.Next(kUpAgain);
      break;
    case kUpAgain:
      if (gSteps.Over(3000) || (b->current_scene_name() == "airship2" && b->states().root_id() == kStateGame)) {
        gRun.scenes.push_back(b->current_scene_name().c_str());
        gSteps.Next(kLadder);
      }
      break;
    case kLadder:
      if (!gSteps.Until(SceneOpen(b, "airship2"), 3000, "the deck did not open for play again")) break;
      Click(kLadderX, kLadderY);
      gSteps.Next(kSquare);
      break;
    case kSquare:
      // The village group loads (the airship's scenes are saved and unloaded on the way).
      if (gSteps.Over(3000) || (b->current_scene_name() == "square" && b->states().root_id() == kStateGame)) {
        gRun.scenes.push_back(b->current_scene_name().c_str());
        gSteps.Next(kCarry);
      }
      break;
    case kCarry:
      if (!gSteps.Until(OpenToDrag(b, "square"), 3000, "the square did not open for play")) break;
      gDrag.PressOn(kCrateX, kCrateY);
      gSteps.Next(kCarried);
      break;
    case kCarried:
      if (gDrag.StepTo(kCartX, kCartY)) break;
      // Let go over the cart: what the crate and the square say once it is taken (recorded after
      // the limit when it is not).
      if (!gSteps.WaitFor(PointerAt(kCartX, kCartY) && !DragRuns(b) &&
                              b->description().state() != description_box::kHidden,
                          600))
        break;
      if (object* crate = Find(b, "crate")) {
        float x = 0, y = 0;
        crate->get_pos(&x, &y);
        gRun.crate_on_cart = int(x) == 752 && int(y) == 500;
      }
      gRun.crate_text = b->last_description().c_str();
      if (TStringTable* strings = TPlatform::Instance()->GetStringTable())
        gRun.crate_loaded_text = strings->GetString("square_crate_loaded").c_str();
      gRun.square_frame = ReadFrame();
      gSteps.Finish(kDone);
      break;
    case kDone:
      break;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 20000); }

void RunGameAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("inventory-run-test", game_init_callback, Draw, Update);
  TRunChecks check;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0");
  check(gHint.FramesSeen() > 0, "the first visit of the cabin shows the tutorial hint");
  check(SaveFrame(gRun.hint_frame, "run-tutorial-hint.png"), "the hint's frame is saved");
  if (!gRun.hint_frame.empty()) {
    // The hint darkens the cabin except for its round hole around the crank: the cabin shows
    // there as it is (a ring around the crank, clear of the sparks at its middle), and dark
    // elsewhere (the same ring around a point by the door).
    const auto ring = [](const std::vector<uint32_t>& f, int cx, int cy) {
      long sum = 0, n = 0;
      for (int y = cy - 60; y <= cy + 60; ++y)
        for (int x = cx - 60; x <= cx + 60; ++x) {
          const int d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
          if (d2 < 30 * 30 || d2 > 60 * 60) continue;
          const uint32_t c = At(f, x, y);
          sum += long(Red(c) + Green(c) + Blue(c));
          ++n;
        }
      return n ? sum / n : 0;
    };
    const long hole = ring(gRun.hint_frame, kCrankX, kCrankY), lit = ring(gRun.before_get, kCrankX, kCrankY);
    const long wall = ring(gRun.hint_frame, 880, 620), wall_lit = ring(gRun.before_get, 880, 620);
    check(hole * 10 > lit * 7, "the cabin shows in the hint's hole around the crank");
    check(wall * 4 < wall_lit * 3, "the cabin darkens away from the hole");
  }
  check(gRun.flew, "the click on the crank starts its flight");
  check(gRun.landed, "the crank lands in the first slot");
  check(SaveFrame(gRun.crank_frame, "run-inventory-crank.png"), "the cabin frame with the crank is saved");
  check(SaveFrame(gRun.sail_frame, "run-inventory-sail.png"), "the deck frame with the sail is saved");
  if (!gRun.crank_frame.empty() && !gRun.before_get.empty()) {
    int changed = 0;
    for (int y = gRun.slot_y - 30; y < gRun.slot_y + 30; ++y)
      for (int x = gRun.slot_x - 45; x < gRun.slot_x + 45; ++x)
        changed += At(gRun.crank_frame, x, y) != At(gRun.before_get, x, y) ? 1 : 0;
    check(changed > 800, "the first slot shows the crank");
    // The crank left the table.
    int same = 0;
    for (int y = kCrankY - 20; y < kCrankY + 20; ++y)
      for (int x = kCrankX - 40; x < kCrankX + 40; ++x)
        same += At(gRun.crank_frame, x, y) == At(gRun.before_get, x, y) ? 1 : 0;
    check(same < 3000, "the crank is gone from the table");
  }
  check(gRun.refusal_generic, "the crank dropped on the wheel is refused with a generic rejection");
  check(gRun.back_in_slot, "the refused crank stays in its slot and the game goes on");
  check(gRun.dragging_seen, "the crank is carried under the pointer (state dragging)");
  check(!gRun.sail_before && gRun.sail_after, "the winch takes the crank and sets the sail");
  check(gRun.count_after == 0, "the crank leaves the bar");
  if (!gRun.sail_frame.empty()) {
    const uint32_t canvas = At(gRun.sail_frame, 420, 300);
    check(Green(canvas) > 150 && Red(canvas) > Blue(canvas), "the sail's canvas shows");
  }
  check(gRun.wheel_states == std::vector<int>({1, 2, 3, 0}), "the wheel turns through its four states");
  check(gRun.scenes == std::vector<std::string>({"airship1", "airship2", "square"}),
        "the hatch leads down to the cabin, the door up again, the ladder to the square");
  check(gRun.crate_on_cart, "the crate dropped on the cart rests on its bed");
  check(!gRun.crate_text.empty() && gRun.crate_text == gRun.crate_loaded_text, "the square says the crate is loaded");
  check(SaveFrame(gRun.square_frame, "run-inventory-square.png"), "the square's frame is saved");
  // The log of the whole run: no content the game asked for is missing.
  CheckLogNamesNothingMissing(check, ReadRunLog());
  std::string wheel;
  for (int s : gRun.wheel_states) wheel += std::to_string(s) + " ";
  std::fprintf(stderr, "code %d, slot %d %d, refusal '%s', count %d, wheel %s, fails %d\n", code, gRun.slot_x,
               gRun.slot_y, gRun.refusal.c_str(), gRun.count_after, wheel.c_str(), check.Fails());
  check.Exit();
}

TEST(InventoryRun, TheCrankFliesIntoTheBarAndSetsTheSail) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunGameAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
