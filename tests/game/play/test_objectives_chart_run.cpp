// The objectives chart in the cabin as a new player meets it, played by injected SDL input through
// the running program on the offscreen device: the crank is taken first, before any page is read,
// and the chart, opened by its button, names what the crank is for (setting the sail): its line
// is written on the sheet (run-chart-cabin.png). Left alone, the chart puts itself away again,
// with no click, as README says; every frame of the run the chart has something to name.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "board/t5_board.h"
#include "core/app/platform.h"
#include "stats/progress_manager.h"
#include "support/cabin_entry.h"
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
using story_route::Find;
using story_route::game_window;
using story_route::Label;
using story_route::kSheetShownY;
using story_route::Progress;
using story_route::SheetAt;

// The sheet's first line of objectives.
constexpr int kLineX0 = 322, kLineY0 = 214, kLineX1 = 702, kLineY1 = 240;

TTutorialHintCloser gHint;
TRunChecks gChecks;

enum phase { kMenu, kCrank, kTaken, kOpen, kShown, kPutAway, kDone };
TRunSteps<phase> gSteps(kMenu, &gChecks);
TCabinEntry gCabin(gHint);
TFrameSettle gSettle;

struct run_record {
  std::string text;
  std::vector<uint32_t> frame;
  int ink = -1;
  bool closed_alone = false;
  int frames_watched = 0, frames_empty = 0;
  int clicks = 0;
} gRun;

t5_board* Board() {
  win_game* w = game_window();
  return w ? w->board() : nullptr;
}

// Dark ink pixels on the sheet's first line.
int Ink(const std::vector<uint32_t>& frame) {
  int n = 0;
  for (int y = kLineY0; y < kLineY1; ++y)
    for (int x = kLineX0; x < kLineX1; ++x) {
      const uint32_t c = frame[size_t(y) * kWidth + size_t(x)];
      if (Channel(c, 16) + Channel(c, 8) + Channel(c, 0) < 3 * 90) ++n;
    }
  return n;
}

void ClickCounted(int x, int y) {
  ++gRun.clicks;
  Click(x, y);
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  t5_board* b = Board();
  progress_manager* p = b ? Progress(b) : nullptr;
  if (p) {
    ++gRun.frames_watched;
    if (!story_route::ChartNamesSomething(*p)) ++gRun.frames_empty;
  }
  switch (gSteps.Now()) {
    case kMenu:
      if (!gCabin.Step(gSteps)) return;
      Label("task_set_sail");
      ClickCounted(story_route::kCrankX, story_route::kCrankY);
      return gSteps.Next(kCrank);
    case kCrank: {
      object* crank = Find(b, "crank_get");
      p_task* found = p ? p->task("find_crank") : nullptr;
      if (!gSteps.Until(found && found->is_done() && crank && !crank->is_active() && SceneOpen(b, "airship1"), 2000,
                        "the crank was not taken"))
        return;
      return gSteps.Next(kTaken);
    }
    case kTaken:
      // The crank's flight to the bar over, the scene takes clicks again.
      if (!gSteps.Until(SceneOpen(b, "airship1") && b->inventory().flights().running() == 0, 2000,
                        "the crank's flight to the bar did not end"))
        return;
      ClickCounted(kChartButtonX, kChartButtonY);
      return gSteps.Next(kOpen);
    case kOpen:
      if (!gSteps.Until(p && p->panel_open() && SheetAt(*p, kSheetShownY), 1200,
                        "the chart's button did not bring the chart down"))
        return;
      return gSteps.Next(kShown);
    case kShown:
      // The frame settled with the sheet in its place.
      if (!gSteps.UntilSettled(gSettle, p && p->panel_open() && SheetAt(*p, kSheetShownY), 1200,
                               "the frame with the chart shown did not settle"))
        return;
      gRun.frame = gSettle.Frame();
      gRun.text = p->panel_text().c_str();
      return gSteps.Next(kPutAway);
    case kPutAway:
      // No click: the chart goes by itself.
      if (!gSteps.WaitFor(p && !p->panel_open(), 6000)) return;
      gRun.closed_alone = p && !p->panel_open();
      return gSteps.Next(kDone);
    case kDone:
      if (gSteps.Once()) TPlatform::Instance()->Quit(0);
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 30000); }

void RunAndCheck() {
  use_fresh_data_folder();
  // The lantern's glow flickers above the sheet.
  TCabinEntry::IgnoreMoving(gSettle);
  const int code = RunGameProgram("chart-run-test", game_init_callback, Draw, Update);
  TRunChecks& check = gChecks;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 with the chart put away");
  check(gRun.text.find(Label("task_set_sail")) != std::string::npos,
        "with the crank taken first, the chart names setting the sail");
  gRun.ink = gRun.frame.empty() ? -1 : Ink(gRun.frame);
  check(gRun.ink > 150, "the objective's line is written on the sheet");
  check(SaveFrame(gRun.frame, "run-chart-cabin.png"), "the chart's frame is saved");
  check(gRun.closed_alone && gRun.clicks == 2, "left alone, the chart puts itself away with no click");
  check(gRun.frames_watched > 0 && gRun.frames_empty == 0, "every frame the chart has something to name");
  std::fprintf(stderr, "text '%s', ink %d, closed alone %d, frames %d (%d empty), fails %d (%s)\n", gRun.text.c_str(),
               gRun.ink, gRun.closed_alone, gRun.frames_watched, gRun.frames_empty, check.Fails(),
               gSteps.Failure().c_str());
  check.Exit();
}

TEST(ObjectivesChartRun, NamesWhatIsLeftAfterTheCrankAndPutsItselfAway) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
