// The running game's puzzle places played by injected SDL mouse input through the game's own
// callbacks, window scripts and the offscreen device: from the main menu down to the harbour
// square (cabin door, deck ladder); a click on the small crate in the rack of stacked crates
// flies it into the bar, and dragged from its slot onto the rack's lower left place it stands
// there (run-puzzles-rack.png). The notice board leads to the travel chart (run-puzzles-map.png);
// a click on the mooring's pin flies the little airship there with clicks blocked
// (run-puzzles-trip.png) and, once it has landed, the game goes to the deck and the diary's
// current area is the airship's, also in the player's profile. Down the ladder again, the shop's
// door leads to the torn chart, whose six pieces dragged into the frame make the scene call it
// whole (run-puzzles-chart.png). The log of the whole run names no missing file, label, sound
// or script.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "board/t5_board.h"
#include "core/app/application.h"
#include "core/app/platform.h"
#include "core/file/stringtable.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "objects/obj_grid.h"
#include "persist/diary_progress.h"
#include "persist/profiles.h"
#include "puzzles/obj_map.h"
#include "support/run_steps.h"
#include "board/description_box.h"
#include "entities/ent_handler.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_frame.h"
#include "support/game_run.h"
#include "support/sdl_click.h"
#include "base/game_mouse.h"
#include "support/tutorial_hint.h"
#include "support/story_route.h"
#include "ui/win_game.h"
#include "ui/win_main_menu.h"

using namespace QM50;

