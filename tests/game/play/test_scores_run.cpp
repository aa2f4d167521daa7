// The whole game played by injected SDL mouse input through the running program's own
// callbacks, window scripts and the offscreen device, as a new player, and then its end and
// scores. In the main menu "How to play" turns its three pages (run-scores-help.png) and counts
// one help-screen visit; "More games" opens on the fourth game, whose page has a link, and shows
// the first game's page without one (run-scores-more.png); "Our games" shows the series' four
// games from the cross-promotion file (run-scores-xsell.png); the extras copy the game's music
// into a folder on the desktop and open the guide's page. "Play" opens the cabin, first showing
// the storm's cut-scene (recorded as viewed): the captain's
// note read goes into the diary as his first page; the crank taken there and used on the deck's
// winch sets the sail; the engine telegraph refuses, and the wheel turns to no course while the
// binnacle is empty; the telescope asks for the Kite under its lens. Down the ladder the harbour master,
// talked to to the end, completes his objective; in the shop the torn chart dragged together
// becomes the item "sea_chart", and the chest's lock, opened on its word, holds the second page
// and the compass. The game is left for the main menu (it saves) and resumed: the chart is still
// whole and the diary's area is the village (run-route-shop.png). In the station the levers set
// right send the train to the pier, where it brings the last page; the travel chart flies back
// to the deck, where the storm has broken: compass and chart go into the binnacle, the wheel
// sets the course, and the telegraph takes off (run-route-takeoff.png), every objective done and
// the completion at 100%. The summary shows the score, its rank and the game's counts over the
// hidden credits (run-scores-summary.png), keeps the score in the local table and the story's
// and ranks' medals; its button shows the credits, whose lines roll up
// (run-scores-credits.png); their button brings the menu back, where the high-score window shows
// the score under the player's name and the medals earned (run-scores-hiscore.png), the table
// and the medals line in the middle of the board (only this computer's table is offered, so no
// note stands beside it). The profile is finished and its progress reset; the score file exists.
// The log of the run names no missing file, label, sound or script, and no class of the game.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "base/game_host.h"
#include "board/game_states.h"
#include "board/t5_board.h"
#include "core/app/application.h"
#include "core/app/gamestate.h"
#include "core/app/platform.h"
#include "core/file/file.h"
#include "core/file/stringtable.h"
#include "core/net/kshiscores.h"
#include "core/script/script.h"
#include "core/window/text.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "persist/profiles.h"
#include "persist/score_system.h"
#include "support/run_steps.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_frame.h"
#include "support/game_run.h"
#include "support/sdl_click.h"
#include "support/story_route.h"
#include "support/tutorial_hint.h"
#include "ui/hiscore.h"
#include "ui/win_game.h"
#include "ui/win_main_menu.h"
#include "ui/win_more_tirel.h"

using namespace QM50;

