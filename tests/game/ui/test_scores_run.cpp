// The end of the game and its scores in the running program, played by injected SDL mouse input
// through its own callbacks, window scripts and the offscreen device, as a new player: the main
// menu's "How to play" turns its three pages (run-scores-help.png) and counts one help-screen
// visit; "More games" opens on the fourth game, whose page has a link, and shows the first
// game's page without one (run-scores-more.png). "Play" opens the cabin; the crank taken there
// and used on the deck's winch sets the sail; the engine telegraph refuses before the course is
// set; two turns of the wheel set it; a look through the telescope and back; down the ladder
// the square, the shop, the station and, through the notice board, the travel chart lead back
// to the deck, so the run passes every scene of the game, and then the telegraph takes off: the
// summary shows the score, its rank and the game's counts over the hidden credits
// (run-scores-summary.png), keeps the score in the local table and the story's and ranks'
// medals; its button shows the credits, whose lines roll up (run-scores-credits.png); their
// button brings the menu back, where the high-score window shows the score under the player's
// name and the medals earned (run-scores-hiscore.png). The profile is finished and its progress
// reset; the score file exists. The log of the run names no missing file, label, sound or
// script.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "board/t5_board.h"
#include "core/app/application.h"
#include "core/app/gamestate.h"
#include "core/app/platform.h"
#include "core/file/file.h"
#include "core/file/stringtable.h"
#include "core/net/kshiscores.h"
#include "core/window/text.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "objects/obj_switch.h"
#include "persist/profiles.h"
#include "persist/score_system.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_frame.h"
#include "support/game_run.h"
#include "support/sdl_click.h"
#include "support/tutorial_hint.h"
#include "ui/hiscore.h"
#include "ui/win_credits.h"
#include "ui/win_game.h"
#include "ui/win_main_menu.h"
#include "ui/win_more_tirel.h"

using namespace QM50;