namespace {

using namespace game_run;

TTutorialHintCloser gHint;  // closes the cabin's first-visit hint as a player would

using namespace demo_points;
// In the square: the small crate on top of the rack, the rack's lower left place, the shop's
// door and the notice board with the travel chart.
constexpr int kStackX = 125, kStackY = 510;
constexpr int kRackPlaceX = 70, kRackPlaceY = 620;
constexpr int kShopX = 500, kShopY = 420;
constexpr int kBoardX = 958, kBoardY = 540;
constexpr int kDragSteps = 10;

enum phase {
  kMenu, kLoading, kCabin, kDeck, kSquare, kTakeCrate, kCrateFlying, kPutCrate, kPutting, kToMap, kMap, kTrip,
  kBackDown, kToShop, kShop, kPieces, kDone
};

TRunSteps<phase> gSteps(kMenu);
TPlayClicker gPlay;

struct run_record {
  int piece = 0;
  bool crate_in_bar = false;
  bool crate_placed = false;
  int slot_x = 0, slot_y = 0;
  int map_areas = 0;
  bool areas_named = false;
  bool trip_blocked = false;
  bool trip_seen = false;
  std::string landed_scene;
  std::string current_area;
  std::string stored_area;
  std::string chart_text;
  std::string chart_done_text;
  std::vector<uint32_t> rack_frame, map_frame, trip_frame, chart_frame;
} gRun;

win_game* game_window() { return cast_window<win_game>(find_window("game_window")); }


TDragSteps gDrag(kDragSteps);  // the drag under way

using story_route::Find;

// A drag let go at the game point (x, y): the pointer there and no drag running (neither of the
// bar's items nor of a scene's draggable).
bool DragEndedAt(t5_board* b, int x, int y) {
  const ent_handler* h = b->entity_handler();
  return PointerAt(x, y) && b->states().root_id() != kStateDragging &&
         !(h && const_cast<ent_handler*>(h)->get_drag_controller().is_dragging());
}

// The torn chart's pieces: where the shop's script lays them, and their places in the frame.
constexpr int kLoose[6][2] = {{170, 590}, {400, 470}, {290, 598}, {160, 480}, {430, 604}, {280, 490}};
int HomeX(int k) { return 560 + (k % 3) * 110 + 55; }
int HomeY(int k) { return 430 + (k / 3) * 90 + 45; }

void Draw() {
  game_draw_callback();
  gHint.Step();
  win_game* w = game_window();
  t5_board* b = w ? w->board() : nullptr;
  const int f = gSteps.PhaseFrames();
  // Each scene is played once it is open: played, its fade-in over, nothing over it.
  switch (gSteps.Now()) {
    case kMenu:
      // The loading is watched from the first frame the board is up.
      if (!PlayUntilBoard(gSteps, gPlay)) break;
      gSteps.Next(kLoading);
      [[fallthrough]];
    case kLoading:
      if (ScenePlayed(b, "airship1")) gSteps.Next(kCabin);
      break;
    case kCabin:
      if (!gSteps.Until(SceneOpen(b, "airship1"), 3000, "the cabin did not open for play")) break;
      Click(kDoorX, kDoorY);
      gSteps.Next(kDeck);
      break;
    case kDeck:
      if (!gSteps.Until(SceneOpen(b, "airship2"), 3000, "the deck did not open for play")) break;
      Click(kLadderX, kLadderY);
      gSteps.Next(kSquare);
      break;
    case kSquare:
      if (ScenePlayed(b, "square")) gSteps.Next(kTakeCrate);
      break;
    case kTakeCrate: {
      if (!gSteps.Until(SceneOpen(b, "square"), 3000, "the square did not open for play")) break;
      float x = 0, y = 0;
      b->inventory().slot_position(0, &x, &y);
      gRun.slot_x = int(x);
      gRun.slot_y = int(y);
      Click(kStackX, kStackY);
      gSteps.Next(kCrateFlying);
      break;
    }
    case kCrateFlying:
      if (b->inventory().item_at(0) && b->inventory().flights().running() == 0) {
        gRun.crate_in_bar = b->inventory().item_at(0)->get_name() == "stack_crate_item";
        gSteps.Next(kPutCrate);
      } else if (gSteps.Over(400)) {
        gSteps.Next(kPutCrate);
      }
      break;
    case kPutCrate:
      if (!gSteps.Until(OpenToDrag(b, "square"), 3000, "the square did not take the drag")) break;
      gDrag.PressOn(gRun.slot_x, gRun.slot_y);
      gSteps.Next(kPutting);
      break;
    case kPutting: {
      if (gDrag.StepTo(kRackPlaceX, kRackPlaceY)) break;
      // Let go: the rack as the drop left it, once the square is open again (recorded after the
      // limit when it is not).
      if (!gSteps.WaitFor(DragEndedAt(b, kRackPlaceX, kRackPlaceY) && SceneOpen(b, "square"), 600)) break;
      if (auto* rack = dynamic_cast<obj_grid*>(Find(b, "crate_rack")))
        gRun.crate_placed = rack->slots().size() == 3 && rack->slots()[0]->obj.get() &&
                            rack->slots()[0]->obj.get()->get_name() == "stack_crate" && !rack->slots()[2]->obj.get();
      gRun.rack_frame = ReadFrame();
      Click(kBoardX, kBoardY);
      gSteps.Next(kToMap);
      break;
    }
    case kToMap:
      if (ScenePlayed(b, "village_map")) gSteps.Next(kMap);
      break;
    case kMap: {
      if (!gSteps.Until(SceneOpen(b, "village_map"), 3000, "the chart did not open for play")) break;
      auto* map = dynamic_cast<obj_map*>(Find(b, "chart"));
      diary_progress* diary = diary_progress::instance();
      if (map && diary) {
        gRun.map_areas = int(map->areas().size());
        gRun.areas_named = true;
        for (const auto& a : map->areas()) gRun.areas_named = gRun.areas_named && diary->area_index(a->name) >= 0;
      }
      gRun.map_frame = ReadFrame();
      float x = 0, y = 0;
      if (object* pin = Find(b, "pin_airship")) pin->get_pos(&x, &y);
      Click(int(x), int(y));
      gSteps.Next(kTrip);
      break;
    }
    case kTrip: {
      auto* map = dynamic_cast<obj_map*>(Find(b, "chart"));
      if (map && map->trip_running()) {
        if (!gRun.trip_seen) gRun.trip_blocked = b->allow_click_counter() > 0 && map->blocks_clicks();
        gRun.trip_seen = true;
        // A frame well into the trip; on a slow machine the trip may end sooner: its last frame.
        if (f <= 40 || gRun.trip_frame.empty()) gRun.trip_frame = ReadFrame();
      }
      if (ScenePlayed(b, "airship2") || gSteps.Over(3000)) {
        gRun.landed_scene = b->current_scene_name().c_str();
        if (diary_progress* diary = diary_progress::instance()) gRun.current_area = diary->current_area().c_str();
        if (profiles* store = game_profiles()) gRun.stored_area = store->get_user_str("current_area", str()).c_str();
        gSteps.Next(kBackDown);
      }
      break;
    }
    case kBackDown:
      if (!gSteps.Until(SceneOpen(b, "airship2"), 3000, "the deck did not open for play after the trip")) break;
      Click(kLadderX, kLadderY);
      gSteps.Next(kToShop);
      break;
    case kToShop:
      if (!gSteps.Until(SceneOpen(b, "square"), 3000, "the square did not open for play again")) break;
      Click(kShopX, kShopY);
      gSteps.Next(kShop);
      break;
    case kShop:
      if (!gSteps.Until(OpenToDrag(b, "shop"), 3000, "the shop did not open for play")) break;
      gRun.piece = 0;
      gDrag.PressOn(kLoose[0][0], kLoose[0][1]);
      gSteps.Next(kPieces);
      break;
    case kPieces: {
      // One piece a step: dragged home and let go, the next once the drop is taken.
      const int k = gRun.piece;
      if (gDrag.StepTo(HomeX(k) + 6, HomeY(k) - 5)) break;
      if (!gSteps.Until(DragEndedAt(b, HomeX(k) + 6, HomeY(k) - 5) && OpenToDrag(b, "shop"), 600, "a piece's drop was not taken"))
        break;
      if (++gRun.piece < 6) {
        gDrag.PressOn(kLoose[gRun.piece][0], kLoose[gRun.piece][1]);
        gSteps.Next(kPieces);
        break;
      }
      gRun.chart_text = b->last_description().c_str();
      if (TStringTable* strings = TPlatform::Instance()->GetStringTable())
        gRun.chart_done_text = strings->GetString("shop_chart_done").c_str();
      gRun.chart_frame = ReadFrame();
      gSteps.Finish(kDone);
      break;
    }
    case kDone:
      break;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 30000); }

void RunGameAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("puzzles-run-test", game_init_callback, Draw, Update);
  TRunChecks check;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0");
  check(gRun.crate_in_bar, "the click on the rack's crate flies it into the bar");
  check(gRun.crate_placed, "the crate used on the rack's lower left place stands there");
  check(SaveFrame(gRun.rack_frame, "run-puzzles-rack.png"), "the square's frame is saved");
  check(gRun.map_areas == 2 && gRun.areas_named, "the chart shows the diary's two places");
  check(SaveFrame(gRun.map_frame, "run-puzzles-map.png"), "the chart's frame is saved");
  check(gRun.trip_seen && gRun.trip_blocked, "the click on the pin starts a trip that blocks clicks");
  check(SaveFrame(gRun.trip_frame, "run-puzzles-trip.png"), "a frame of the trip is saved");
  check(gRun.landed_scene == "airship2", "the trip ends on the deck");
  check(gRun.current_area == "airship" && gRun.stored_area == "airship",
        "the diary's current area is the airship's, also in the profile");
  check(!gRun.chart_text.empty() && gRun.chart_text == gRun.chart_done_text, "the torn chart is whole again");
  check(SaveFrame(gRun.chart_frame, "run-puzzles-chart.png"), "the shop's frame is saved");
  CheckLogNamesNothingMissing(check, ReadRunLog(), {"refused", "no area", "Lua error"},
                              "the log names no missing file, label, sound or script, and no refused number");
  std::fprintf(stderr, "code %d, at %d, areas %d, landed '%s', area '%s'/'%s', chart '%s', fails %d\n", code,
               int(gSteps.Now()), gRun.map_areas, gRun.landed_scene.c_str(), gRun.current_area.c_str(),
               gRun.stored_area.c_str(), gRun.chart_text.c_str(), check.Fails());
  check.Exit();
}

TEST(PuzzlesRun, TheRackTheTravelChartAndTheTornChartPlayInTheRunningGame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunGameAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