namespace {

using namespace demo_points;
using namespace story_route;
using game_run::CheckLogNamesNothingMissing;
using game_run::find_window;
using game_run::ReadRunLog;
using game_run::SaveFrame;
using game_run::UpdateWithFrameCap;
// The more-games chooser of the first game.
constexpr int kFirstGameX = 231, kFirstGameY = 626;
// The main menu's "Our games" plate and the cross-promotion window's "Main menu".
constexpr int kXSellX = 874, kXSellY = 724, kXSellCloseX = 512, kXSellCloseY = 703;
// The extras' guide, music and way back.
constexpr int kExtrasGuideX = 512, kExtrasGuideY = 259;
constexpr int kExtrasMusicX = 512, kExtrasMusicY = 323, kExtrasCloseX = 512, kExtrasCloseY = 703;
// The most frames one step of the run may take.
constexpr int kStepFrames = 6000;

// What the main menu's windows and the high-score table showed (the route's own notes are in
// story_route::gRoute).
struct run_record {
  int frames = 0;
  std::string help_pages;
  bool next_hidden_at_end = false;
  int help_visits = -1;
  std::vector<uint32_t> help_frame, more_frame, scores_frame;
  std::string more_front_first, more_front_after;
  bool more_link_shown = false, first_link_hidden = false;
  std::string xsell_first, xsell_heading, extras_result;
  int music_files = 0;
  int xsell_rows = -1;
  std::vector<uint32_t> xsell_frame;
  std::string table_name, table_score, medal_line;
  bool score_file = false;
} gRun;
TTutorialHintCloser gHint;  // closes the cabin's first-visit hint as a player would

// The leftmost and rightmost columns within y0 .. y1 of the high-score frame that hold the
// table's lettering (gold or pale blue on the board's dark blue), inside the board's brass rim
// (the board spans x 102 .. 922, its rim some 24 pixels wide); -1, -1 for none.
std::pair<int, int> LetteringSpan(const std::vector<uint32_t>& frame, int y0, int y1) {
  int left = -1, right = -1;
  if (frame.size() != size_t(kWidth) * kHeight) return {left, right};
  for (int y = y0; y < y1; ++y)
    for (int x = 128; x < 888; ++x) {
      const uint32_t c = frame[size_t(y) * kWidth + size_t(x)];
      const int r = game_run::Channel(c, 16), g = game_run::Channel(c, 8), b = game_run::Channel(c, 0);
      const bool gold = r > 200 && g > 160 && b < 170;
      const bool pale = r > 160 && g > 180 && b > 200;
      if (!gold && !pale) continue;
      if (left < 0 || x < left) left = x;
      right = std::max(right, x);
    }
  return {left, right};
}
TRouteRunner gRunner(kStepFrames);

// Reads the labels the checks compare with while the program runs.
void KeepLabels() {
  for (const char* label : {"airship2_helm_not_ready", "airship2_wheel_no_chart", "telescope_howto", "shop_chart_done",
                            "airship2_storm_clears", "extras_music_done", "music_folder_name", "extras_guide_not_shown"})
    Label(label);
}

// The front page of the more-games window.
std::string FrontPage() {
  TWindow* pages = find_window("more_tirel_pages");
  if (!pages || pages->GetChildren().IsEmpty()) return "";
  return (*pages->GetChildren().Front())->GetName().c_str();
}

std::vector<step> MenuSteps() {
  using game_run::Ready;
  std::vector<step> s;
  // Each window opened by its button and left by its way back, each click given once the button
  // takes clicks and again while what it leads to has not come (ClickButton).
  s.push_back(ClickButton("help", "main_menu_help", kHelpX, kHelpY, [] {
    KeepLabels();
    return Ready("help_next");
  }));
  s.push_back({"page 0", [](t5_board*) {
                 gRun.help_pages += Visible("page_0") && !Visible("page_1") ? "0" : "?";
                 return true;
               }});
  s.push_back(ClickButton("help next", "help_next", kHelpNextX, kHelpNextY, [] { return Visible("page_1"); }));
  s.push_back({"page 1", [](t5_board*) {
                 gRun.help_pages += Visible("page_1") && !Visible("page_0") ? "1" : "?";
                 return true;
               }});
  s.push_back(ClickButton("help last", "help_next", kHelpNextX, kHelpNextY, [] { return Visible("page_2"); }));
  s.push_back({"page 2", [](t5_board*) {
                 if (!Ready("help_close")) return false;
                 gRun.help_pages += Visible("page_2") && !Visible("page_1") ? "2" : "?";
                 gRun.next_hidden_at_end = !Visible("help_next");
                 gRun.help_frame = ReadFrame();
                 if (TGameState* bus = TGameState::Instance()) gRun.help_visits = bus->GetState("HelpScreenVisits").ToInt();
                 return true;
               }});
  s.push_back(ClickButton("help closed", "help_close", kHelpCloseX, kHelpCloseY,
                          [] { return !find_window("instructions_window"); }));
  s.push_back(ClickButton("more", "main_menu_more_tirel", kMoreX, kMoreY, [] { return Ready("more_tirel_close"); }));
  s.push_back({"more first", [](t5_board*) {
                 // The first game chosen: its page comes to the front (or, after a limit, what stands there).
                 if (gRoute.wait == 0) {
                   if (!Ready("more_tirel_show1")) return false;
                   gRun.more_front_first = FrontPage();
                   gRun.more_link_shown = Visible("more_tirel_tirel4_download");
                   Click(kFirstGameX, kFirstGameY);
                 }
                 if (FrontPage() == gRun.more_front_first && !(++gRoute.wait).Over(600)) return false;
                 gRun.more_front_after = FrontPage();
                 gRun.first_link_hidden = !Visible("more_tirel_tirel1_download");
                 gRun.more_frame = ReadFrame();
                 return true;
               }});
  s.push_back(ClickButton("more closed", "more_tirel_close", kMoreCloseX, kMoreCloseY,
                          [] { return !find_window("more_tirel_window"); }));
  s.push_back(ClickButton("our games", "main_menu_xsell", kXSellX, kXSellY, [] { return Ready("xsell_close"); }));
  s.push_back({"our games read", [](t5_board*) {
                 gRun.xsell_first = Text("descrip1");
                 gRun.xsell_heading = Text("centertext1");
                 gRun.xsell_rows = 0;
                 for (const char* row : {"descrip1", "descrip2", "descrip3", "descrip4", "descrip5"})
                   if (Visible(row)) ++gRun.xsell_rows;
                 gRun.xsell_frame = ReadFrame();
                 return true;
               }});
  s.push_back(ClickButton("our games closed", "xsell_close", kXSellCloseX, kXSellCloseY,
                          [] { return !find_window("xsell_window"); }));
  s.push_back(ClickButton("extras", "main_menu_extras", kExtrasX, kExtrasY, [] {
    gRun.extras_result = Text("extras_result");
    return Ready("extras_music");
  }));
  // The copy answers with a line under the plates.
  s.push_back(ClickButton("music copied", "extras_music", kExtrasMusicX, kExtrasMusicY, [] {
    const std::string before = gRun.extras_result;
    return Text("extras_result") != before;
  }));
  s.push_back({"music read", [](t5_board*) {
                 gRun.extras_result = Text("extras_result");
                 const char* desktop = std::getenv("XDG_DESKTOP_DIR");
                 std::error_code error;
                 for (const auto& entry : std::filesystem::directory_iterator(
                          std::string(desktop ? desktop : ".") + "/" + Label("music_folder_name"), error))
                   if (entry.path().extension() == ".ogg") ++gRun.music_files;
                 return true;
               }});
  // The music fades out, the page opens (and ends at once here), the music comes back and the
  // line says the page cannot be shown.
  // (Clicked once: a second click would open the page again.)
  s.push_back({"the guide", [](t5_board*) {
                 if (gRoute.wait == 0) {
                   if (!Ready("extras_guide")) return false;
                   Click(kExtrasGuideX, kExtrasGuideY);
                 }
                 ++gRoute.wait;
                 return Text("extras_result") == Label("extras_guide_not_shown");
               }});
  s.push_back(ClickButton("extras closed", "extras_close", kExtrasCloseX, kExtrasCloseY,
                          [] { return !find_window("extras_window"); }));
  s.push_back(Play());
  return s;
}

// The high-score table, from the menu the credits brought back.
std::vector<step> ScoresSteps() {
  std::vector<step> s;
  s.push_back(ClickButton("high scores", "main_menu_hiscores", kScoresX, kScoresY,
                          [] { return find_window("hiscore_window") != nullptr; }));
  s.push_back({"scores", [](t5_board*) {
                 if (!game_run::Ready("hiscore_close")) return false;
                 gRun.table_name = Text("name1");
                 gRun.table_score = Text("score1");
                 gRun.medal_line = Visible("hiscore_medals") ? Text("hiscore_medals") : "";
                 gRun.scores_frame = ReadFrame();
                 gRun.score_file = FileExists("user:hiscore.dat");
                 Click(kScoresCloseX, kScoresCloseY);
                 return true;
               }});
  return s;
}

std::vector<step> Steps() {
  std::vector<step> all;
  for (auto part : {MenuSteps, RouteSteps, ScoresSteps})
    for (step& s : part()) all.push_back(std::move(s));
  return all;
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  static const std::vector<step> steps = Steps();
  win_game* w = game_window();
  // A step that never comes about ends the run, naming it.
  switch (gRunner.Advance(steps, w ? w->board() : nullptr)) {
    case TRouteRunner::kRunning: return;
    case TRouteRunner::kDone: return TPlatform::Instance()->Quit(0);
    case TRouteRunner::kStuck: return TPlatform::Instance()->Quit(3);
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gRun.frames, 60000); }

void RunGameAndCheck() {
  use_fresh_data_folder();
  // The player's desktop, where the extras copy the music.
  if (const char* desktop = std::getenv("XDG_DESKTOP_DIR")) std::filesystem::create_directories(desktop);
  const int code = RunGameProgram("scores-run-test", game_init_callback, Draw, Update);
  TRunChecks check;
  check(code == 0 && gRunner.Index() == Steps().size() && gRunner.Stuck().empty(), "the run ends with code 0 after its last step");
  check(gRun.help_pages == "012", "the instructions turn their three pages");
  check(gRun.next_hidden_at_end, "the last page has no Next plate");
  check(gRun.help_visits == 1, "the help screen's visit is counted");
  check(SaveFrame(gRun.help_frame, "run-scores-help.png"), "the instructions frame is saved");
  check(gRun.more_front_first == "more_tirel_page4" && gRun.more_link_shown, "more games open on the fourth game");
  check(gRun.more_front_after == "more_tirel_page1" && gRun.first_link_hidden,
        "the first game's page comes to the front without a link");
  check(SaveFrame(gRun.more_frame, "run-scores-more.png"), "the more-games frame is saved");
  check(gRun.xsell_heading == "Our games" && gRun.xsell_rows == 4 &&
            gRun.xsell_first.rfind("The Lighthouse Keeper", 0) == 0,
        "our games show the series' four games from the cross-promotion file");
  check(SaveFrame(gRun.xsell_frame, "run-scores-xsell.png"), "the cross-promotion frame is saved");
  check(gRun.music_files > 0 && gRun.extras_result == Label("extras_music_done"),
        "the extras copy the game's music into a folder on the desktop and say so");
  check(gRoute.viewed.find("cut/storm_intro.swf") != std::string::npos, "the storm's cut-scene is shown once and recorded");
  check(gRoute.sail_set, "the crank on the winch sets the sail");
  check(!gRoute.early_text.empty() && gRoute.early_text ==
                 "Not yet: the sail is set, but a course must be set by chart and compass before she can lift.",
        ("the telegraph waits for the course, said: " + gRoute.early_text).c_str());
  check(gRoute.no_chart_text == Label("airship2_wheel_no_chart"), "the wheel holds no course without a chart");
  check(gRoute.telescope_text == Label("telescope_howto"), "the telescope asks for the Kite under its lens");
  check(gRoute.master_met, "the conversation with the harbour master completes his objective");
  check(gRoute.chart_item && gRoute.chart_text == Label("shop_chart_done"), "the mended chart becomes the item sea_chart");
  check(gRoute.lock_opened && gRoute.compass_taken, "the chest opens on its word and holds the compass");
  check(gRoute.resumed_in_shop && gRoute.chart_still_whole && gRoute.items_kept,
        "resumed from the save, the chart is still whole and the items kept");
  check(gRoute.area_after_resume == "village", "resumed in the village, the diary's area is the village");
  check(SaveFrame(gRoute.shop_frame, "run-route-shop.png"), "the resumed shop's frame is saved");
  check(gRoute.train_page, "the train brings the captain's last page to the pier");
  check(gRoute.pages_in_diary == 3 && gRoute.pages == 3, "the captain's three pages are found and in the diary");
  check(gRoute.area_in_map == "village", "the travel chart puts the player in the village");
  check(gRoute.area_on_deck == "airship", "flown back, the player is at the airship");
  check(gRoute.storm_cleared && gRoute.storm_text == Label("airship2_storm_clears"), "with the three pages the storm breaks");
  check(gRoute.course_set, "chart and compass in the binnacle, the wheel sets the course");
  check(gRoute.tasks == 6 && gRoute.tasks_done == 6 && gRoute.percent == 100, "every objective is done: 100%");
  check(gRoute.take_off_seen, "the telegraph takes off and the take-off is shown");
  check(SaveFrame(gRoute.takeoff_frame, "run-route-takeoff.png"), "the take-off's frame is saved");
  check(gRoute.scenes == std::vector<std::string>{"airship2", "ce_telescope", "airship2", "square", "shop", "square",
                                               "station", "square", "village_map", "airship2"},
        "the deck, the telescope, the square, the shop, the station and the travel chart are played on the way");
  check(gRoute.summary_on_top && gRoute.credits_hidden, "the take-off ends the game: the summary over the hidden credits");
  check(!gRoute.score_text.empty() && gRoute.score_text == std::to_string(gRoute.local_score), "the summary shows the kept score");
  check(gRoute.pieces_text == "0", "the summary shows the pieces");
  check(gRoute.rank_text.rfind("Rank: ", 0) == 0, "the summary shows the rank's label");
  check(gRoute.local_count == 1 && gRoute.local_name == gRoute.player && !gRoute.player.empty(),
        "the score goes into the local table under the player's name");
  check(gRoute.medals.size() >= 2 && gRoute.medals[0] == "tirel5_story" && gRoute.medals[1] == "tirel5_tireler",
        "the story's medal and the first rank's are kept");
  check(SaveFrame(gRoute.summary_frame, "run-scores-summary.png"), "the summary frame is saved");
  check(gRoute.credits_back, "the summary's button shows the credits");
  check(gRoute.finished == 1 && gRoute.pieces_after == 0, "the profile is finished and its progress reset");
  check(gRoute.credits_rolled, "the credits roll");
  check(SaveFrame(gRoute.credits_frame, "run-scores-credits.png"), "the credits frame is saved");
  check(gRoute.menu_back, "the credits' button brings the menu back");
  check(gRun.table_name == gRoute.player && gRun.table_score == std::to_string(gRoute.local_score),
        "the high-score window shows the score");
  check(gRun.medal_line == "Medals: " + std::to_string(gRoute.medals.size()) + ", one per voyage and per rank reached",
        "the high-score window shows the medals and what earns them");
  check(SaveFrame(gRun.scores_frame, "run-scores-hiscore.png"), "the high-score frame is saved");
  const auto [row_left, row_right] = LetteringSpan(gRun.scores_frame, 206, 238);
  const auto [medals_left, medals_right] = LetteringSpan(gRun.scores_frame, 552, 590);
  std::fprintf(stderr, "high scores: first row %d .. %d, medals %d .. %d\n", row_left, row_right, medals_left, medals_right);
  check(row_left > 0 && std::abs((row_left + row_right) / 2 - 512) < 40, "the high-score table stands in the board's middle");
  check(medals_left > 128 + 30 && std::abs((medals_left + medals_right) / 2 - 512) < 20,
        "the medals line stands in the board's middle, clear of its rim");
  check(gRun.score_file, "the score file is written");
  const std::string log = ReadRunLog();
  check(log.find("t5_board") == std::string::npos && log.find("(repeated 1 times)") == std::string::npos,
        "the log speaks to the player, not in the game's class names");
  CheckLogNamesNothingMissing(check, log,
                              {"could not be loaded", "is missing", "has no entity", "cannot be read", "refused", "doesn't exist"});
  const std::string done = gRunner.Done();
  std::fprintf(stderr, "code %d, stuck at '%s', steps: %s\nearly '%s', no chart '%s', telescope '%s', chart '%s', storm '%s', "
               "areas %s/%s/%s, pages %d/%d (%s), percent %d (%d of %d), score %s rank '%s', local %d '%s', medals %zu, "
               "table '%s' %s, fails %d\n",
               code, gRunner.Stuck().c_str(), done.c_str(), gRoute.early_text.c_str(), gRoute.no_chart_text.c_str(), gRoute.telescope_text.c_str(),
               gRoute.chart_text.c_str(), gRoute.storm_text.c_str(), gRoute.area_after_resume.c_str(), gRoute.area_in_map.c_str(),
               gRoute.area_on_deck.c_str(), gRoute.pages, gRoute.pages_in_diary, gRoute.notes.c_str(), gRoute.percent, gRoute.tasks_done, gRoute.tasks,
               gRoute.score_text.c_str(), gRoute.rank_text.c_str(), gRoute.local_count, gRoute.local_name.c_str(), gRoute.medals.size(),
               gRun.table_name.c_str(), gRun.table_score.c_str(), check.Fails());
  check.Exit();
}

TEST(ScoresRun, TheEndOfTheGameAndItsScoresInTheRunningGame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunGameAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
