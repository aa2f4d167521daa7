// The chandler's shop's two puzzles, the torn chart and the chest's lock, played by injected SDL
// input through the running program on the offscreen device. A piece of the chart dropped on
// another piece's cell of the frame goes back where it lay (the table there shows the piece as
// before the drag) and the player is told; that other piece then goes into its cell and shows
// there. Once the skip has charged, its "Skip" reads at every phase of its pulse: within the
// button the face around the white letters stays dark (run-shop-skip.png). Clicked while the
// chart is torn and the lock is away, it mends the chart (the item "sea_chart"), not the lock:
// the chest stays shut, and with the chart whole and the lock away the skip goes. The chest's
// first click shows the lock, says how it is worked, and the skip comes out for it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "base/game_mouse.h"
#include "board/description_box.h"
#include "board/t5_board.h"
#include "entities/ent_handler.h"
#include "core/app/platform.h"
#include "stats/skip_button_manager.h"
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
using story_route::Label;
using story_route::Lua;
using story_route::Playing;
using story_route::SlotOf;
using story_route::StraightFromCabinTo;

// The first piece where it lies and the second piece's cell; the second piece and its cell.
constexpr int kFirstX = 170, kFirstY = 590, kSecondCellX = 725, kSecondCellY = 475;
constexpr int kSecondX = 400, kSecondY = 470;
constexpr int kChestX = 880, kChestY = 300;
constexpr int kDragSteps = 10;

TTutorialHintCloser gHint;
TRunChecks gChecks;
TDragSteps gDrag(kDragSteps);

enum phase { kMenu, kShop, kWrongDrop, kWrongLook, kRightDrop, kRightLook, kCharge, kPulse, kSkipped, kChest, kDone };
TRunSteps<phase> gSteps(kMenu, &gChecks);
TPlayClicker gPlay;

struct run_record {
  std::vector<uint32_t> before, after_wrong, after_right, skip_frame;
  std::string wrong_text;
  std::string first_piece, second_piece;
  // The charged skip's button looked at over its pulse: the darkest and the lightest face seen.
  int pulses = 0, label_pixels_min = 1 << 30;
  double face_light_max = 0.0;
  bool skip_charged = false;
  bool chart_mended = false, chest_shut = false, skip_gone = false;
  std::string lock_text;
  bool lock_up = false, skip_for_lock = false;
} gRun;

t5_board* Board() {
  win_game* w = game_window();
  return w ? w->board() : nullptr;
}
skip_button_manager* Skip(t5_board* b) {
  for (game_manager* m : b->managers())
    if (auto* s = dynamic_cast<skip_button_manager*>(m)) return s;
  return nullptr;
}

// The skip button's face in a frame: the white letters counted, and the mean lightness (0..255)
// of the face's other pixels.
void LookAtSkip(const std::vector<uint32_t>& frame, float cx, float cy) {
  if (frame.size() != size_t(demo_points::kWidth) * demo_points::kHeight) return;
  int letters = 0, face = 0;
  double light = 0.0;
  for (int y = int(cy) - 12; y < int(cy) + 12; ++y)
    for (int x = int(cx) - 46; x < int(cx) + 46; ++x) {
      const uint32_t c = frame[size_t(y) * demo_points::kWidth + size_t(x)];
      const int r = Channel(c, 16), g = Channel(c, 8), bl = Channel(c, 0);
      if (r > 235 && g > 235 && bl > 235) {
        ++letters;
      } else {
        ++face;
        light += 0.299 * r + 0.587 * g + 0.114 * bl;
      }
    }
  if (face == 0) return;
  ++gRun.pulses;
  gRun.label_pixels_min = std::min(gRun.label_pixels_min, letters);
  gRun.face_light_max = std::max(gRun.face_light_max, light / face);
}

