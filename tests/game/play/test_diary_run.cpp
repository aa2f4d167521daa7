// The diary in the running game, played by injected SDL mouse input through its own callbacks,
// window scripts and the offscreen device: from the main menu "play" opens the cabin, whose
// first visit enables the journey's first chapter with the diary button's news. The pointer
// over the button opens its book; a click opens the journal over the paused game on that
// chapter (run-diary-journal.png). A second chapter given through the game's own Lua function
// (as the square does) makes the pages turn with the arrows; the map tab shows the map with
// the current area marked in its weather (run-diary-map.png), the journal tab brings the
// journal back, and the close button resumes the game. The visits reach the game-state bus;
// the log of the whole run names no missing file, label, sound or script.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "base/game_script.h"
#include "board/game_states.h"
#include "board/t5_board.h"
#include "core/app/application.h"
#include "core/app/gamestate.h"
#include "core/app/platform.h"
#include "core/script/script.h"
#include "core/window/text.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "persist/diary_progress.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_frame.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/sdl_click.h"
#include "support/tutorial_hint.h"
#include "ui/diary_manager.h"
#include "ui/win_game.h"
#include "ui/win_journal.h"
#include "ui/win_main_menu.h"
#include "ui/win_map.h"

using namespace QM50;

namespace {

using namespace demo_points;

enum phase { kMenu, kHover, kOpening, kJournal, kTurned, kBack, kMap, kJournalAgain, kClosing, kDone };

game_run::TRunSteps<phase> gSteps(kMenu);

struct run_record {
  bool first_chapter = false, news = false, hovered = false;
  bool journal_open = false, paused = false;
  std::string counter_first, counter_turned, counter_back, title;
  bool next_hidden_on_last = false;
  std::vector<uint32_t> journal_frame, map_frame;
  bool map_open = false, tirels_tab_hidden = false;
  int map_area = -2, map_weather = 0;
  bool markers = false;
  bool journal_again = false;
  bool closed = false, resumed = false;
  int visits = -1, chapter_visits = -1;
} gRun;
TTutorialHintCloser gHint;  // closes the cabin's first-visit hint as a player would
game_run::TCabinEntry gCabin(gHint);
game_run::TFrameSettle gSettle;

using game_run::Click;
using game_run::find_window;

win_game* game_window() { return cast_window<win_game>(find_window("game_window")); }

template <typename T>
T* manager(t5_board* b) {
  for (game_manager* m : b->managers())
    if (auto* found = dynamic_cast<T*>(m)) return found;
  return nullptr;
}

std::string ChildText(const char* name) {
  TText* t = TText::Cast(find_window(name));
  return t ? t->GetText().c_str() : "";
}
bool Shown(const char* name) {
  TWindow* w = find_window(name);
  return w && (w->GetFlags() & TWindow::kVisible) != 0;
}
int Bus(const char* key) {
  TGameState* bus = TGameState::Instance();
  return bus ? std::atoi(bus->GetState(key).c_str()) : -1;
}

bool Playing(t5_board* b, const char* scene) {
  return b && b->current_scene_name() == scene && b->states().root_id() == kStateGame;
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  win_game* w = game_window();
  t5_board* b = w ? w->board() : nullptr;
  diary_manager* button = b ? manager<diary_manager>(b) : nullptr;
  diary_progress* diary = diary_progress::instance();
  switch (gSteps.Now()) {
    case kMenu:
      if (button && button->effect_active()) gRun.news = true;
      if (!gCabin.Step()) break;
      gRun.first_chapter = diary && diary->has_chapter("crossing") && diary->current_chapter() == "crossing";
      game_run::Mouse(SDL_MOUSEMOTION, kDiaryX, kDiaryY);
      gSteps.Next(kHover);
      break;
    case kHover:
      if (button && button->hover() && !button->effect_active()) gRun.hovered = true;
      if (!gRun.hovered && !gSteps.Over(3000)) break;
      Click(kDiaryX, kDiaryY);
      gSteps.Next(kOpening);
      break;
    case kOpening:
      if (!find_window("journal_window")) {
        if (gSteps.Over(3000)) {
          gSteps.Next(kDone);
          TPlatform::Instance()->Quit(3);
        }
        break;
      }
      gRun.journal_open = true;
      gRun.paused = b && b->pause_depth() > 0;
      gRun.counter_first = ChildText("journal_chapter_num_txt");
      gRun.tirels_tab_hidden = !Shown("journal_tirels");
      gSteps.Next(kJournal);
      break;
    case kJournal:
      // Read once the journal takes clicks and its frame has settled.
      if (!gSettle.Look(game_run::Ready("journal_window")) && !gSteps.Over(3000)) break;
      gRun.journal_frame = ReadGameFrame(kWidth, kHeight);
      // A second chapter, as the square's script gives it, then the first made current again.
      if (TScript* s = game_script()) s->DoLuaString("enable_chapter('harbour') enable_chapter('crossing')");
      // The journal shows what it had; the next page is the new chapter.
      if (win_journal* j = win_journal::Cast(find_window("journal_window"))) j->show_chapter(j->current());
      Click(kJournalNextX, kJournalArrowY);
      gSteps.Next(kTurned);
      break;
    case kTurned:
      // Once the page has turned: its counter changed.
      if (ChildText("journal_chapter_num_txt") == gRun.counter_first && !gSteps.Over(600)) break;
      gRun.counter_turned = ChildText("journal_chapter_num_txt");
      gRun.next_hidden_on_last = !Shown("journal_next");
      if (win_journal* j = win_journal::Cast(find_window("journal_window")))
        gRun.title = j->title().get_graphic() ? j->title().get_graphic()->GetText().c_str() : "";
      Click(kJournalPrevX, kJournalArrowY);
      gSteps.Next(kBack);
      break;
    case kBack:
      if (ChildText("journal_chapter_num_txt") == gRun.counter_turned && !gSteps.Over(600)) break;
      gRun.counter_back = ChildText("journal_chapter_num_txt");
      Click(kDiaryTab1X, kDiaryTabY);  // the map
      gSteps.Next(kMap);
      break;
    case kMap: {
      win_map* m = win_map::Cast(find_window("map_window"));
      if (!m) {
        if (gSteps.Over(3000)) {
          gSteps.Next(kDone);
          TPlatform::Instance()->Quit(4);
        }
        break;
      }
      // Read once the map takes clicks and its frame has settled.
      if (!gSettle.Look(game_run::Ready("map_window")) && !gSteps.Over(3000)) break;
      gRun.map_open = true;
      gRun.map_area = m->current_area_index();
      gRun.map_weather = m->weather();
      gRun.markers = m->markers_shown();
      gRun.map_frame = ReadGameFrame(kWidth, kHeight);
      Click(kDiaryTab1X, kDiaryTabY);  // back to the journal
      gSteps.Next(kJournalAgain);
      break;
    }
    case kJournalAgain:
      if (!find_window("journal_window")) {
        if (gSteps.Over(3000)) {
          gSteps.Next(kDone);
          TPlatform::Instance()->Quit(5);
        }
        break;
      }
      if (!game_run::Ready("journal_window") && !gSteps.Over(3000)) break;
      gRun.journal_again = true;
      Click(kDiaryCloseX, kDiaryCloseY);
      gSteps.Next(kClosing);
      break;
    case kClosing:
      if (find_window("journal_window") || find_window("map_window")) {
        if (gSteps.Over(3000)) {
          gSteps.Next(kDone);
          TPlatform::Instance()->Quit(6);
        }
        break;
      }
      gRun.closed = true;
      // Read once the game has resumed (or would have long since).
      if (!(b && b->pause_depth() == 0 && Playing(b, "airship1")) && !gSteps.Over(600)) break;
      gRun.resumed = b && b->pause_depth() == 0 && Playing(b, "airship1");
      gRun.visits = Bus("DiaryVisits");
      gRun.chapter_visits = Bus("DiaryChaptersVisits");
      gSteps.Finish(kDone);
      break;
    case kDone:
      break;
  }
}

void Update(float elapsed) { game_run::UpdateWithFrameCap(elapsed, gSteps.Frames(), 30000); }

void RunGameAndCheck() {
  use_fresh_data_folder();
  game_run::TCabinEntry::IgnoreMoving(gSettle);
  const int code = RunGameProgram("diary-run-test", game_init_callback, Draw, Update);
  TRunChecks check;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0");
  check(gRun.first_chapter, "the cabin enables the journey's first chapter");
  check(gRun.news, "the first chapter brings the diary button's news");
  check(gRun.hovered, "the pointer over the diary button opens its book");
  check(gRun.journal_open && gRun.paused, "a click on the button opens the journal over the paused game");
  check(gRun.counter_first == "1 / 1", "the journal opens on the one chapter");
  check(gRun.tirels_tab_hidden, "with no power yet the jewels tab is hidden");
  check(SaveGameFrame(gRun.journal_frame, kWidth, kHeight, "run-diary-journal.png"), "the journal frame is saved");
  check(gRun.counter_turned == "2 / 2" && gRun.next_hidden_on_last, "the next arrow turns to the second chapter");
  check(!gRun.title.empty(), "the second chapter has its title");
  check(gRun.counter_back == "1 / 2", "the previous arrow turns back");
  check(gRun.map_open && gRun.map_area >= 0 && gRun.markers, "the map marks the current area");
  check(gRun.map_weather == win_map::kStorm || gRun.map_weather == win_map::kThunder,
        "the airship's weather is the storm");
  check(SaveGameFrame(gRun.map_frame, kWidth, kHeight, "run-diary-map.png"), "the map frame is saved");
  check(gRun.journal_again, "the journal tab brings the journal back");
  check(gRun.closed && gRun.resumed, "closing the journal resumes the game");
  check(gRun.visits == 1, "one visit of the diary reaches the bus");
  check(gRun.chapter_visits == 2, "two openings of the journal reach the bus");
  game_run::CheckLogNamesNothingMissing(check, game_run::ReadRunLog(),
                                        {"could not be loaded", "is missing", "has no entity", "#####"});
  std::fprintf(stderr, "code %d, phase %d, counters '%s' '%s' '%s', map area %d weather %d, visits %d/%d, fails %d\n",
               code, int(gSteps.Now()), gRun.counter_first.c_str(), gRun.counter_turned.c_str(), gRun.counter_back.c_str(),
               gRun.map_area, gRun.map_weather, gRun.visits, gRun.chapter_visits, check.Fails());
  check.Exit();
}

TEST(DiaryRun, TheJournalAndTheMapInTheRunningGame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunGameAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
