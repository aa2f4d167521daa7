// What is open over the scene takes the clicks, played by injected SDL input through the running
// program on the offscreen device, as a new player. In the square the jewel on the harbour wall
// opens the first jewel's message box; clicks on its body, over the shop's door and over the
// harbour master beneath it, do nothing else: the player stays in the square, the harbour master
// sleeps on, the box stays up (run-panels-box.png); its button closes it. The objectives chart,
// opened by its button (run-panels-chart.png), closes on a click on the notice board outside it
// and that click does nothing else: the square stays on screen and the chart's paper is gone
// from the screen (run-panels-closed.png). A click on the notice board then leads to the travel
// chart, as it always did.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "board/t5_board.h"
#include "core/app/platform.h"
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
using story_route::Click;
using story_route::Find;
using story_route::game_window;
using story_route::Playing;
using story_route::Progress;

// The square's jewel, the shop's door and the harbour master under the message box, the box's
// button, the chart's button and the notice board (outside the open chart).
constexpr int kJewelX = 960, kJewelY = 440;
constexpr int kShopDoorX = 500, kShopDoorY = 420;
constexpr int kMasterX = 700, kMasterY = 380;
constexpr int kBoxOkX = 512, kBoxOkY = 456;
constexpr int kChartButtonX = 46, kChartButtonY = 46;
constexpr int kBoardX = 958, kBoardY = 560;
// Where the open chart's sheet lies.
constexpr int kSheetX0 = 292, kSheetY0 = 150, kSheetX1 = 732, kSheetY1 = 450;

TTutorialHintCloser gHint;
TRunChecks gChecks;

enum phase { kMenu, kCabin, kSquare, kBox, kBodyClicks, kBoxClosed, kChartOpen, kOutsideClick, kBoardClick, kDone };
TRunSteps<phase> gSteps(kMenu, &gChecks);

struct run_record {
  bool box_up_after_clicks = false, square_after_box = false, master_asleep = false;
  bool chart_opened = false, chart_closed = false, square_after_chart = false;
  int paper_open = -1, paper_closed = -1;
  bool map_reached = false;
  std::vector<uint32_t> box_frame, chart_frame, closed_frame;
} gRun;

t5_board* Board() {
  win_game* w = game_window();
  return w ? w->board() : nullptr;
}

// Pixels of the chart's sheet that show its paper (a warm light brown): many while it is open.
int PaperPixels(const std::vector<uint32_t>& frame) {
  if (frame.size() != size_t(demo_points::kWidth) * demo_points::kHeight) return -1;
  int n = 0;
  for (int y = kSheetY0; y < kSheetY1; ++y)
    for (int x = kSheetX0; x < kSheetX1; ++x)
      if (Near(frame[size_t(y) * demo_points::kWidth + size_t(x)], 0xFFDCCBA7, 28)) ++n;
  return n;
}

bool StillInSquare(t5_board* b) { return b && b->current_scene_name() == "square" && !b->change_pending(); }

void Draw() {
  game_draw_callback();
  gHint.Step();
  t5_board* b = Board();
  const int f = gSteps.PhaseFrames();
  switch (gSteps.Now()) {
    case kMenu:
      if (b) return gSteps.Next(kCabin);
      if (find_window("menu_window") && f > 30 && gSteps.Every(60)) Click(demo_points::kPlayX, demo_points::kPlayY);
      if (gSteps.Over(4000)) gSteps.Fail("play did not start");
      return;
    case kCabin:
      if (!gSteps.Until(Playing(b, "airship1") && !find_window("req_tutorial_window") && f > 40, 4000,
                        "the cabin was not reached"))
        return;
      b->change_scene("square", false, false, false);
      return gSteps.Next(kSquare);
    case kSquare:
      if (!gSteps.Until(Playing(b, "square"), 4000, "the square was not reached")) return;
      if (f < 60) return;
      Click(kJewelX, kJewelY);
      return gSteps.Next(kBox);
    case kBox:
      if (!gSteps.Until(find_window("game_req_window") != nullptr, 1200, "the jewel showed no message box")) return;
      if (f < 40) return;
      // On the box's body, over the shop's door, then over the harbour master.
      Click(kShopDoorX, kShopDoorY);
      return gSteps.Next(kBodyClicks);
    case kBodyClicks: {
      if (f == 30) Click(kMasterX, kMasterY);
      if (f < 90) return;
      auto* master = dynamic_cast<obj_speaker*>(Find(b, "harbour_master"));
      gRun.box_up_after_clicks = find_window("game_req_window") != nullptr;
      gRun.square_after_box = StillInSquare(b);
      gRun.master_asleep = master && !master->is_running() && !b->in_break();
      gRun.box_frame = ReadFrame();
      Click(kBoxOkX, kBoxOkY);
      return gSteps.Next(kBoxClosed);
    }
    case kBoxClosed:
      if (!gSteps.Until(!find_window("game_req_window"), 600, "the box's button did not close it")) return;
      if (f < 30) return;
      Click(kChartButtonX, kChartButtonY);
      return gSteps.Next(kChartOpen);
    case kChartOpen: {
      progress_manager* p = Progress(b);
      if (!gSteps.Until(p && p->panel_open(), 600, "the chart's button did not open it")) return;
      // The sheet slides down in a second.
      if (f < 100) return;
      gRun.chart_opened = true;
      gRun.chart_frame = ReadFrame();
      Click(kBoardX, kBoardY);
      return gSteps.Next(kOutsideClick);
    }
    case kOutsideClick: {
      progress_manager* p = Progress(b);
      if (f < 100) return;
      gRun.chart_closed = p && !p->panel_open();
      gRun.square_after_chart = StillInSquare(b);
      gRun.closed_frame = ReadFrame();
      Click(kBoardX, kBoardY);
      return gSteps.Next(kBoardClick);
    }
    case kBoardClick:
      gRun.map_reached = Playing(b, "village_map");
      if (!gSteps.WaitFor(gRun.map_reached, 2000)) return;
      return gSteps.Next(kDone);
    case kDone:
      if (f == 3) TPlatform::Instance()->Quit(0);
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 30000); }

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
  std::fprintf(stderr, "code %d, phase %d (%s), paper %d/%d, fails %d\n", code, int(gSteps.Now()), gSteps.Failure().c_str(),
               gRun.paper_open, gRun.paper_closed, check.Fails());
  check.Exit();
}

TEST(OpenPanelsRun, AMessageBoxAndTheOpenChartTakeTheClicksMeantForThem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
