// What the main menu's windows tell a player in the running program, played by injected SDL
// input through the program's own callbacks, window scripts and the offscreen device: "High
// scores" of a player who has finished nothing says that the table has no scores yet
// (run-feedback-scores.png); in "More games", "Visit its page" with no browser to start says
// so with the address (run-feedback-more.png). With eight players, the last one current, the
// players window opens scrolled to the current player, whose row is lit (run-feedback-players.png);
// removing that player leaves no empty row, lights the new current player's row and keeps
// "Rename" working; Enter typed in the name requester renames the player through the
// requester's own Enter handling and leaves the players window open
// (run-feedback-players-after.png). On the way every shown text of the menu, the high scores,
// more games, the players window and its requesters, the options and the three pages of How
// to play fits its box: no line cut off, none past a side.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "core/app/platform.h"
#include "core/window/button.h"
#include "core/window/text.h"
#include "core/window/window.h"
#include "persist/profiles.h"
#include "support/run_steps.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_frame.h"
#include "support/game_run.h"
#include "support/menu_walks.h"
#include "support/text_fit.h"
#include "ui/win_instructions.h"
#include "ui/win_listbox.h"

using namespace QM50;

namespace {

using namespace demo_points;
using namespace game_run;
// The fourth game's "Visit its page".
constexpr int kVisitX = 718, kVisitY = 513;
// The players window's "Remove", and the removal requester's "Remove".
constexpr int kRemoveX = 685, kRemoveY = 316;
constexpr int kRemoveYesX = 417, kRemoveYesY = 446;
// The boxes of the empty table's line and of the no-browser line.
constexpr int kEmptyLeft = 130, kEmptyTop = 300, kEmptyRight = 670, kEmptyBottom = 360;
constexpr int kNoBrowserLeft = 168, kNoBrowserTop = 460, kNoBrowserRight = 568, kNoBrowserBottom = 550;
constexpr int kPlayers = 8;

enum phase {
  kMenu, kScores, kScoresClosed, kMore, kVisited, kMoreClosed, kUsers, kRemoving, kRemoved, kRenaming, kRenamed,
  kUsersClosed, kOptions, kOptionsClosed, kHelp1, kHelp2, kHelp3, kDone
};

struct rows_seen {
  int top = -1, lit = 0, lit_row = -1, empty_visible = 0;
  std::string lit_label;
};

TRunSteps<phase> gSteps(kMenu);

struct run_record {
  bool empty_shown = false, no_browser_shown = false;
  std::string no_browser_text;
  int empty_ink = 0, no_browser_ink = 0;
  std::vector<uint32_t> scores_frame, more_frame, users_frame, after_frame;
  std::string current_name, after_remove_name, rename_field, renamed;
  rows_seen opened, removed;
  int users_after_remove = -1;
  bool users_open_after_enter = false;
  std::vector<std::string> misfits, windows_fitted;
  int texts_seen = 0;
} gRun;

// The texts of the window (by name) that do not fit their boxes, noted with the window.
void CheckTexts(const char* window) {
  TWindow* w = find_window(window);
  if (!w) {
    gRun.misfits.push_back(std::string(window) + " is not up");
    return;
  }
  gRun.windows_fitted.push_back(window);
  for (const std::string& bad : text_fit::TextsOutsideTheirBoxes(w, &gRun.texts_seen))
    gRun.misfits.push_back(std::string(window) + " / " + bad);
}


std::string Text(const char* name) {
  TText* t = TText::Cast(find_window(name));
  return t ? t->GetText().c_str() : "";
}

// Pixels of a box within a tolerance of a text colour: the text drawn there.
int Ink(const std::vector<uint32_t>& px, int left, int top, int right, int bottom, uint32_t rgb) {
  if (px.empty()) return 0;
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const uint32_t c = px[size_t(y) * kWidth + size_t(x)];
      int d = 0;
      for (int shift : {0, 8, 16}) d += std::abs(int((c >> shift) & 0xFF) - int((rgb >> shift) & 0xFF));
      n += d < 40;
    }
  return n;
}

// The players list as the player sees it: which rows are lit, which shown rows have no name.
rows_seen Rows() {
  rows_seen seen;
  win_listbox* list = win_listbox::Cast(find_window("listbox_heart"));
  if (!list) return seen;
  seen.top = list->top();
  for (int i = 0; i < list->row_count(); ++i) {
    TButton* row = TButton::Cast(find_window(str::Format("listbox_button%i", i).c_str()));
    if (!row || !(row->GetFlags() & TWindow::kVisible)) continue;
    TText* label = TText::Cast(row->FindChildWindow("label", -1));
    const std::string text = label ? label->GetText().c_str() : "";
    seen.empty_visible += text.empty();
    if (!row->GetToggleState()) continue;
    ++seen.lit;
    seen.lit_row = i;
    seen.lit_label = text;
  }
  return seen;
}


