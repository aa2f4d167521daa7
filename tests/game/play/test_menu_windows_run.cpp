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
#include "core/window/button.h"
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

// The up arrow's place beside the first row of the players list.
constexpr int kArrowLeft = 566, kArrowTop = 196, kArrowRight = 606, kArrowBottom = 236;
constexpr const char* kAddress = "https://www.example.org/the-storm-crossing";

TRunChecks gChecks;
enum phase { kMenu, kUsersTwo, kUsersTwoClosed, kUsersMany, kUsersManyClosed, kExtras, kGuide, kExtrasClosed, kMore,
             kVisited, kMoreClosed, kUsersPlay, kChosen, kPlaying, kDone };
TRunSteps<phase> gSteps(kMenu, &gChecks);
TFrameSettle gSettle;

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

// A menu button clicked once it takes clicks, and again every 60 frames while it still does (a
// click lost), until the window it opens is up and its widget ready takes clicks with the frame
// settled under it (gSettle.Frame() then holds that frame). The run fails with why when it does
// not come.
bool OpenBy(const char* button, int x, int y, const char* ready, const char* why) {
  if (Ready(button) && gSteps.Again(60)) Click(x, y);
  return gSteps.UntilSettled(gSettle, Ready(ready), 3000, why);
}
// A window's close button clicked once it takes clicks, and again every 60 frames while the
// window stays, until the window has gone and the menu takes clicks again.
bool CloseBy(const char* window, const char* button, const char* why) {
  if (find_window(window)) {
    if (Ready(button) && gSteps.Again(60)) ClickWindow(button);
    gSteps.Until(false, 600, why);
    return false;
  }
  return gSteps.Until(MenuTakesClicks(), 600, why);
}

void Draw() {
  game_draw_callback();
  profiles* store = game_profiles();
  switch (gSteps.Now()) {
    case kMenu:
      if (!gSteps.Until(MenuTakesClicks(), 4000, "the menu did not take clicks")) return;
      // A second player beside the first run's one.
      if (store && store->get_num_users() < 2) store->add_user("Second");
      return gSteps.Next(kUsersTwo);
    case kUsersTwo:
      if (!OpenBy("main_menu_users", kUsersX, kUsersY, "users_back", "the players window did not open")) return;
      gRun.two_up = Shown("listbox_up");
      gRun.two_down = Shown("listbox_down");
      gRun.two_frame = gSettle.Frame();
      SaveFrame(gRun.two_frame, "players-two.png");
      return gSteps.Next(kUsersTwoClosed);
    case kUsersTwoClosed:
      if (!CloseBy("users_window", "users_back", "the players window did not close")) return;
      // More players than the list has rows.
      while (store && store->get_num_users() < 7) store->add_user(str::Format("Player %i", store->get_num_users() + 1));
      return gSteps.Next(kUsersMany);
    case kUsersMany:
      if (!OpenBy("main_menu_users", kUsersX, kUsersY, "users_back", "the players window did not open again")) return;
      gRun.many_up = Shown("listbox_up");
      gRun.many_frame = gSettle.Frame();
      SaveFrame(gRun.many_frame, "players-many.png");
      return gSteps.Next(kUsersManyClosed);
    case kUsersManyClosed:
      if (!CloseBy("users_window", "users_back", "the players window did not close again")) return;
      return gSteps.Next(kExtras);
    case kExtras:
      if (!OpenBy("main_menu_extras", kExtrasX, kExtrasY, "extras_guide", "the extras did not open")) return;
      ClickWindow("extras_guide");
      return gSteps.Next(kGuide);
    case kGuide:
      // The page's fade-out, its (empty) showing, then the line, settled on screen.
      gRun.guide_expected = Label("extras_guide_not_shown");
      if (!gSteps.UntilSettled(gSettle, !gRun.guide_expected.empty() && Text("extras_result") == gRun.guide_expected &&
                                            Ready("extras_close"),
                               3000, "nothing says the guide's page cannot be shown"))
        return;
      gRun.guide_line = Text("extras_result");
      gRun.guide_frame = gSettle.Frame();
      SaveFrame(gRun.guide_frame, "extras-guide.png");
      return gSteps.Next(kExtrasClosed);
    case kExtrasClosed:
      if (!CloseBy("extras_window", "extras_close", "the extras did not close")) return;
      return gSteps.Next(kMore);
    case kMore:
      if (!OpenBy("main_menu_more_tirel", kMoreX, kMoreY, "more_tirel_tirel4_download", "more games did not open")) return;
      ClickWindow("more_tirel_tirel4_download");
      return gSteps.Next(kVisited);
    case kVisited:
      if (!gSteps.UntilSettled(gSettle, Shown("more_tirel_no_browser") && Ready("more_tirel_close"), 600,
                               "nothing says no browser could be started"))
        return;
      gRun.no_browser = Text("more_tirel_no_browser");
      gRun.address_lines = AddressLines("more_tirel_no_browser", &gRun.address_whole);
      gRun.more_frame = gSettle.Frame();
      SaveFrame(gRun.more_frame, "more-no-browser.png");
      return gSteps.Next(kMoreClosed);
    case kMoreClosed:
      if (!CloseBy("more_tirel_window", "more_tirel_close", "more games did not close")) return;
      return gSteps.Next(kUsersPlay);
    case kUsersPlay: {
      // The second row: another player than the one playing so far.
      if (!OpenBy("main_menu_users", kUsersX, kUsersY, "listbox_button1", "the players window did not open a third time"))
        return;
      TWindow* row = find_window("listbox_button1");
      TText* label = row ? TText::Cast(row->FindChildWindow("label", -1)) : nullptr;
      gRun.chosen = label ? label->GetText().c_str() : "";
      return gSteps.Next(kChosen);
    }
    case kChosen: {
      // The row clicked until it is chosen, then "Play as this player".
      TButton* row = TButton::Cast(find_window("listbox_button1"));
      if (!(row && row->GetToggleState())) {
        if (Ready("listbox_button1") && gSteps.Again(60)) ClickWindow("listbox_button1");
        gSteps.Until(false, 3000, "the second row was not chosen");
        return;
      }
      if (!gSteps.Until(Ready("listbox_ok"), 3000, "Play as this player did not take clicks")) return;
      ClickWindow("listbox_ok");
      return gSteps.Next(kPlaying);
    }
    case kPlaying: {
      // The cabin, played; the menu is gone. The play given again while the players window
      // stays (a click lost).
      if (find_window("users_window") && Ready("listbox_ok") && gSteps.Again(60) && gSteps.PhaseFrames() > 0)
        ClickWindow("listbox_ok");
      t5_board* b = PlayingBoard();
      if (!gSteps.Until(b && b->current_scene_name() == "airship1" && !find_window("menu_window"), 4000,
                        "Play as this player did not start the game"))
        return;
      gRun.played = true;
      gRun.playing_as = store ? store->get_user_name().c_str() : "";
      gRun.play_frame = ReadFrame();
      SaveFrame(gRun.play_frame, "players-play.png");
      return gSteps.Finish(kDone);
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
