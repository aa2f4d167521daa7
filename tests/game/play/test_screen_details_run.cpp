// Details a new player meets, played by injected input in the running game (offscreen, the game's
// 1024 x 768 window):
// - the Players window's "Play as this player" and "Back" are plates of one size
//   (details-players.png);
// - the first jewel piece, found in the square with no power yet, says its news once: its
//   message box is up and the top line is not shown beside it;
// - the shop's loose chart pieces lie clear of the inventory bar (details-shop.png);
// - the envelope over the deck answers a click with a line of its own.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "board/description_box.h"
#include "board/t5_board.h"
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
using story_route::GameBoard;
using story_route::Lua;
using story_route::Playing;

constexpr int kUsersX = 512, kUsersY = 313;  // the menu's "Players" plate
constexpr int kJewelX = 960, kJewelY = 440;
constexpr int kEnvelopeX = 600, kEnvelopeY = 40;
constexpr int kPieceHalfHeight = 45;

TTutorialHintCloser gHint;
TRunChecks gChecks;
TFrameSettle gSettle;

enum phase { kMenu, kPlayers, kPlayersClosed, kPlay, kSquare, kBox, kBoxClosed, kShop, kDeck, kEnvelope, kDone };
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
      if (!PlayUntilBoard(gSteps, gPlay)) return;
      if (!gSteps.Until(Playing(b, "airship1") && story_route::Open(b), 4000, "the cabin was not reached")) return;
      b->change_scene("square", false, false, false);
      return gSteps.Next(kSquare);
    case kSquare:
      if (!gSteps.Until(Playing(b, "square") && story_route::Open(b), 4000, "the square was not reached")) return;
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
      b->change_scene("shop", false, false, false);
      return gSteps.Next(kShop);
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
  std::fprintf(stderr, "shop: bar top %d, %d pieces read\n", gRun.bar_top, gRun.pieces_read);
  for (const std::string& p : gRun.pieces_under_bar) std::fprintf(stderr, "  piece %s lies under the bar\n", p.c_str());
  gChecks(gRun.bar_top > 0 && gRun.pieces_read == 6 && gRun.pieces_under_bar.empty(),
          "the shop's loose chart pieces lie clear of the inventory bar");
  std::fprintf(stderr, "envelope: \"%s\"\n", gRun.envelope_line.c_str());
  gChecks(!gRun.envelope_line.empty() && gRun.envelope_line == gRun.envelope_text,
          "the envelope answers with its own line");
  gChecks.Exit();
}

TEST(ScreenDetailsRun, PlayersPlatesMatchTheFirstJewelSaysItOnceChartPiecesClearTheBarTheEnvelopeAnswers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndCheck(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
