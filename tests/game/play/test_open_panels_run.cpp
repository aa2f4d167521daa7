// What is open over the scene takes the clicks, played by injected SDL input through the running
// program on the offscreen device, as a new player. In the square the jewel on the harbour wall
// opens the first jewel's message box; clicks on its body, over the shop's door and over the
// harbour master beneath it, do nothing else: the player stays in the square, the harbour master
// sleeps on, the box stays up (run-panels-box.png); its button closes it. The objectives chart,
// opened by its button (run-panels-chart.png), closes on a click on the notice board outside it
// and that click does nothing else: the square stays on screen and the chart's paper is gone
// from the screen (run-panels-closed.png). A click on the notice board then leads to the travel
// chart, as it always did. In the shop the chest's click shows its lock.
//
// What is open keeps the scene's hover to itself: with the box up, the pointer resting on the
// shop's door beneath it; with the chart open, on the notice board; with the lock up, on the
// chest beside the lock's panel and on the shop's way out: no tooltip comes, the pointer stays
// the game's own, and on screen the lock's keys show where the chest's tooltip would lie
// (run-panels-lock.png). With the lock put away by the chest, the chest's tooltip comes.
//
// The line the lock's first showing says lies above its panel: the panel's top edge looks the
// same while the line shows (run-panels-lock-line.png) as once it has gone.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "board/cursor_manager.h"
#include "board/description_box.h"
#include "board/t5_board.h"
#include "board/tooltip_manager.h"
#include "core/app/platform.h"
#include "entities/mouse_state.h"
#include "objects/obj_speaker.h"
#include "stats/progress_manager.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/story_route.h"
#include "support/tutorial_hint.h"

using namespace QM50;

