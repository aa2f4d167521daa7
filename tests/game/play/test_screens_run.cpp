// What a player meets on the large screens, played by injected SDL input through the game's own
// callbacks on a display of its own (an Xvfb driven through SDL's X11 driver, the game in full
// screen, clicks at the display's coordinates), at 1280 x 1024 and at 1920 x 1080. The run goes
// from the menu into the cabin and is then carried to the square, where the crank and the small
// crate are put into the inventory bar and the lantern's power is found:
// - a tooltip over an item in the bar lies above the bar (screens-<w>x<h>-tooltip.png);
// - the crank dropped on the harbour master and the small crate dropped on the hand cart are
//   refused with a text in the description box;
// - the harbour master's conversation shows over its backing (-conversation.png);
// - in the station the whole track lies in view above the inventory bar, a lever thrown redraws
//   its junction's blades (-station.png after both levers are set);
// - the travel chart with the harbour village's pop-up below its frame (-chart.png);
// - the diary's journal, map and jewels pages (-journal.png, -map.png, -jewels.png).

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "board/description_box.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "board/t5_board.h"
#include "board/tooltip_manager.h"
#include "core/app/platform.h"
#include "core/window/window.h"
#include "objects/obj_item.h"
#include "objects/obj_speaker.h"
#include "puzzles/obj_map.h"
#include "puzzles/obj_track.h"
#include "stats/stat_tirel5.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_frame.h"
#include "support/game_run.h"
#include "support/tutorial_hint.h"
#include "ui/win_game.h"
#include "ui/win_main_menu.h"
// Last: Xlib's macros.
#include "support/screen_run.h"
#include "support/story_route.h"

using namespace QM50;