void Draw() {
  game_draw_callback();
  profiles* store = game_profiles();
  switch (gSteps.Now()) {
    case kMenu:
      if (!MenuTakesClicks()) break;
      // Seven more players beside the first run's one; the one added last is current.
      CheckTexts("menu_window");
      while (store && store->get_num_users() < kPlayers) store->add_user(str::Format("Player %i", store->get_num_users() + 1));
      gRun.current_name = store ? store->get_user_name().c_str() : "";
      Click(kScoresX, kScoresY);
      gSteps.Next(kScores);
      break;
    case kScores:
      if (!gSteps.Until(Ready("hiscore_window"), 3000, "High scores did not open")) break;
      gRun.empty_shown = Shown("empty");
      CheckTexts("hiscore_window");
      gRun.scores_frame = ReadFrame();
      gRun.empty_ink = Ink(gRun.scores_frame, kEmptyLeft, kEmptyTop, kEmptyRight, kEmptyBottom, 0xC8D6E6);
      Click(kScoresCloseX, kScoresCloseY);
      gSteps.Next(kScoresClosed);
      break;
    case kScoresClosed:
      if (!ClickOnceBackAtMenu(gSteps, "hiscore_window", kMoreX, kMoreY, "the high scores did not close")) break;
      gSteps.Next(kMore);
      break;
    case kMore:
      if (!gSteps.Until(Ready("more_tirel_window"), 3000, "More games did not open")) break;
      Click(kVisitX, kVisitY);
      gSteps.Next(kVisited);
      break;
    case kVisited:
      // What the window says then (recorded after the limit when it says nothing).
      if (!gSteps.WaitFor(Shown("more_tirel_no_browser"), 600)) break;
      gRun.no_browser_shown = Shown("more_tirel_no_browser");
      CheckTexts("more_tirel_window");
      gRun.no_browser_text = Text("more_tirel_no_browser");
      gRun.more_frame = ReadFrame();
      gRun.no_browser_ink =
          Ink(gRun.more_frame, kNoBrowserLeft, kNoBrowserTop, kNoBrowserRight, kNoBrowserBottom, 0xFFD684);
      Click(kMoreCloseX, kMoreCloseY);
      gSteps.Next(kMoreClosed);
      break;
    case kMoreClosed:
      if (!ClickOnceBackAtMenu(gSteps, "more_tirel_window", kUsersX, kUsersY, "More games did not close")) break;
      gSteps.Next(kUsers);
      break;
    case kUsers:
      if (!gSteps.Until(Ready("users_window"), 3000, "Players did not open")) break;
      gRun.opened = Rows();
      CheckTexts("users_window");
      gRun.users_frame = ReadFrame();
      Click(kRemoveX, kRemoveY);
      gSteps.Next(kRemoving);
      break;
    case kRemoving:
      if (!gSteps.Until(Ready("req_delete_window"), 3000, "Remove did not ask")) break;
      CheckTexts("req_delete_window");
      Click(kRemoveYesX, kRemoveYesY);
      gSteps.Next(kRemoved);
      break;
    case kRemoved:
      // The requester gone and the player removed from the store (recorded after the limit when
      // the removal did not come).
      if (!gSteps.Until(!find_window("req_delete_window") && Ready("users_window"), 3000, "Yes did not close the requester"))
        break;
      if (!gSteps.WaitFor(store && store->get_num_users() < kPlayers, 600)) break;
      gRun.users_after_remove = store ? store->get_num_users() : -1;
      gRun.after_remove_name = store ? store->get_user_name().c_str() : "";
      gRun.removed = Rows();
      Click(kRenameX, kRenameY);
      gSteps.Next(kRenaming);
      break;
    case kRenaming:
      if (!gSteps.Until(Ready("req_name_edit"), 3000, "Rename did not ask for a name")) break;
      gRun.rename_field = Text("req_name_edit");
      CheckTexts("req_name_window");
      Type("x");
      Key(SDLK_RETURN);
      gSteps.Next(kRenamed);
      break;
    case kRenamed:
      // Enter taken: the requester gone (what is recorded then tells whether the players stay).
      if (!gSteps.Until(!find_window("req_name_window"), 3000, "Enter did not close the name requester")) break;
      gRun.renamed = store ? store->get_user_name().c_str() : "";
      gRun.users_open_after_enter = find_window("users_window") != nullptr;
      gRun.after_frame = ReadFrame();
      Click(kUsersBackX, kUsersBackY);
      gSteps.Next(kUsersClosed);
      break;
    case kUsersClosed:
      if (!ClickOnceBackAtMenu(gSteps, "users_window", kOptionsX, kOptionsY, "Back did not close the players")) break;
      gSteps.Next(kOptions);
      break;
    case kOptions:
      if (!gSteps.Until(Ready("options_window"), 3000, "Options did not open")) break;
      CheckTexts("options_window");
      Click(kOptionsBackX, kOptionsBackY);
      gSteps.Next(kOptionsClosed);
      break;
    case kOptionsClosed:
      if (!ClickOnceBackAtMenu(gSteps, "options_window", kHelpX, kHelpY, "Back did not close the options")) break;
      gSteps.Next(kHelp1);
      break;
    case kHelp1:
    case kHelp2:
    case kHelp3:
    {
      // Each page once it is the one shown: Next turns it.
      auto* help = win_instructions::Cast(find_window("instructions_window"));
      if (!gSteps.Until(help && Ready("instructions_window") && help->page() == int(gSteps.Now() - kHelp1), 3000,
                        "How to play did not show the page"))
        break;
      CheckTexts("instructions_window");
      if (gSteps.Now() == kHelp3) {
        Click(kHelpCloseX, kHelpCloseY);
        gSteps.Finish(kDone);
      } else {
        Click(kHelpNextX, kHelpNextY);
        gSteps.Next(phase(gSteps.Now() + 1));
      }
      break;
    }
    case kDone:
      break;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 20000); }

