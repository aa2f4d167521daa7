// Details a new player meets, played by injected input in the running game (offscreen, the game's
// 1024 x 768 window):
// - the Players window's "Play as this player" and "Back" are plates of one size
//   (details-players.png);
// - the first jewel piece, found in the square with no power yet, says its news once: its
//   message box is up and the top line is not shown beside it;
// - on the objectives chart opened there, an objective that wraps goes on under its text, not
//   under its dash (details-chart.png);
// - the shop's loose chart pieces lie clear of the inventory bar (details-shop.png);
// - the envelope over the deck answers a click with a line of its own.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "board/description_box.h"
#include "board/t5_board.h"
#include "stats/progress_manager.h"
#include "core/app/platform.h"
#include "core/window/window.h"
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
using story_route::GameBoard;
using story_route::Lua;
using story_route::Playing;
using story_route::StraightFromCabinTo;

constexpr int kJewelX = 960, kJewelY = 440;
constexpr int kEnvelopeX = 600, kEnvelopeY = 40;
constexpr int kPieceHalfHeight = 45;
// The chart's lines of objectives on the sheet as it stands, and their ink.
constexpr int kLinesX0 = 300, kLinesX1 = 724, kLinesY0 = 205, kLinesY1 = 440;
constexpr uint32_t kInk = 0xFF281E1A;

TTutorialHintCloser gHint;
TRunChecks gChecks;
TFrameSettle gSettle;

enum phase { kMenu, kPlayers, kPlayersClosed, kPlay, kSquare, kBox, kBoxClosed, kChart, kShop, kDeck, kEnvelope, kDone };
TRunSteps<phase> gSteps(kMenu, &gChecks);
TPlayClicker gPlay;

struct run_record {
  TRect play_as, back;
  bool box_up = false, line_beside_box = true;
  std::string box_line;
  int bar_top = -1;
  std::vector<std::string> pieces_under_bar;
  int pieces_read = 0;
  std::string envelope_line, envelope_text;
  std::vector<uint32_t> chart_frame;
} gRun;

TRect RectOf(const char* name) {
  TWindow* w = find_window(name);
  return w ? w->GetGlobalRect() : TRect();
}
void ClickWindow(const char* name) {
  const TRect r = RectOf(name);
  Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  t5_board* b = GameBoard();
  switch (gSteps.Now()) {
    case kMenu:
      if (!gSteps.Until(MenuTakesClicks(), 4000, "the menu did not take clicks")) return;
      Click(kUsersX, kUsersY);
      return gSteps.Next(kPlayers);
    case kPlayers:
      if (!gSteps.UntilSettled(gSettle, Ready("users_back"), 3000, "the players window did not open")) return;
      gRun.play_as = RectOf("listbox_ok");
      gRun.back = RectOf("users_back");
      SaveFrame(gSettle.Frame(), "details-players.png");
      ClickWindow("users_back");
      return gSteps.Next(kPlayersClosed);
    case kPlayersClosed:
      if (find_window("users_window") && Ready("users_back") && gSteps.Again(60)) ClickWindow("users_back");
      if (!gSteps.Until(!find_window("users_window") && MenuTakesClicks(), 600, "Back did not close the players window"))
        return;
      return gSteps.Next(kPlay);
    case kPlay:
      if (PlayUntilBoard(gSteps, gPlay)) gSteps.Next(kSquare);
      return;
    case kSquare:
      if (!StraightFromCabinTo(gSteps, "square", "the square was not reached")) return;
      Click(kJewelX, kJewelY);
      return gSteps.Next(kBox);
    case kBox:
      // Looked at once the box takes clicks: the line beside it is what the player reads with it.
      if (!gSteps.Until(Ready("button1"), 1200, "the jewel showed no message box")) return;
      gRun.box_up = true;
      gRun.line_beside_box = b->description().state() == description_box::kShown;
      gRun.box_line = b->last_description().c_str();
      Click(story_route::kRequesterOkX, story_route::kRequesterOkY);
      return gSteps.Next(kBoxClosed);
    case kBoxClosed:
      if (find_window("game_req_window") && Ready("button1") && gSteps.Again(60))
        Click(story_route::kRequesterOkX, story_route::kRequesterOkY);
      if (!gSteps.Until(!find_window("game_req_window") && story_route::Open(b), 1200, "the box's button did not close it"))
        return;
      Click(kChartButtonX, kChartButtonY);
      return gSteps.Next(kChart);
    case kChart: {
      // The chart looked at once its sheet stands in its place and the screen has settled there.
      progress_manager* p = story_route::Progress(b);
      const bool standing = p && p->panel_open() && story_route::SheetAt(*p, story_route::kSheetShownY);
      gSettle.Box(kLinesX0, kLinesY0, kLinesX1, kLinesY1);
      if (!gSteps.UntilSettled(gSettle, standing, 1200, "the chart's sheet did not come down")) return;
      gRun.chart_frame = gSettle.Frame();
      SaveFrame(gRun.chart_frame, "details-chart.png");
      gSettle.Box(0, 0, kWidth, kHeight);
      p->close_panel();
      b->change_scene("shop", false, false, false);
      return gSteps.Next(kShop);
    }
    case kShop: {
      if (!gSteps.UntilSettled(gSettle, Playing(b, "shop") && story_route::Open(b), 4000, "the shop was not reached"))
        return;
      SaveFrame(gSettle.Frame(), "details-shop.png");
      const TRect bar = RectOf("inventory");
      gRun.bar_top = bar.top;
      for (int k = 1; k <= 6; ++k) {
        const std::string at = "lv.chart_pieces[" + std::to_string(k) + "]";
        const std::string y = Lua((at + ".y").c_str()), placed = Lua((at + ".placed").c_str());
        if (y.empty() || y == "nil") continue;
        ++gRun.pieces_read;
        if (placed != "true" && std::stoi(y) + kPieceHalfHeight > bar.top)
          gRun.pieces_under_bar.push_back(std::to_string(k) + " at y " + y);
      }
      b->change_scene("airship2", false, false, false);
      return gSteps.Next(kDeck);
    }
    case kDeck:
      if (!gSteps.Until(Playing(b, "airship2") && story_route::Open(b), 4000, "the deck was not reached")) return;
      b->hide_description();
      Click(kEnvelopeX, kEnvelopeY);
      return gSteps.Next(kEnvelope);
    case kEnvelope:
      if (!gSteps.WaitFor(b->description().state() == description_box::kShown && !b->last_description().IsEmpty(), 600))
        return;
      gRun.envelope_line = b->description().state() == description_box::kShown ? b->last_description().c_str() : "";
      gRun.envelope_text = story_route::Label("airship2_envelope");
      TPlatform::Instance()->Quit(0);
      return gSteps.Next(kDone);
    default:
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 30000); }