namespace {

using namespace game_run;
using namespace demo_points;
using namespace screen_run;

// In the square: the harbour master (the hand cart is the demo's). In the station: the bases of
// the first and the second lever; beside the first lever, a box over the first junction's blades.
constexpr int kMasterX = 700, kMasterY = 360;
constexpr int kStationLever1X = 300, kStationLever1Y = 638;
constexpr int kStationLever2X = 300, kStationLever2Y = 428;
constexpr int kBladesLeft = 170, kBladesTop = 500, kBladesRight = 265, kBladesBottom = 570;
// The description box at the top of the screen.
constexpr int kDescLeft = 162, kDescTop = 18, kDescRight = 862, kDescBottom = 102;

TTutorialHintCloser gHint;
TRunChecks gChecks;

enum phase {
  kMenu, kToSquare, kItems, kTooltip, kDropMaster, kDropCart, kTalk, kToStation, kLever, kLevers,
  kToChart, kChart, kDiary, kJournal, kMap, kDone
};
TRunSteps<phase> gSteps(kMenu, &gChecks);
TCabinEntry gCabin(gHint, ClickGame);
TFrameSettle gSettle;
TScreenshots gShots("screens");

struct drop_record {
  bool refused = false;
  int pixels = -1;
  std::string text;
};

struct run_record {
  bool items_held = false;
  int tooltip_state = -1;
  float tooltip_bottom = 0.0f, bar_top = 0.0f;
  drop_record master, cart;
  bool talking = false;
  int track_points = 0, track_out_of_view = 0;
  int junction_changed = -1;
  bool chart_hovered = false;
  bool journal = false, map = false, jewels = false;
} gRun;

t5_board* GameBoard() {
  auto* w = cast_window<win_game>(find_window("game_window"));
  return w ? w->board() : nullptr;
}
using story_route::Find;
bool Playing(board* b, const char* scene) {
  return b && b->current_scene_name() == scene && b->states().root_id() == kStateGame && !b->change_pending() &&
         !find_window("req_tutorial_window") && !find_window("game_req_window");
}

// The item in the bar dragged onto a point of the scene a step a frame, then let go there, called
// once a frame within a phase: the description box put away, and once it has gone (the frame
// then kept as the one before the drop) the press (part 1 of the phase), the moves and the
// release (part 2). Returns true once the release is given and the board has left its dragging
// state.
std::vector<uint32_t> gBeforeDrop;
TDragSteps gDrag(8);
bool DragItem(t5_board* b, object* item, int to_x, int to_y) {
  if (gSteps.Once()) b->hide_description();
  if (gSteps.Part() == 0) {
    if (b->description().state() != description_box::kHidden || !Playing(b, b->current_scene_name().c_str())) return false;
    float sx = 0.0f, sy = 0.0f;
    b->inventory().slot_position(b->inventory().index_of(item), &sx, &sy);
    gBeforeDrop = ReadFrame();
    gDrag.PressOn(X(int(sx)), Y(int(sy)));
    gSteps.ToPart(1);
    return false;
  }
  if (gSteps.Part() == 1 && !gDrag.StepTo(X(to_x), Y(to_y))) gSteps.ToPart(2);
  return gSteps.Part() == 2 && b->states().root_id() == kStateGame;
}
// After the drop: the text on show and the pixels it changed in the description box. Read
// every frame from the drop until the box shows a text that changed the box's pixels (however
// long a frame takes, the box is seen while it shows), or, at the limit, as it stands then.
// Returns true once the reading is final.
bool Refusal(t5_board* b, drop_record* r) {
  r->text = b->last_description().c_str();
  r->refused = b->description().state() == description_box::kShown && !r->text.empty();
  r->pixels = Changed(ReadFrame(), gBeforeDrop, kDescLeft, kDescTop, kDescRight, kDescBottom);
  return (r->refused && r->pixels > 300) || gSteps.Over(600);
}

void Draw() {
  gShots.Take(gChecks);
  game_draw_callback();
  gHint.Step();
  t5_board* b = GameBoard();
  switch (gSteps.Now()) {
    case kMenu:
      if (!gCabin.Step(gSteps)) return;
      b->change_scene("square", false, false, false);
      return gSteps.Next(kToSquare);
    case kToSquare:
      if (!gSteps.Until(Playing(b, "square") && !b->fade_shown(), 4000, "the square was not reached")) return;
      for (const char* name : {"crank", "stack_crate_item"})
        if (object* item = Find(b, name)) b->add_item_to_inventory(item, 512.0f, 384.0f);
      // A power found, so that the diary shows its jewels page.
      for (game_manager* m : b->managers())
        if (auto* stats = dynamic_cast<stat_tirel5*>(m)) stats->add_stat("lantern", true);
      return gSteps.Next(kItems);
    case kItems:
      // Both in the bar, their flights there over.
      if (!gSteps.Until(b->inventory().count() >= 2 && b->inventory().flights().running() == 0, 3000,
                        "the items were not held"))
        return;
      gRun.items_held = true;
      {
        float sx = 0.0f, sy = 0.0f;
        b->inventory().slot_position(b->inventory().index_of(Find(b, "stack_crate_item")), &sx, &sy);
        MoveGame(int(sx), int(sy));
      }
      return gSteps.Next(kTooltip);
    case kTooltip: {
      tooltip_manager& t = b->tooltip();
      if (!gSteps.Until(t.state() == tooltip_manager::kShown, 3000, "no tooltip over the item")) return;
      gRun.tooltip_state = t.state();
      gRun.tooltip_bottom = t.last_y() + float(t.box_height()) / 2.0f;
      gRun.bar_top = b->inventory().top();
      gShots.Ask("tooltip");
      return gSteps.Next(kDropMaster);
    }
    case kDropMaster:
      if (!DragItem(b, Find(b, "crank"), kMasterX, kMasterY)) return;
      if (!Refusal(b, &gRun.master)) return;
      return gSteps.Next(kDropCart);
    case kDropCart:
      if (!DragItem(b, Find(b, "stack_crate_item"), kCartX, kCartY)) return;
      if (!Refusal(b, &gRun.cart)) return;
      b->hide_description();
      MoveGame(kMasterX, kMasterY);
      return gSteps.Next(kTalk);
    case kTalk: {
      auto* master = dynamic_cast<obj_speaker*>(Find(b, "harbour_master"));
      if (!master) return gSteps.Fail("no harbour master");
      // Clicked once the square takes clicks, and again every 60 frames while he does not talk.
      if (!master->is_running() && Playing(b, "square") && gSteps.Again(60)) ClickGame(kMasterX, kMasterY);
      // The question types itself; the answers follow.
      if (!gSteps.Until(master->is_talking() && master->question().is_complete() && master->answer_count() > 0, 3000,
                        "the harbour master did not talk"))
        return;
      gRun.talking = true;
      gShots.Ask("conversation");
      b->change_scene("station", false, false, false);
      return gSteps.Next(kToStation);
    }
    case kToStation: {
      if (!gSteps.UntilSettled(gSettle, Playing(b, "station") && !b->fade_shown(), 4000, "the station was not reached"))
        return;
      // Every point of the track lies on the screen above the inventory bar (the rails reach
      // 11 pixels beside it).
      if (auto* track = dynamic_cast<obj_track*>(Find(b, "station_track"))) {
        for (const auto& s : track->segments())
          for (const track_point& p : s->points) {
            ++gRun.track_points;
            if (p.x < 11.0f || p.x > float(kWidth) - 11.0f || p.y < 11.0f || p.y > b->inventory().top() - 11.0f)
              ++gRun.track_out_of_view;
          }
      }
      MoveGame(kStationLever1X + 80, kStationLever1Y - 100);
      gBeforeDrop = gSettle.Frame();
      ClickGame(kStationLever1X, kStationLever1Y);
      return gSteps.Next(kLever);
    }
    case kLever:
      // Read once the lever's change has played and the station has settled.
      // (The click has been taken once the game's pointer stands on the lever.)
      if (!gSteps.WaitFor(gSettle.Look(PointerAt(kStationLever1X, kStationLever1Y) && Playing(b, "station")), 3000)) return;
      gRun.junction_changed = Changed(gSettle.Frame(), gBeforeDrop, kBladesLeft, kBladesTop, kBladesRight, kBladesBottom);
      ClickGame(kStationLever2X, kStationLever2Y);
      return gSteps.Next(kLevers);
    case kLevers:
      // The second lever's change played, then the pointer away and the station settled.
      if (!PointerAt(600, 150)) {
        if (gSteps.WaitFor(gSettle.Look(PointerAt(kStationLever2X, kStationLever2Y) && Playing(b, "station")), 3000))
          MoveGame(600, 150);
        return;
      }
      if (!gSteps.UntilSettled(gSettle, PointerAt(600, 150), 3000, "the station did not settle")) return;
      gShots.Ask("station");
      b->change_scene("village_map", false, false, false);
      return gSteps.Next(kToChart);
    case kToChart: {
      if (!gSteps.UntilSettled(gSettle, Playing(b, "village_map") && !b->fade_shown(), 4000, "the chart was not reached"))
        return;
      float px = 0.0f, py = 0.0f;
      if (object* pin = Find(b, "pin_village")) pin->get_pos(&px, &py);
      MoveGame(int(px), int(py));
      return gSteps.Next(kChart);
    }
    case kChart: {
      auto* chart = dynamic_cast<obj_map*>(Find(b, "chart"));
      if (!gSteps.UntilSettled(gSettle, chart && !chart->hovered().IsEmpty(), 3000, "no place of the chart is hovered")) return;
      gRun.chart_hovered = true;
      gShots.Ask("chart");
      return gSteps.Next(kDiary);
    }
    case kDiary:
      if (find_window("journal_window")) {
        if (!gSettle.Look(Ready("journal_window"))) return;
        gRun.journal = true;
        gShots.Ask("journal");
        ClickGame(kDiaryTab1X, kDiaryTabY);
        return gSteps.Next(kJournal);
      }
      // Once the chart's screenshot is taken, clicked until it opens.
      if (!gShots.Pending() && gSteps.Again(60)) {
        MoveGame(kDiaryX, kDiaryY);
        ClickGame(kDiaryX, kDiaryY);
      }
      if (gSteps.Over(3000)) gSteps.Fail("the diary did not open");
      return;
    case kJournal:
      if (!gSteps.UntilSettled(gSettle, Ready("map_window"), 3000, "the map page did not open")) return;
      gRun.map = true;
      gShots.Ask("map");
      ClickGame(kDiaryTab2X, kDiaryTabY);
      return gSteps.Next(kMap);
    case kMap:
      if (!gSteps.UntilSettled(gSettle, Ready("tirels_window"), 3000, "the jewels page did not open")) return;
      gRun.jewels = true;
      gShots.Ask("jewels");
      return gSteps.Next(kDone);
    case kDone:
      // Once the last screenshot is taken.
      if (!gShots.Pending()) TPlatform::Instance()->Quit(0);
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 30000); }

[[noreturn]] void PlayOn(int w, int h) {
  const int code = RunOnScreen(gHint, "screens-test", Draw, Update);
  TRunChecks& check = gChecks;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 on the jewels page");
  check(gShots.Count() == 7, "the tooltip, the conversation, the station, the chart and the three diary pages are captured");
  check(gRun.chart_hovered, "a place of the chart shows its pop-up");
  check(gRun.items_held, "the crank and the small crate are held");
  check(gRun.tooltip_state == tooltip_manager::kShown && gRun.tooltip_bottom <= gRun.bar_top,
        "the tooltip over an item in the bar lies above the bar");
  check(gRun.master.refused && gRun.master.pixels > 300, "the crank dropped on the harbour master is refused on screen");
  check(gRun.cart.refused && gRun.cart.pixels > 300, "the small crate dropped on the cart is refused on screen");
  check(gRun.talking, "the harbour master talks");
  check(gRun.track_points > 100 && gRun.track_out_of_view == 0, "the whole track lies in view above the inventory bar");
  check(gRun.junction_changed > 200, "a lever thrown redraws its junction's blades");
  check(gRun.journal && gRun.map && gRun.jewels, "the diary's three pages open");
  const std::string log = ReadRunLog();
  check(log.find("Lua error") == std::string::npos, "the run's log holds no script error");
  CheckLogNamesNothingMissing(check, log, {"could not be loaded", "is missing", "has no entity", "names no pointer"});
  std::fprintf(stderr,
               "%dx%d: phase %d, tooltip %d bottom %.0f bar %.0f, master '%s' %d px, cart '%s' %d px, track %d/%d, "
               "junction %d px, fails %d\n",
               w, h, int(gSteps.Now()), gRun.tooltip_state, gRun.tooltip_bottom, gRun.bar_top, gRun.master.text.c_str(),
               gRun.master.pixels, gRun.cart.text.c_str(), gRun.cart.pixels, gRun.track_out_of_view, gRun.track_points,
               gRun.junction_changed, check.Fails());
  check.Exit();
}

TEST(ScreensRun, TooltipsDropsConversationStationAndDiaryAtTheLargeScreenSizes) {
  PlayOnScreens({{1280, 1024}, {1920, 1080}}, PlayOn);
}

}  // namespace