void RunGameAndCheck() {
  use_fresh_data_folder();
  // No browser can be started: there is no program to find.
  setenv("PATH", "/nonexistent", 1);
  const int code = RunGameProgram("feedback-run-test", game_init_callback, Draw, Update);
  TRunChecks check;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0");
  check(gRun.empty_shown && gRun.empty_ink > 200, "the empty high-score table says it has no scores yet");
  check(SaveFrame(gRun.scores_frame, "run-feedback-scores.png"), "the high-score frame is saved");
  check(gRun.no_browser_shown && gRun.no_browser_ink > 200 &&
            gRun.no_browser_text.find("https://www.example.org/the-storm-crossing") != std::string::npos,
        "without a browser the page's address is shown with the reason");
  check(SaveFrame(gRun.more_frame, "run-feedback-more.png"), "the more-games frame is saved");
  check(gRun.opened.top == kPlayers - 5 && gRun.opened.lit == 1 && gRun.opened.lit_row == 4 &&
            gRun.opened.lit_label == gRun.current_name,
        "the players window opens scrolled to the current player, whose row alone is lit");
  check(SaveFrame(gRun.users_frame, "run-feedback-players.png"), "the players frame is saved");
  check(gRun.users_after_remove == kPlayers - 1, "the current player is removed");
  check(gRun.removed.empty_visible == 0 && gRun.removed.top == kPlayers - 6,
        "after the removal the list shows no empty row (its top row follows the shorter list)");
  check(gRun.removed.lit == 1 && gRun.removed.lit_label == gRun.after_remove_name,
        "after the removal the new current player's row alone is lit");
  check(!gRun.rename_field.empty() && gRun.rename_field == gRun.after_remove_name,
        "Rename offers the selected player's name");
  check(gRun.renamed == gRun.after_remove_name + "x", "Enter typed in the name requester renames the player");
  check(gRun.users_open_after_enter, "the Enter that closed the requester does not reach the players window");
  check(SaveFrame(gRun.after_frame, "run-feedback-players-after.png"), "the players frame after the removal is saved");
  for (const std::string& bad : gRun.misfits) std::fprintf(stderr, "text outside its box: %s\n", bad.c_str());
  check(gRun.windows_fitted.size() == 10 && gRun.texts_seen > 50, "the texts of every window on the way are looked at");
  check(gRun.misfits.empty(), "every shown text of the menus fits its box");
  CheckLogNamesNothingMissing(check, ReadRunLog(), {"could not be loaded", "is missing", "has no entity"});
  std::fprintf(stderr,
               "code %d, at %d, empty %d ink %d, browser %d ink %d '%s', opened top %d lit %d row %d '%s' (current '%s'), "
               "removed %d top %d lit %d '%s' empty %d (current '%s'), rename '%s' -> '%s', open %d, fails %d\n",
               code, int(gSteps.Now()), gRun.empty_shown, gRun.empty_ink, gRun.no_browser_shown, gRun.no_browser_ink,
               gRun.no_browser_text.c_str(), gRun.opened.top, gRun.opened.lit, gRun.opened.lit_row,
               gRun.opened.lit_label.c_str(), gRun.current_name.c_str(), gRun.users_after_remove, gRun.removed.top,
               gRun.removed.lit, gRun.removed.lit_label.c_str(), gRun.removed.empty_visible,
               gRun.after_remove_name.c_str(), gRun.rename_field.c_str(), gRun.renamed.c_str(),
               gRun.users_open_after_enter, check.Fails());
  check.Exit();
}

TEST(MenuFeedbackRun, EmptyScoresNoBrowserAndTheScrolledPlayersListInTheRunningGame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunGameAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