namespace {

using namespace game_run;
using namespace demo_points;
using story_route::Click;
using story_route::Find;
using story_route::game_window;
using story_route::Playing;
using story_route::Progress;
using story_route::StraightFromCabinTo;

// The square's jewel, the shop's door and the harbour master under the message box, the box's
// button, the chart's button and the notice board (outside the open chart).
constexpr int kJewelX = 960, kJewelY = 440;
constexpr int kShopDoorX = 500, kShopDoorY = 420;
constexpr int kMasterX = 700, kMasterY = 380;
constexpr int kBoxOkX = 512, kBoxOkY = 456;
constexpr int kBoardX = 958, kBoardY = 560;
// Where the open chart's sheet lies.
constexpr int kSheetX0 = 292, kSheetY0 = 150, kSheetX1 = 732, kSheetY1 = 450;
// The shop's chest (beside the lock's panel), its way out, and a place on the panel that shows
// nothing of its own.
constexpr int kChestX = 880, kChestY = 300, kShopExitX = 936, kShopExitY = 46, kPanelX = 400, kPanelY = 126;

TTutorialHintCloser gHint;
TRunChecks gChecks;

enum phase {
  kMenu, kSquare, kBox, kBoxHover, kBodyClicks, kBoxClosed, kChartOpen, kChartHover, kOutsideClick, kBoardClick,
  kShop, kLockUp, kLockAside, kChestHover, kExitHover, kLineGone, kLockAway, kDone
};
TRunSteps<phase> gSteps(kMenu, &gChecks);
TPlayClicker gPlay;

struct run_record {
  bool box_up_after_clicks = false, square_after_box = false, master_asleep = false;
  bool chart_opened = false, chart_closed = false, square_after_chart = false;
  int paper_open = -1, paper_closed = -1;
  bool map_reached = false;
  std::vector<uint32_t> box_frame, chart_frame, closed_frame;
  // Under each open thing: whether a tooltip came (any state but hidden) and the pointer
  // selected while the pointer rested on the thing beneath.
  struct hover_record {
    bool looked = false, tooltip = false;
    int pointer = -1;
  } box_door, chart_board, lock_chest, lock_exit;
  bool lock_up = false, chest_tip_after = false;
  int exit_pointer = -2;  // the id of the way-out pointer
  float tip_x = 0, tip_y = 0;
  int tip_h = 0;
  std::vector<uint32_t> aside_frame, chest_frame, tip_frame;
  // The lock up with its line shown and once the line has gone, and the panel's top edge.
  std::vector<uint32_t> line_frame, no_line_frame;
  int panel_x0 = 0, panel_x1 = 0, panel_y0 = 0;
  float game_time = 0;  // the game's clock, seconds
  float rest_began = 0;
} gRun;
// The left presses before the first click on the message box's body.
uint32_t gBodyPresses = 0;

// The pointer rests where it was moved: long enough on the game's clock for a tooltip to have
// come in full (its waiting and fading time, and as much again).
bool Rested(t5_board* b) {
  return gRun.game_time - gRun.rest_began > 2.0f * (b->tooltip().waiting_time() + b->tooltip().in_out_time()) + 0.2f;
}
void RestAt(int x, int y) {
  Mouse(SDL_MOUSEMOTION, x, y);
  gRun.rest_began = gRun.game_time;
}
// Watches one frame of the rest: a tooltip at any moment counts, once one of what the pointer
// was on before has had its time to fade out.
void Watch(t5_board* b, run_record::hover_record& r) {
  if (gRun.game_time - gRun.rest_began <= b->tooltip().in_out_time() + 0.05f) return;
  r.looked = true;
  r.tooltip = r.tooltip || b->tooltip().state() != tooltip_manager::kHidden;
  if (tirel_cursor* cursor = game_cursor()) {
    r.pointer = cursor->selected_id();
    gRun.exit_pointer = cursor->id_of("exit");
  }
}

t5_board* Board() {
  win_game* w = game_window();
  return w ? w->board() : nullptr;
}

// Pixels of the chart's sheet that show its paper (a warm light brown): many while it is open.
int PaperPixels(const std::vector<uint32_t>& frame) {
  if (frame.size() != size_t(kWidth) * kHeight) return -1;
  int n = 0;
  for (int y = kSheetY0; y < kSheetY1; ++y)
    for (int x = kSheetX0; x < kSheetX1; ++x)
      if (Near(frame[size_t(y) * kWidth + size_t(x)], 0xFFDCCBA7, 28)) ++n;
  return n;
}

bool StillInSquare(t5_board* b) { return b && b->current_scene_name() == "square" && !b->change_pending(); }

void Draw() {
  game_draw_callback();
  gHint.Step();
  t5_board* b = Board();
  switch (gSteps.Now()) {
    case kMenu:
      if (PlayUntilBoard(gSteps, gPlay)) gSteps.Next(kSquare);
      return;
    case kSquare:
      if (!StraightFromCabinTo(gSteps, "square", "the square was not reached")) return;
      Click(kJewelX, kJewelY);
      return gSteps.Next(kBox);
    case kBox:
      // The box up and taking clicks.
      if (!gSteps.Until(find_window("game_req_window") && Ready("button1"), 1200, "the jewel showed no message box"))
        return;
      RestAt(kShopDoorX, kShopDoorY);
      return gSteps.Next(kBoxHover);
    case kBoxHover:
      Watch(b, gRun.box_door);
      if (!Rested(b)) return;
      // On the box's body, over the shop's door, then over the harbour master.
      gBodyPresses = mouse_state::instance().presses(0);
      Click(kShopDoorX, kShopDoorY);
      return gSteps.Next(kBodyClicks);
    case kBodyClicks: {
      // Each click given once the one before has come and gone (its press counted and let go:
      // the game's draw pass has had it); what they did is looked at once the second has, and
      // the harbour master again once the box's button has closed it.
      const mouse_state& m = mouse_state::instance();
      const uint32_t came = m.mButtons[0].mDown ? 0 : m.presses(0) - gBodyPresses;
      if (came == 1 && gSteps.Once()) Click(kMasterX, kMasterY);
      if (!gSteps.Until(came >= 2, 1200, "the clicks on the message box's body did not come")) return;
      auto* master = dynamic_cast<obj_speaker*>(Find(b, "harbour_master"));
      gRun.box_up_after_clicks = find_window("game_req_window") != nullptr;
      gRun.square_after_box = StillInSquare(b);
      gRun.master_asleep = master && !master->is_running() && !b->in_break();
      gRun.box_frame = ReadFrame();
      Click(kBoxOkX, kBoxOkY);
      return gSteps.Next(kBoxClosed);
    }
    case kBoxClosed:
      if (!gSteps.Until(!find_window("game_req_window") && story_route::Open(b), 600, "the box's button did not close it"))
        return;
      // A conversation a click on the body woke would still run.
      if (auto* master = dynamic_cast<obj_speaker*>(Find(b, "harbour_master")))
        gRun.master_asleep = gRun.master_asleep && !master->is_running() && !b->in_break();
      Click(kChartButtonX, kChartButtonY);
      return gSteps.Next(kChartOpen);
    case kChartOpen: {
      progress_manager* p = Progress(b);
      if (!gSteps.Until(p && p->panel_open(), 600, "the chart's button did not open it")) return;
      // The sheet slides down; it is looked at once it stands in its place.
      if (!gSteps.Until(story_route::SheetAt(*p, story_route::kSheetShownY), 600, "the chart's sheet did not come down"))
        return;
      gRun.chart_opened = true;
      gRun.chart_frame = ReadFrame();
      RestAt(kBoardX, kBoardY);
      return gSteps.Next(kChartHover);
    }
    case kChartHover: {
      progress_manager* p = Progress(b);
      if (!gSteps.Until(p && p->panel_open(), 600, "the chart closed by itself")) return;
      Watch(b, gRun.chart_board);
      if (!Rested(b)) return;
      Click(kBoardX, kBoardY);
      return gSteps.Next(kOutsideClick);
    }
    case kOutsideClick: {
      // The chart closed and its sheet slid away: little of its paper left on the screen.
      progress_manager* p = Progress(b);
      gRun.chart_closed = p && !p->panel_open();
      if (gRun.chart_closed && gSteps.Every(4)) gRun.closed_frame = ReadFrame();
      const int paper = PaperPixels(gRun.closed_frame);
      if (!gSteps.WaitFor(gRun.chart_closed && paper >= 0 && paper < PaperPixels(gRun.chart_frame) / 20, 1200)) return;
      gRun.square_after_chart = StillInSquare(b);
      if (gRun.closed_frame.empty()) gRun.closed_frame = ReadFrame();
      Click(kBoardX, kBoardY);
      return gSteps.Next(kBoardClick);
    }
    case kBoardClick:
      gRun.map_reached = Playing(b, "village_map");
      if (!gSteps.WaitFor(gRun.map_reached, 2000)) return;
      b->change_scene("shop", false, false, false);
      return gSteps.Next(kShop);
    case kShop:
      if (!gSteps.Until(Playing(b, "shop") && story_route::Open(b), 4000, "the shop was not reached")) return;
      Click(kChestX, kChestY);
      return gSteps.Next(kLockUp);
    case kLockUp: {
      object* lock = Find(b, "chest_lock");
      object* panel = Find(b, "lock_panel");
      gRun.lock_up = lock && lock->is_active() && lock->get_fade().is_completed() && panel &&
                     panel->is_active() && panel->get_fade().is_completed();
      if (!gSteps.Until(gRun.lock_up, 1200, "the chest's click did not show its lock")) return;
      if (!gSteps.Until(b->description().state() == description_box::kShown, 600, "the lock said nothing")) return;
      float x = 0, y = 0;
      int32_t w = 0, h = 0;
      panel->get_corner(&x, &y);
      panel->get_size(&w, &h);
      gRun.panel_x0 = int(x);
      gRun.panel_x1 = int(x) + w;
      gRun.panel_y0 = int(y);
      gRun.line_frame = ReadFrame();
      RestAt(kPanelX, kPanelY);
      return gSteps.Next(kLockAside);
    }
    case kLockAside:
      if (!Rested(b)) return;
      gRun.aside_frame = ReadFrame();
      RestAt(kChestX, kChestY);
      return gSteps.Next(kChestHover);
    case kChestHover:
      Watch(b, gRun.lock_chest);
      if (!Rested(b)) return;
      gRun.chest_frame = ReadFrame();
      RestAt(kShopExitX, kShopExitY);
      return gSteps.Next(kExitHover);
    case kExitHover:
      Watch(b, gRun.lock_exit);
      if (!Rested(b)) return;
      return gSteps.Next(kLineGone);
    case kLineGone:
      if (!gSteps.Until(b->description().state() == description_box::kHidden, 3000, "the lock's line did not go"))
        return;
      gRun.no_line_frame = ReadFrame();
      // The chest puts the lock away again; then its tooltip comes.
      Click(kChestX, kChestY);
      return gSteps.Next(kLockAway);
    case kLockAway: {
      object* lock = Find(b, "chest_lock");
      const tooltip_manager& tip = b->tooltip();
      gRun.chest_tip_after = lock && !lock->is_active() && tip.state() == tooltip_manager::kShown;
      if (!gSteps.WaitFor(gRun.chest_tip_after, 1200)) return;
      gRun.tip_x = tip.last_x();
      gRun.tip_y = tip.last_y();
      gRun.tip_h = tip.box_height();
      gRun.tip_frame = ReadFrame();
      return gSteps.Next(kDone);
    }
    case kDone:
      if (gSteps.Once()) TPlatform::Instance()->Quit(0);
      return;
  }
}

void Update(float elapsed) {
  gRun.game_time += elapsed;
  UpdateWithFrameCap(elapsed, gSteps.Frames(), 30000);
}

void RunAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("panels-run-test", game_init_callback, Draw, Update);
  TRunChecks& check = gChecks;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 after its last step");
  check(gRun.box_up_after_clicks, "clicks on the message box's body leave it up");
  check(gRun.square_after_box, "a click on the box's body over the shop's door does not leave the square");
  check(gRun.master_asleep, "a click on the box's body over the harbour master does not wake him");
  check(SaveFrame(gRun.box_frame, "run-panels-box.png"), "the message box's frame is saved");
  check(gRun.chart_opened, "the chart's button opens the chart");
  gRun.paper_open = PaperPixels(gRun.chart_frame);
  gRun.paper_closed = PaperPixels(gRun.closed_frame);
  check(gRun.paper_open > 40000, "the open chart's sheet is on the screen");
  check(gRun.chart_closed && gRun.paper_closed >= 0 && gRun.paper_closed < gRun.paper_open / 20,
        "a click outside the open chart closes it");
  check(gRun.square_after_chart, "the click that closed the chart does not go through to the notice board");
  check(SaveFrame(gRun.chart_frame, "run-panels-chart.png") && SaveFrame(gRun.closed_frame, "run-panels-closed.png"),
        "the chart's frames are saved");
  check(gRun.map_reached, "with the chart closed, the notice board leads to the travel chart");
  // Hover under what is open.
  const int exit_pointer = gRun.exit_pointer;
  const struct {
    const run_record::hover_record& r;
    const char* what;
  } hovers[] = {
      {gRun.box_door, "the shop's door under the message box"},
      {gRun.chart_board, "the notice board beside the open chart"},
      {gRun.lock_chest, "the chest beside the lock's panel"},
      {gRun.lock_exit, "the shop's way out with the lock up"},
  };
  for (const auto& h : hovers) {
    std::fprintf(stderr, "%s: looked %d, tooltip %d, pointer %d (exit %d)\n", h.what, h.r.looked, h.r.tooltip,
                 h.r.pointer, exit_pointer);
    check(h.r.looked && !h.r.tooltip, (std::string("no tooltip comes from ") + h.what).c_str());
    check(h.r.looked && exit_pointer >= 0 && h.r.pointer != exit_pointer && h.r.pointer != 4 && h.r.pointer != 6,
          (std::string("the pointer does not change for ") + h.what).c_str());
  }
  check(gRun.lock_up, "the chest's click shows its lock");
  check(gRun.chest_tip_after, "with the lock put away, the chest's tooltip comes");
  // Where the chest's tooltip lies once it comes, the lock's keys showed with the lock up.
  const int half_h = gRun.tip_h > 0 ? gRun.tip_h / 2 : 16;
  const int tip_box = Changed(gRun.aside_frame, gRun.chest_frame, int(gRun.tip_x) - 60, int(gRun.tip_y) - half_h,
                              int(gRun.tip_x) + 60, int(gRun.tip_y) + half_h);
  const int tip_drawn = Changed(gRun.chest_frame, gRun.tip_frame, int(gRun.tip_x) - 60, int(gRun.tip_y) - half_h,
                                int(gRun.tip_x) + 60, int(gRun.tip_y) + half_h);
  std::fprintf(stderr, "the chest's tooltip at %.0f,%.0f: %d pixels changed with the lock up, %d once it comes\n",
               gRun.tip_x, gRun.tip_y, tip_box, tip_drawn);
  check(tip_box >= 0 && tip_box < 40, "on screen nothing is drawn over the lock's keys for the chest");
  check(tip_drawn > 200, "on screen the chest's tooltip shows once the lock is away");
  check(SaveFrame(gRun.chest_frame, "run-panels-lock.png") && SaveFrame(gRun.tip_frame, "run-panels-chest-tip.png"),
        "the shop's frames are saved");
  // The panel's top edge, a strip of its rows, with the lock's line shown and gone.
  const int edge = Changed(gRun.line_frame, gRun.no_line_frame, gRun.panel_x0, gRun.panel_y0, gRun.panel_x1,
                           gRun.panel_y0 + 10);
  std::fprintf(stderr, "the lock's panel's top edge at %d (x %d to %d): %d pixels changed by its line\n", gRun.panel_y0,
               gRun.panel_x0, gRun.panel_x1, edge);
  check(gRun.panel_x1 > gRun.panel_x0 && edge >= 0 && edge < 40, "the lock's line lies clear of its panel's top edge");
  check(SaveFrame(gRun.line_frame, "run-panels-lock-line.png"), "the lock's line's frame is saved");
  std::fprintf(stderr, "code %d, phase %d (%s), paper %d/%d, fails %d\n", code, int(gSteps.Now()), gSteps.Failure().c_str(),
               gRun.paper_open, gRun.paper_closed, check.Fails());
  check.Exit();
}

TEST(OpenPanelsRun, AMessageBoxTheOpenChartAndTheLockTakeTheClicksAndTheHoverMeantForThem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