// The scene open for play and no line said over it: each drag starts once the last one's line has gone
// (a press while a line shows works as anywhere else: see the drop-between-frames run).
bool OpenToDrag(t5_board* b) { return story_route::Open(b) && b->description().state() == description_box::kHidden; }

// A drag from a point to another, one step a frame, begun once the scene takes it; true once
// let go and taken (the pointer where it was let go, no drag running).
bool DragStep(t5_board* b, int from_x, int from_y, int to_x, int to_y) {
  if (gSteps.Part() == 0) {
    if (!gSteps.Until(OpenToDrag(b), 3000, "the shop did not take a drag")) return false;
    gDrag.PressOn(from_x, from_y);
    gSteps.ToPart(1);  // pressed
    return false;
  }
  if (gDrag.StepTo(to_x, to_y)) return false;
  const ent_handler* h = b->entity_handler();
  const bool dragging = h && const_cast<ent_handler*>(h)->get_drag_controller().is_dragging();
  return gSteps.Until(std::fabs(game_mouse_x() - float(to_x)) <= 1.5f && std::fabs(game_mouse_y() - float(to_y)) <= 1.5f &&
                          !dragging,
                      600, "a drop was not taken");
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  t5_board* b = Board();
  switch (gSteps.Now()) {
    case kMenu:
      Label("shop_chart_wrong_cell");
      Label("shop_lock_how");
      if (PlayUntilBoard(gSteps, gPlay)) gSteps.Next(kShop);
      return;
    case kShop:
      if (!StraightFromCabinTo(gSteps, "shop", "the shop was not reached")) return;
      gRun.before = ReadFrame();
      return gSteps.Next(kWrongDrop);
    case kWrongDrop:
      if (!DragStep(b, kFirstX, kFirstY, kSecondCellX, kSecondCellY)) return;
      return gSteps.Next(kWrongLook);
    case kWrongLook:
      // What the refused drop says (recorded after the limit when it says nothing).
      if (!gSteps.WaitFor(b->description().state() == description_box::kShown, 600)) return;
      gRun.wrong_text = b->last_description().c_str();
      gRun.first_piece = Lua("lv.chart_pieces[1].x") + "," + Lua("lv.chart_pieces[1].y") + "," +
                         Lua("tostring(lv.chart_pieces[1].placed)");
      gRun.after_wrong = ReadFrame();
      return gSteps.Next(kRightDrop);
    case kRightDrop:
      if (!DragStep(b, kSecondX, kSecondY, kSecondCellX, kSecondCellY)) return;
      return gSteps.Next(kRightLook);
    case kRightLook:
      if (!gSteps.WaitFor(Lua("tostring(lv.chart_pieces[2].placed)") == "true", 600)) return;
      gRun.second_piece = Lua("tostring(lv.chart_pieces[2].placed)");
      gRun.after_right = ReadFrame();
      return gSteps.Next(kCharge);
    case kCharge: {
      skip_button_manager* skip = Skip(b);
      // The shop's skip charges in 45 seconds of play.
      if (!gSteps.Until(skip && skip->armed() && skip->charged(), 20000, "the skip did not charge")) return;
      gRun.skip_charged = true;
      return gSteps.Next(kPulse);
    }
    case kPulse: {
      // A look every six frames over more than a whole pulse (1.6 seconds).
      skip_button_manager* skip = Skip(b);
      float x = 0, y = 0;
      skip->button().get_pos(&x, &y);
      if (gSteps.Every(6)) {
        std::vector<uint32_t> frame = ReadFrame();
        LookAtSkip(frame, x, y);
        if (skip->button().glow_alpha() > 0.95f || gRun.skip_frame.empty()) gRun.skip_frame = frame;
      }
      if (!gSteps.Over(240)) return;
      Click(int(x), int(y));
      return gSteps.Next(kSkipped);
    }
    case kSkipped: {
      if (!gSteps.Until(SlotOf(b, "sea_chart") >= 0, 1200, "the skip did not mend the chart")) return;
      skip_button_manager* skip = Skip(b);
      // The skip's work done and the shop open for play again (recorded after the limit when not).
      if (!gSteps.WaitFor(story_route::Open(b) && skip && !skip->armed() && Lua("lv.chart_solved") == "true", 600)) return;
      gRun.chart_mended = Lua("lv.chart_solved") == "true";
      gRun.chest_shut = Lua("lv_g.chest_open") != "true" && Find(b, "chest") && Find(b, "chest")->is_active();
      gRun.skip_gone = skip && !skip->armed();
      Click(kChestX, kChestY);
      return gSteps.Next(kChest);
    }
    case kChest: {
      object* lock = Find(b, "chest_lock");
      if (!gSteps.Until(lock && lock->is_active(), 600, "the chest showed no lock")) return;
      skip_button_manager* skip = Skip(b);
      // The lock faded in, saying how it works, the skip armed for it (recorded after the limit
      // when not).
      if (!gSteps.WaitFor(lock->get_fade().is_completed() && b->description().state() == description_box::kShown &&
                              skip && skip->armed(),
                          600))
        return;
      gRun.lock_up = true;
      gRun.lock_text = b->last_description().c_str();
      gRun.skip_for_lock = skip && skip->armed();
      return gSteps.Next(kDone);
    }
    case kDone:
      if (gSteps.Once()) TPlatform::Instance()->Quit(0);
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 60000); }

void RunAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("shop-puzzles-run-test", game_init_callback, Draw, Update);
  TRunChecks& check = gChecks;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 after its last step");
  check(gRun.first_piece == "170,590,false", "a piece dropped on another piece's cell goes back where it lay");
  check(gRun.wrong_text == Label("shop_chart_wrong_cell"), "the player is told the piece belongs elsewhere");
  // Where the first piece lies, the table shows it as before the drag.
  const int back = Changed(gRun.before, gRun.after_wrong, kFirstX - 50, kFirstY - 40, kFirstX + 50, kFirstY + 40);
  check(back >= 0 && back < 200, "the piece is drawn where it lay");
  check(gRun.second_piece == "true", "the other piece then goes into its cell");
  const int cell = Changed(gRun.before, gRun.after_right, kSecondCellX - 50, kSecondCellY - 40, kSecondCellX + 50,
                           kSecondCellY + 40);
  check(cell > 2000, "the other piece shows in its cell");
  check(gRun.skip_charged && gRun.pulses >= 30, "the skip charges and its pulse is looked at");
  check(gRun.label_pixels_min > 40, "the skip's white letters show at every phase of its pulse");
  check(gRun.face_light_max < 150.0, "the skip's face stays dark around its letters at every phase of its pulse");
  check(SaveFrame(gRun.skip_frame, "run-shop-skip.png"), "the charged skip's frame is saved");
  check(gRun.chart_mended, "the skip mends the torn chart the player is looking at");
  check(gRun.chest_shut, "the skip leaves the chest's lock shut");
  check(gRun.skip_gone, "with the chart whole and the lock away the skip goes");
  check(gRun.lock_up && gRun.lock_text == Label("shop_lock_how"), "the lock's first showing says how it is worked");
  check(gRun.skip_for_lock, "the skip comes out for the lock");
  std::fprintf(stderr, "code %d, phase %d (%s), first '%s' second '%s', wrong '%s', back %d, cell %d, pulses %d, letters %d, "
               "face %.1f, lock '%s', fails %d\n",
               code, int(gSteps.Now()), gSteps.Failure().c_str(), gRun.first_piece.c_str(), gRun.second_piece.c_str(),
               gRun.wrong_text.c_str(), back, cell, gRun.pulses, gRun.label_pixels_min, gRun.face_light_max,
               gRun.lock_text.c_str(), check.Fails());
  check.Exit();
}

TEST(ShopPuzzlesRun, ThePiecesKeepToTheirCellsAndTheSkipSolvesTheChartOnScreen) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