namespace {

using namespace demo_points;
using namespace game_run;
// The main menu's "How to play", "High scores" and "More games".
constexpr int kHelpX = 512, kHelpY = 421;
constexpr int kScoresX = 512, kScoresY = 475;
constexpr int kMoreX = 512, kMoreY = 529;
// The instructions' "Next" and "Main menu"; the more-games chooser of the first game and the
// window's "Main menu"; the high-score window's "Main menu".
constexpr int kHelpNextX = 776, kHelpNextY = 623;
constexpr int kHelpCloseX = 512, kHelpCloseY = 623;
constexpr int kFirstGameX = 231, kFirstGameY = 626;
constexpr int kMoreCloseX = 512, kMoreCloseY = 703;
constexpr int kScoresCloseX = 512, kScoresCloseY = 623;
// The cabin's crank, the deck's winch, wheel and engine telegraph.
constexpr int kCrankX = 392, kCrankY = 498;
constexpr int kWinchX = 640, kWinchY = 585;
constexpr int kWheelX = 880, kWheelY = 609;
constexpr int kHelmX = 768, kHelmY = 500;
// The square's shop door and notice board; the shop's and the travel chart's way out (the
// plate right of the objectives' chart button).
constexpr int kShopX = 500, kShopY = 420;
constexpr int kBoardX = 958, kBoardY = 540;
constexpr int kExitX = 160, kExitY = 44;
// The deck's telescope (its stand: the set sail covers the tube) and its way back; the square's
// station door and the station's way out.
constexpr int kTelescopeX = 483, kTelescopeY = 442, kTelescopeExitX = 890, kTelescopeExitY = 640;
constexpr int kStationX = 410, kStationY = 450, kStationExitX = 512, kStationExitY = 640;
// The summary's and the credits' plates.
constexpr int kSummaryX = 512, kSummaryY = 543;
constexpr int kCreditsX = 512, kCreditsY = 663;
constexpr int kDragSteps = 10;

enum phase {
  kMenu, kHelp, kHelpNext, kHelpLast, kHelpClosed, kMore, kMoreFirst, kMoreClosed, kLoading, kCabin, kFlying,
  kDoor, kDeck, kDragging, kDropped, kEarly, kWheel, kToTelescope, kFromTelescope, kToSquare, kInShop, kBackInSquare,
  kInStation, kFromStation, kInMap, kFlyBack, kHelm,
  kSummary, kCredits, kCreditsClosed, kScores, kDone
};

struct run_record {
  phase at = kMenu;
  int wait = 0, turns = 0;
  std::chrono::steady_clock::time_point start;
  int slot_x = 0, slot_y = 0;
  std::string help_pages;
  bool next_hidden_at_end = false;
  int help_visits = -1;
  std::vector<uint32_t> help_frame, more_frame, summary_frame, credits_frame, scores_frame;
  std::string more_front_first, more_front_after;
  bool more_link_shown = false, first_link_hidden = false;
  bool sail_set = false;
  std::vector<std::string> scenes;
  std::string early_text, not_ready_text;
  bool summary_on_top = false, credits_hidden = false;
  std::string score_text, rank_text, pieces_text;
  int local_count = -1, local_score = -1;
  std::string local_name, player;
  std::vector<std::string> medals;
  bool credits_back = false, credits_rolled = false;
  bool menu_back = false;
  std::string table_name, table_score, medal_line;
  int finished = -1, pieces_after = -1;
  bool score_file = false;
  int frames = 0;
} gRun;
TTutorialHintCloser gHint;  // closes the cabin's first-visit hint as a player would

TDragSteps gDrag(kDragSteps);

bool Visible(const char* name) {
  TWindow* w = find_window(name);
  return w && (w->GetFlags() & TWindow::kVisible) != 0;
}
std::string Text(const char* name) {
  TText* t = TText::Cast(find_window(name));
  return t ? t->GetText().c_str() : "";
}
std::string TopModal() {
  TWindow* top = TPlatform::Instance()->GetWindowManager()->GetTopModal();
  return top ? top->GetName().c_str() : "";
}
std::string Label(const char* label) {
  TStringTable* strings = TPlatform::Instance()->GetStringTable();
  return strings ? strings->GetString(label).c_str() : "";
}

win_game* game_window() { return cast_window<win_game>(find_window("game_window")); }
std::vector<uint32_t> ReadFrame() { return ReadGameFrame(kWidth, kHeight); }
bool SaveFrame(const std::vector<uint32_t>& px, const char* name) { return SaveGameFrame(px, kWidth, kHeight, name); }

bool Init(const char* commandLine) {
  const bool ok = game_init_callback(commandLine);
  gRun.start = std::chrono::steady_clock::now();
  return ok;
}

object* Find(t5_board* b, const char* name) { return b->registry()->find(b->get_current_scene(), name); }
bool Playing(t5_board* b, const char* scene) {
  return b && b->current_scene_name() == scene && b->states().root_id() == kStateGame && !b->change_pending();
}
// Waits some frames (the windows' pictures load in the background) before the next step.
bool Settled(int frames = 20) {
  if (++gRun.wait < frames) return false;
  gRun.wait = 0;
  return true;
}
// Once the scene plays and has had some frames: notes it and clicks (x, y).
bool Arrived(t5_board* b, const char* scene, int x, int y) {
  if (!Playing(b, scene) || !Settled(30)) return false;
  gRun.scenes.push_back(scene);
  Click(x, y);
  return true;
}
// The front page of the more-games window.
std::string FrontPage() {
  TWindow* pages = find_window("more_tirel_pages");
  if (!pages || pages->GetChildren().IsEmpty()) return "";
  return (*pages->GetChildren().Front())->GetName().c_str();
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  win_game* w = game_window();
  t5_board* b = w ? w->board() : nullptr;
  profiles* store = game_profiles();
  score_system* scores = game_scores();
  switch (gRun.at) {
    case kMenu:
      if (find_window("menu_window") && std::chrono::steady_clock::now() - gRun.start > std::chrono::seconds(1)) {
        Click(kHelpX, kHelpY);
        gRun.at = kHelp;
      }
      break;
    case kHelp:
      if (!find_window("instructions_window") || !Settled()) break;
      gRun.help_pages += Visible("page_0") && !Visible("page_1") ? "0" : "?";
      Click(kHelpNextX, kHelpNextY);
      gRun.at = kHelpNext;
      break;
    case kHelpNext:
      if (!Settled()) break;
      gRun.help_pages += Visible("page_1") && !Visible("page_0") ? "1" : "?";
      Click(kHelpNextX, kHelpNextY);
      gRun.at = kHelpLast;
      break;
    case kHelpLast:
      if (!Settled()) break;
      gRun.help_pages += Visible("page_2") && !Visible("page_1") ? "2" : "?";
      gRun.next_hidden_at_end = !Visible("help_next");
      gRun.help_frame = ReadFrame();
      if (TGameState* bus = TGameState::Instance()) gRun.help_visits = bus->GetState("HelpScreenVisits").ToInt();
      Click(kHelpCloseX, kHelpCloseY);
      gRun.at = kHelpClosed;
      break;
    case kHelpClosed:
      if (find_window("instructions_window") || !find_window("menu_window") || !Settled()) break;
      Click(kMoreX, kMoreY);
      gRun.at = kMore;
      break;
    case kMore:
      if (!find_window("more_tirel_window") || !Settled()) break;
      gRun.more_front_first = FrontPage();
      gRun.more_link_shown = Visible("more_tirel_tirel4_download");
      Click(kFirstGameX, kFirstGameY);
      gRun.at = kMoreFirst;
      break;
    case kMoreFirst:
      if (!Settled()) break;
      gRun.more_front_after = FrontPage();
      gRun.first_link_hidden = !Visible("more_tirel_tirel1_download");
      gRun.more_frame = ReadFrame();
      Click(kMoreCloseX, kMoreCloseY);
      gRun.at = kMoreClosed;
      break;
    case kMoreClosed:
      if (find_window("more_tirel_window") || !find_window("menu_window") || !Settled()) break;
      Click(kPlayX, kPlayY);
      gRun.at = kLoading;
      break;
    case kLoading:
      if (Playing(b, "airship1")) gRun.at = kCabin;
      break;
    case kCabin: {
      if (find_window("req_tutorial_window")) gRun.wait = 0;
      if (!Settled(30)) break;
      float x = 0, y = 0;
      b->inventory().slot_position(0, &x, &y);
      gRun.slot_x = int(x);
      gRun.slot_y = int(y);
      Click(kCrankX, kCrankY);
      gRun.at = kFlying;
      break;
    }
    case kFlying:
      if (++gRun.wait < 3000 && !(b->inventory().flights().running() == 0 && b->inventory().item_at(0))) break;
      gRun.wait = 0;
      Click(kDoorX, kDoorY);
      gRun.at = kDoor;
      break;
    case kDoor:
      if (Playing(b, "airship2")) gRun.at = kDeck;
      break;
    case kDeck:
      if (!Settled(30)) break;
      gDrag.PressOn(gRun.slot_x, gRun.slot_y);
      gRun.at = kDragging;
      break;
    case kDragging:
      if (gDrag.StepTo(kWinchX, kWinchY)) break;
      gRun.at = kDropped;
      break;
    case kDropped: {
      object* sail = Find(b, "sail");
      ++gRun.wait;
      if ((gRun.wait < 10 || !(sail && sail->get_fade().is_completed())) && gRun.wait < 3000) break;
      gRun.wait = 0;
      gRun.sail_set = sail && sail->is_active();
      // Too early: the course is not set yet.
      Click(kHelmX, kHelmY);
      gRun.at = kEarly;
      break;
    }
    case kEarly:
      if (!Settled()) break;
      gRun.early_text = b->last_description().c_str();
      gRun.not_ready_text = Label("airship2_helm_not_ready");
      gRun.at = kWheel;
      break;
    case kWheel: {
      auto* wheel = dynamic_cast<obj_switch*>(Find(b, "wheel"));
      ++gRun.wait;
      if (gRun.wait == 1) {
        Click(kWheelX, kWheelY);
        break;
      }
      if ((gRun.wait < 5 || (wheel && wheel->is_rotating())) && gRun.wait < 3000) break;
      gRun.wait = 0;
      if (++gRun.turns < 2) break;
      // A look through the telescope, then down to the village and through its places before
      // the take-off.
      gRun.scenes.push_back("airship2");
      Click(kTelescopeX, kTelescopeY);
      gRun.at = kToTelescope;
      break;
    }
    case kToTelescope:
      if (Arrived(b, "ce_telescope", kTelescopeExitX, kTelescopeExitY)) gRun.at = kFromTelescope;
      break;
    case kFromTelescope:
      if (Arrived(b, "airship2", kLadderX, kLadderY)) gRun.at = kToSquare;
      break;
    case kToSquare:
      if (Arrived(b, "square", kShopX, kShopY)) gRun.at = kInShop;
      break;
    case kInShop:
      if (Arrived(b, "shop", kExitX, kExitY)) gRun.at = kBackInSquare;
      break;
    case kBackInSquare:
      if (Arrived(b, "square", kStationX, kStationY)) gRun.at = kInStation;
      break;
    case kInStation:
      if (Arrived(b, "station", kStationExitX, kStationExitY)) gRun.at = kFromStation;
      break;
    case kFromStation:
      if (Arrived(b, "square", kBoardX, kBoardY)) gRun.at = kInMap;
      break;
    case kInMap: {
      // The travel chart flies the little airship back to its mooring: the deck.
      float x = 0, y = 0;
      if (Playing(b, "village_map"))
        if (object* pin = Find(b, "pin_airship")) pin->get_pos(&x, &y);
      if (Arrived(b, "village_map", int(x), int(y))) gRun.at = kFlyBack;
      break;
    }
    case kFlyBack:
      if (Arrived(b, "airship2", kHelmX, kHelmY)) gRun.at = kHelm;
      break;
    case kHelm:
      if (!find_window("summary_window") || !Settled(30)) break;
      gRun.summary_on_top = TopModal() == "summary";
      gRun.credits_hidden = find_window("credits") && !Visible("credits");
      gRun.score_text = Text("summary_score");
      gRun.rank_text = Text("summary_rank");
      gRun.pieces_text = Text("summary_pieces");
      if (scores) {
        TKsHiscores& h = scores->hiscores();
        gRun.player = h.GetPlayer().c_str();
        gRun.local_count = h.GetScoreCount(true);
        if (const TScoreEntry* e = h.GetEntry(true, 0)) {
          gRun.local_score = e->score;
          gRun.local_name = e->name.c_str();
        }
        if (const auto* medals = h.GetMedals())
          for (const TMedalRecord& m : *medals) gRun.medals.push_back(m.name.c_str());
      }
      gRun.summary_frame = ReadFrame();
      Click(kSummaryX, kSummaryY);
      gRun.at = kSummary;
      break;
    case kSummary: {
      if (find_window("summary_window")) break;
      gRun.credits_back = TopModal() == "credits" && Visible("credits");
      if (store) {
        gRun.finished = store->get_user_int("finished", -1);
        gRun.pieces_after = store->get_user_int("tirel_pieces", -1);
      }
      // The roll starts below the window: wait until its lines have come up into it.
      win_credits* roll = win_credits::Cast(find_window("credits_roll"));
      if (roll && roll->first_line() * float(roll->font_size()) < float(roll->GetHeight()) + 4.0f * float(roll->font_size()) &&
          ++gRun.wait < 20000)
        break;
      gRun.wait = 0;
      gRun.credits_rolled = roll != nullptr;
      gRun.credits_frame = ReadFrame();
      Click(kCreditsX, kCreditsY);
      gRun.at = kCredits;
      break;
    }
    case kCredits:
      if (find_window("credits_window") || !find_window("menu_window") || !Settled()) break;
      gRun.menu_back = true;
      Click(kScoresX, kScoresY);
      gRun.at = kScores;
      break;
    case kScores:
      if (!find_window("hiscore_window") || !Settled(30)) break;
      gRun.table_name = Text("name1");
      gRun.table_score = Text("score1");
      gRun.medal_line = Visible("hiscore_medals") ? Text("hiscore_medals") : "";
      gRun.scores_frame = ReadFrame();
      gRun.score_file = FileExists("user:hiscore.dat");
      Click(kScoresCloseX, kScoresCloseY);
      gRun.at = kDone;
      TPlatform::Instance()->Quit(0);
      break;
    case kDone:
      break;
    default:
      break;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gRun.frames, 30000); }

void RunGameAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("scores-run-test", Init, Draw, Update);
  TRunChecks check;
  check(code == 0 && gRun.at == kDone, "the run ends with code 0");
  check(gRun.help_pages == "012", "the instructions turn their three pages");
  check(gRun.next_hidden_at_end, "the last page has no Next plate");
  check(gRun.help_visits == 1, "the help screen's visit is counted");
  check(SaveFrame(gRun.help_frame, "run-scores-help.png"), "the instructions frame is saved");
  check(gRun.more_front_first == "more_tirel_page4" && gRun.more_link_shown, "more games open on the fourth game");
  check(gRun.more_front_after == "more_tirel_page1" && gRun.first_link_hidden,
        "the first game's page comes to the front without a link");
  check(SaveFrame(gRun.more_frame, "run-scores-more.png"), "the more-games frame is saved");
  check(gRun.sail_set, "the crank on the winch sets the sail");
  check(!gRun.early_text.empty() && gRun.early_text == gRun.not_ready_text, "the telegraph waits for the course");
  check(gRun.scenes == std::vector<std::string>{"airship2", "ce_telescope", "airship2", "square", "shop", "square",
                                               "station", "square", "village_map", "airship2"},
        "the deck, the square, the shop and the travel chart are played on the way");
  check(gRun.summary_on_top && gRun.credits_hidden, "the telegraph ends the game: the summary over the hidden credits");
  check(!gRun.score_text.empty() && gRun.score_text == std::to_string(gRun.local_score), "the summary shows the kept score");
  check(gRun.pieces_text == "0", "the summary shows the pieces");
  check(gRun.rank_text.rfind("Rank: ", 0) == 0, "the summary shows the rank's label");
  check(gRun.local_count == 1 && gRun.local_name == gRun.player && !gRun.player.empty(),
        "the score goes into the local table under the player's name");
  check(gRun.medals.size() >= 2 && gRun.medals[0] == "tirel5_story" && gRun.medals[1] == "tirel5_tireler",
        "the story's medal and the first rank's are kept");
  check(SaveFrame(gRun.summary_frame, "run-scores-summary.png"), "the summary frame is saved");
  check(gRun.credits_back, "the summary's button shows the credits");
  check(gRun.finished == 1 && gRun.pieces_after == 0, "the profile is finished and its progress reset");
  check(gRun.credits_rolled, "the credits roll");
  check(SaveFrame(gRun.credits_frame, "run-scores-credits.png"), "the credits frame is saved");
  check(gRun.menu_back, "the credits' button brings the menu back");
  check(gRun.table_name == gRun.player && gRun.table_score == std::to_string(gRun.local_score),
        "the high-score window shows the score");
  check(gRun.medal_line == "Medals earned: " + std::to_string(gRun.medals.size()), "the high-score window shows the medals");
  check(SaveFrame(gRun.scores_frame, "run-scores-hiscore.png"), "the high-score frame is saved");
  check(gRun.score_file, "the score file is written");
  CheckLogNamesNothingMissing(check, ReadRunLog(),
                              {"could not be loaded", "is missing", "has no entity", "cannot be read", "refused"});
  std::fprintf(stderr, "code %d at %d, pages %s, visits %d, front %s/%s, early '%s', score %s rank '%s', local %d '%s', "
               "medals %zu, table '%s' %s, fails %d\n",
               code, int(gRun.at), gRun.help_pages.c_str(), gRun.help_visits, gRun.more_front_first.c_str(),
               gRun.more_front_after.c_str(), gRun.early_text.c_str(), gRun.score_text.c_str(), gRun.rank_text.c_str(),
               gRun.local_count, gRun.local_name.c_str(), gRun.medals.size(), gRun.table_name.c_str(),
               gRun.table_score.c_str(), check.Fails());
  check.Exit();
}

TEST(GameScreen, TheEndOfTheGameAndItsScoresInTheRunningGame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunGameAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
