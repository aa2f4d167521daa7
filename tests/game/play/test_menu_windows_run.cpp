// The menu's windows as a new player meets them, in the running game (offscreen, 1024 x 768):
// - Players with two players: no lone scroll arrow beside the list (both arrows hidden, the
//   place of the up arrow shows the panel); with more players than rows the arrows are back
//   (players-two.png, players-many.png).
// - Extras, "The guide": the page cannot be shown on this system, and the line under the plates
//   says so (extras-guide.png).
// - More games without a browser: the line giving the page's address keeps the address whole
//   on one line (more-no-browser.png).
// - Players, "Play as this player" with the second player chosen: the game starts (the cabin is
//   played) as that player (players-play.png).

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "base/game_host.h"
#include "board/game_states.h"
#include "board/t5_board.h"
#include "core/app/platform.h"
#include "core/file/stringtable.h"
#include "core/text/textgraphic.h"
#include "core/window/text.h"
#include "core/window/window.h"
#include "persist/profiles.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "ui/win_game.h"
#include "ui/win_main_menu.h"

using namespace QM50;

namespace {

using namespace game_run;
using namespace demo_points;

constexpr int kUsersX = 512, kUsersY = 313;
constexpr int kMoreX = 512, kMoreY = 529;
constexpr int kExtrasX = 512, kExtrasY = 583;
// The up arrow's place beside the first row of the players list.
constexpr int kArrowLeft = 566, kArrowTop = 196, kArrowRight = 606, kArrowBottom = 236;
constexpr const char* kAddress = "https://www.example.org/the-storm-crossing";

TRunChecks gChecks;
enum phase { kMenu, kUsersTwo, kUsersTwoClosed, kUsersMany, kUsersManyClosed, kExtras, kGuide, kExtrasClosed, kMore,
             kVisited, kMoreClosed, kUsersPlay, kChosen, kPlaying, kDone };
TRunSteps<phase> gSteps(kMenu, &gChecks);

struct run_record {
  bool two_up = true, two_down = true, many_up = false;
  std::vector<uint32_t> two_frame, many_frame, guide_frame, more_frame;
  std::string guide_line, guide_expected, no_browser;
  bool address_whole = false;
  int address_lines = 0;
  std::string chosen, playing_as;  // the row's name chosen to play, the player in the game
  bool played = false;
  std::vector<uint32_t> play_frame;
} gRun;

// The game's board while it plays a scene (not fading, nothing pending); null otherwise.
t5_board* PlayingBoard() {
  win_game* w = cast_window<win_game>(find_window("game_window"));
  t5_board* b = w ? w->board() : nullptr;
  return b && b->states().root_id() == kStateGame && !b->change_pending() ? b : nullptr;
}

std::string Label(const char* label) {
  TStringTable* strings = TPlatform::Instance()->GetStringTable();
  return strings ? strings->GetString(label).c_str() : "";
}
std::string Text(const char* name) {
  TText* t = TText::Cast(find_window(name));
  return t ? t->GetText().c_str() : "";
}
void ClickWindow(const char* name) {
  if (TWindow* w = find_window(name)) {
    const TRect r = w->GetGlobalRect();
    Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
}
// The lines of a shown text that hold a part of the address: one when it is kept whole.
int AddressLines(const char* name, bool* whole) {
  TText* t = TText::Cast(find_window(name));
  TTextGraphic* g = t ? t->GetGraphic() : nullptr;
  if (!g) return 0;
  const std::string text = g->GetText().c_str();
  const size_t at = text.find(kAddress);
  if (at == std::string::npos) return 0;
  const int first = int(at), last = int(at + std::string(kAddress).size()) - 1;
  int lines = 0;
  *whole = false;
  for (const auto& line : g->GetLines()) {
    if (!line || line->runs.empty()) continue;
    const int start = line->runs.front().start, end = line->runs.back().end;
    if (end < first || start > last) continue;
    ++lines;
    *whole = start <= first && end >= last;
  }
  return lines;
}

void Draw() {
  game_draw_callback();
  profiles* store = game_profiles();
  switch (gSteps.Now()) {
    case kMenu:
      if (!Shown("menu_window") || gSteps.PhaseFrames() < 30) return;
      // A second player beside the first run's one.
      if (store && store->get_num_users() < 2) store->add_user("Second");
      Click(kUsersX, kUsersY);
      return gSteps.Next(kUsersTwo);
    case kUsersTwo:
      if (gSteps.Until(Shown("users_window"), 3000, "the players window did not open") && gSteps.PhaseFrames() > 30) {
        gRun.two_up = Shown("listbox_up");
        gRun.two_down = Shown("listbox_down");
        gRun.two_frame = ReadFrame();
        SaveFrame(gRun.two_frame, "players-two.png");
        ClickWindow("users_back");
        gSteps.Next(kUsersTwoClosed);
      }
      return;
    case kUsersTwoClosed:
      if (!gSteps.Until(!find_window("users_window"), 600, "the players window did not close")) return;
      // More players than the list has rows.
      while (store && store->get_num_users() < 7) store->add_user(str::Format("Player %i", store->get_num_users() + 1));
      Click(kUsersX, kUsersY);
      return gSteps.Next(kUsersMany);
    case kUsersMany:
      if (gSteps.Until(Shown("users_window"), 3000, "the players window did not open again") && gSteps.PhaseFrames() > 30) {
        gRun.many_up = Shown("listbox_up");
        gRun.many_frame = ReadFrame();
        SaveFrame(gRun.many_frame, "players-many.png");
        ClickWindow("users_back");
        gSteps.Next(kUsersManyClosed);
      }
      return;
    case kUsersManyClosed:
      if (!gSteps.Until(!find_window("users_window"), 600, "the players window did not close again")) return;
      if (gSteps.PhaseFrames() > 20) {
        Click(kExtrasX, kExtrasY);
        gSteps.Next(kExtras);
      }
      return;
    case kExtras:
      if (gSteps.Until(Shown("extras_window"), 3000, "the extras did not open") && gSteps.PhaseFrames() > 30) {
        ClickWindow("extras_guide");
        gSteps.Next(kGuide);
      }
      return;
    case kGuide:
      // The page's fade-out, its (empty) showing, then the line.
      gRun.guide_expected = Label("extras_guide_not_shown");
      if (gSteps.Until(!gRun.guide_expected.empty() && Text("extras_result") == gRun.guide_expected, 3000,
                       "nothing says the guide's page cannot be shown") &&
          gSteps.PhaseFrames() > 0) {
        gRun.guide_line = Text("extras_result");
        gRun.guide_frame = ReadFrame();
        SaveFrame(gRun.guide_frame, "extras-guide.png");
        ClickWindow("extras_close");
        gSteps.Next(kExtrasClosed);
      }
      return;
    case kExtrasClosed:
      if (!gSteps.Until(!find_window("extras_window"), 600, "the extras did not close")) return;
      if (gSteps.PhaseFrames() > 20) {
        Click(kMoreX, kMoreY);
        gSteps.Next(kMore);
      }
      return;
    case kMore:
      if (gSteps.Until(Shown("more_tirel_window"), 3000, "more games did not open") && gSteps.PhaseFrames() > 30) {
        ClickWindow("more_tirel_tirel4_download");
        gSteps.Next(kVisited);
      }
      return;
    case kVisited:
      if (gSteps.Until(Shown("more_tirel_no_browser"), 600, "nothing says no browser could be started") &&
          gSteps.PhaseFrames() > 5) {
        gRun.no_browser = Text("more_tirel_no_browser");
        gRun.address_lines = AddressLines("more_tirel_no_browser", &gRun.address_whole);
        gRun.more_frame = ReadFrame();
        SaveFrame(gRun.more_frame, "more-no-browser.png");
        ClickWindow("more_tirel_close");
        gSteps.Next(kMoreClosed);
      }
      return;
    case kMoreClosed:
      if (!gSteps.Until(!find_window("more_tirel_window"), 600, "more games did not close")) return;
      if (gSteps.PhaseFrames() > 20) {
        Click(kUsersX, kUsersY);
        gSteps.Next(kUsersPlay);
      }
      return;
    case kUsersPlay:
      // The second row: another player than the one playing so far.
      if (gSteps.Until(Ready("listbox_button1"), 3000, "the players window did not open a third time") &&
          gSteps.PhaseFrames() > 30) {
        TWindow* row = find_window("listbox_button1");
        TText* label = row ? TText::Cast(row->FindChildWindow("label", -1)) : nullptr;
        gRun.chosen = label ? label->GetText().c_str() : "";
        ClickWindow("listbox_button1");
        gSteps.Next(kChosen);
      }
      return;
    case kChosen:
      if (gSteps.PhaseFrames() > 20) {
        ClickWindow("listbox_ok");
        gSteps.Next(kPlaying);
      }
      return;
    case kPlaying: {
      // The cabin, played; the menu is gone.
      t5_board* b = PlayingBoard();
      if (!gSteps.Until(b && b->current_scene_name() == "airship1" && !find_window("menu_window"), 4000,
                        "Play as this player did not start the game"))
        return;
      gRun.played = true;
      gRun.playing_as = store ? store->get_user_name().c_str() : "";
      gRun.play_frame = ReadFrame();
      SaveFrame(gRun.play_frame, "players-play.png");
      TPlatform::Instance()->Quit(0);
      return gSteps.Next(kDone);
    }
    default:
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 30000); }

// Pixels of a box within a tolerance of a colour.
int Ink(const std::vector<uint32_t>& px, int left, int top, int right, int bottom, uint32_t rgb) {
  if (px.empty()) return 0;
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) n += Near(px[size_t(y) * kWidth + size_t(x)], 0xFF000000u | rgb, 40) ? 1 : 0;
  return n;
}

[[noreturn]] void RunAndCheck() {
  // No browser can be started here.
  setenv("PATH", "/nonexistent", 1);
  use_fresh_data_folder();
  const int code = RunGameProgram("menu-windows-test", game_init_callback, Draw, Update);
  gChecks(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 in the game");
  // Players.
  const int arrow = Changed(gRun.two_frame, gRun.many_frame, kArrowLeft, kArrowTop, kArrowRight, kArrowBottom);
  std::fprintf(stderr, "players: two up %d down %d, many up %d, arrow box differs in %d pixels\n", gRun.two_up,
               gRun.two_down, gRun.many_up, arrow);
  gChecks(!gRun.two_up && !gRun.two_down, "with two players the list shows no scroll arrow");
  gChecks(gRun.many_up, "with more players than rows the list shows its up arrow");
  gChecks(arrow > 100, "on screen the arrow's place is empty with two players and holds the arrow with many");
  // The guide.
  const int guide_ink = Ink(gRun.guide_frame, 162, 380, 862, 470, 0xC8D6E6);
  std::fprintf(stderr, "guide: '%s', %d pixels of ink\n", gRun.guide_line.c_str(), guide_ink);
  gChecks(!gRun.guide_line.empty() && gRun.guide_line == gRun.guide_expected && guide_ink > 200,
          "the extras say the guide's page cannot be shown here");
  // More games.
  std::fprintf(stderr, "more games: '%s', address over %d lines, whole %d\n", gRun.no_browser.c_str(), gRun.address_lines,
               gRun.address_whole);
  gChecks(gRun.address_lines == 1 && gRun.address_whole, "the page's address stands whole on one line");
  // Play as this player.
  std::fprintf(stderr, "play as: chose '%s', plays as '%s'\n", gRun.chosen.c_str(), gRun.playing_as.c_str());
  gChecks(gRun.played, "Play as this player starts the game");
  gChecks(!gRun.chosen.empty() && gRun.playing_as == gRun.chosen, "the game is played as the player chosen");
  gChecks.Exit();
}

TEST(MenuWindowsRun, PlayersArrowsTheGuideMoreGamesAndPlayAsThisPlayerDoWhatTheySay) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndCheck(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