// The rows of written lines on the chart's sheet (runs of pixel rows holding ink), each with its
// leftmost ink and where its text begins: the first ink after a gap of some blank columns
// following the first mark (on a line of an objective, the dash).
struct written_line {
  int y0 = 0, y1 = 0;
  int left = -1, text = -1;
};
std::vector<written_line> WrittenLines(const std::vector<uint32_t>& f) {
  std::vector<written_line> lines;
  if (f.size() != size_t(kWidth) * kHeight) return lines;
  const auto ink = [&](int x, int y) { return Near(f[size_t(y) * kWidth + size_t(x)], kInk, 60); };
  for (int y = kLinesY0; y < kLinesY1; ++y) {
    bool any = false;
    for (int x = kLinesX0; x < kLinesX1 && !any; ++x) any = ink(x, y);
    if (!any) continue;
    if (lines.empty() || lines.back().y1 != y) lines.push_back({y, y});
    lines.back().y1 = y + 1;
  }
  for (written_line& l : lines) {
    std::vector<bool> column(size_t(kLinesX1 - kLinesX0), false);
    for (int y = l.y0; y < l.y1; ++y)
      for (int x = kLinesX0; x < kLinesX1; ++x) column[size_t(x - kLinesX0)] = column[size_t(x - kLinesX0)] || ink(x, y);
    int blank = 0;
    for (int x = kLinesX0; x < kLinesX1; ++x) {
      if (!column[size_t(x - kLinesX0)]) {
        ++blank;
        continue;
      }
      if (l.left < 0) {
        l.left = x;
      } else if (l.text < 0 && blank >= 4) {
        l.text = x;
      }
      blank = 0;
    }
  }
  return lines;
}

[[noreturn]] void RunAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("screen-details-test", game_init_callback, Draw, Update);
  gChecks(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 on the deck");
  std::fprintf(stderr, "players: play as %dx%d, back %dx%d\n", gRun.play_as.Width(), gRun.play_as.Height(),
               gRun.back.Width(), gRun.back.Height());
  gChecks(gRun.play_as.Width() > 0 && gRun.play_as.Width() == gRun.back.Width() &&
              gRun.play_as.Height() == gRun.back.Height(),
          "\"Play as this player\" and \"Back\" are of one size");
  std::fprintf(stderr, "first jewel: box %d, line beside it %d (\"%s\")\n", int(gRun.box_up), int(gRun.line_beside_box),
               gRun.box_line.c_str());
  gChecks(gRun.box_up && !gRun.line_beside_box, "the first jewel's news shows in its box alone, not in the top line too");
  // The chart: the lines beginning furthest left are those of the dashes; a line beginning
  // further in goes on with an objective, and begins where the objectives' texts begin.
  const std::vector<written_line> lines = WrittenLines(gRun.chart_frame);
  int dash = kWidth, text = -1, going_on = 0, going_on_at_text = 0;
  for (const written_line& l : lines) dash = std::min(dash, l.left);
  for (const written_line& l : lines)
    if (l.left == dash && l.text > 0) text = text < 0 ? l.text : std::min(text, l.text);
  for (const written_line& l : lines) {
    std::fprintf(stderr, "chart line at y %d-%d: begins at %d, its text at %d\n", l.y0, l.y1, l.left, l.text);
    if (l.left > dash + 2 || (l.left == dash && l.text < 0)) ++going_on;
    if (l.left > dash + 2 && text > 0 && std::abs(l.left - text) <= 3) ++going_on_at_text;
  }
  gChecks(lines.size() >= 3 && going_on > 0 && going_on == going_on_at_text,
          "a wrapped objective goes on under its text, not under its dash");
  std::fprintf(stderr, "shop: bar top %d, %d pieces read\n", gRun.bar_top, gRun.pieces_read);
  for (const std::string& p : gRun.pieces_under_bar) std::fprintf(stderr, "  piece %s lies under the bar\n", p.c_str());
  gChecks(gRun.bar_top > 0 && gRun.pieces_read == 6 && gRun.pieces_under_bar.empty(),
          "the shop's loose chart pieces lie clear of the inventory bar");
  std::fprintf(stderr, "envelope: \"%s\"\n", gRun.envelope_line.c_str());
  gChecks(!gRun.envelope_line.empty() && gRun.envelope_line == gRun.envelope_text,
          "the envelope answers with its own line");
  gChecks.Exit();
}

TEST(ScreenDetailsRun, PlayersPlatesMatchTheFirstJewelSaysItOnceObjectivesWrapUnderTheirTextPiecesClearTheBarTheEnvelopeAnswers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndCheck(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
