// The program window closed while a window is open over the game, played by injected input on
// the offscreen device: for each kind of window (the cabin's first-visit hint once it stands on
// its still of the screen, a message box, the captain's note, the harbour master's
// conversation, the chest's lock, the objectives chart, the diary, the pause screen) the close
// request ends the program with code 0 within seconds, the game saved whole. The next start
// finds no saving marker, logs no save cut short, and Play resumes the saved game in the scene
// it was closed in.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/game_main.h"
#include "board/t5_board.h"
#include "core/app/platform.h"
#include "objects/obj_speaker.h"
#include "puzzles/obj_coded.h"
#include "puzzles/obj_note.h"
#include "stats/progress_manager.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"
#include "support/resumed_game.h"
#include "support/run_steps.h"
#include "support/story_route.h"
#include "support/tutorial_hint.h"
#include "ui/win_game.h"
#include "ui/win_req_tutorial.h"

using namespace QM50;

namespace {

using namespace game_run;
using story_route::Find;
using story_route::Progress;

enum class kind { kHint, kMessageBox, kNote, kConversation, kLock, kChart, kDiary, kPause };

struct close_case {
  const char* name;
  kind what;
  const char* scene;  // where the window opens, and where the next start resumes
};

std::ostream& operator<<(std::ostream& out, const close_case& c) { return out << c.name; }

const close_case kCases[] = {
    {"TutorialHint", kind::kHint, "airship1"},     {"MessageBox", kind::kMessageBox, "airship1"},
    {"Note", kind::kNote, "airship1"},             {"Conversation", kind::kConversation, "square"},
    {"Lock", kind::kLock, "shop"},                 {"ObjectivesChart", kind::kChart, "square"},
    {"Diary", kind::kDiary, "airship1"},           {"PauseScreen", kind::kPause, "airship1"},
};

// Frames (paced) the program may take to end after the close request: a few seconds.
constexpr int kEndLimit = 300;

const close_case* gCase = nullptr;
TRunChecks gChecks;
TRunSteps<> gSteps(0, &gChecks);
TTutorialHintCloser gHint;
TCabinEntry gCabin(gHint);
bool gOpenAtClose = false;
bool gSceneAsked = false;  // the change to the case's scene was asked for

t5_board* Board() {
  win_game* w = story_route::game_window();
  return w ? w->board() : nullptr;
}

// Whether the case's window is open (and, for the hint, the screen below stands on its still).
bool WindowOpen(t5_board* b) {
  switch (gCase->what) {
    case kind::kHint: {
      auto* hint = dynamic_cast<win_req_tutorial*>(find_window("req_tutorial_window"));
      return hint && hint->still() && !SplashShown();
    }
    case kind::kMessageBox:
      return Ready("button1") && find_window("game_req_window");
    case kind::kNote: {
      auto* note = dynamic_cast<obj_note*>(Find(b, "captain_note"));
      return note && note->is_running() && !note->animating();
    }
    case kind::kConversation: {
      auto* master = dynamic_cast<obj_speaker*>(Find(b, "harbour_master"));
      return master && master->is_running();
    }
    case kind::kLock: {
      auto* lock = dynamic_cast<obj_coded*>(Find(b, "chest_lock"));
      return lock && lock->is_active();
    }
    case kind::kChart:
      return Progress(b) && Progress(b)->panel_open();
    case kind::kDiary:
      return Ready("journal_window");
    case kind::kPause:
      return Ready("pause_window");
  }
  return false;
}

// The player's way to open the case's window, given again until it is open.
void OpenWindow(t5_board* b) {
  if (!gSteps.Every(60)) return;
  switch (gCase->what) {
    case kind::kHint:
      return;
    case kind::kMessageBox:
      // The box the board shows when the inventory is full.
      if (!find_window("game_req_window")) b->show_requester("inventory_full", "inventory_full_tit", 0.0f, 0.0f);
      return;
    case kind::kNote: {
      // A note still opening takes the next click as read: it is given again only while the
      // note is not open at all.
      auto* note = dynamic_cast<obj_note*>(Find(b, "captain_note"));
      if (note && note->is_running()) return;
      return Click(story_route::kNoteX, story_route::kNoteY);
    }
    case kind::kConversation:
      return Click(story_route::kMasterX, story_route::kMasterY);
    case kind::kLock:
      return Click(story_route::kChestX, story_route::kChestY);
    case kind::kChart:
      return Click(46, 46);
    case kind::kDiary:
      Mouse(SDL_MOUSEMOTION, demo_points::kDiaryX, demo_points::kDiaryY);
      return Click(demo_points::kDiaryX, demo_points::kDiaryY);
    case kind::kPause:
      return Click(story_route::kPauseButtonX, story_route::kPauseButtonY);
  }
}

void CloseDraw() {
  game_draw_callback();
  t5_board* b = Board();
  // The hint's case keeps the hint up; the others close it as a player does.
  if (gCase->what != kind::kHint) gHint.Step();
  switch (gSteps.Now()) {
    case 0:  // to the cabin (for the hint: until it shows)
      if (gCase->what == kind::kHint) {
        if (find_window("menu_window") && !b && gSteps.Every(60)) Click(demo_points::kPlayX, demo_points::kPlayY);
        if (b) gSteps.Next();
        if (gSteps.Over(4000)) gSteps.Fail("Play did not start the game");
        return;
      }
      if (gCabin.Step(gSteps)) gSteps.Next();
      return;
    case 1:  // to the case's scene, and its pictures given time to load
      if (b && !gSceneAsked && b->current_scene_name() != gCase->scene && !b->change_pending()) {
        b->change_scene(gCase->scene, false, false, false);
        gSceneAsked = true;
      }
      if (gSteps.HeldFor(SceneOpen(b, gCase->scene) || (gCase->what == kind::kHint && b && b->current_scene_name() == gCase->scene),
                         40))
        gSteps.Next();
      return;
    case 2:  // the window opens
      if (WindowOpen(b)) return gSteps.Next();
      OpenWindow(b);
      gSteps.Until(false, 4000, "the window did not open");
      return;
    case 3:  // the window has come to rest (under the hint, the screen already stands on its still)
      if (gSteps.HeldFor(WindowOpen(b), gCase->what == kind::kHint ? 0 : 20)) {
        gOpenAtClose = true;
        CloseRequest();
        gSteps.Next();
      }
      return;
    case 4:  // the program ends by itself, soon
      if (gSteps.Over(kEndLimit)) {
        gSteps.Fail("the program did not end within seconds of the close request");
        gSteps.Next();
      }
      return;
    default:
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 20000); }

void CloseRun(const close_case& c) {
  gCase = &c;
  use_fresh_data_folder();
  const int code = RunGameProgram("close-over-windows-test", game_init_callback, CloseDraw, Update);
  gChecks(gOpenAtClose, "the window was not open when the program window was closed");
  gChecks(code == 0, "the program did not end with code 0");
  gChecks(gSteps.Now() == 4, "the run did not end after the close request");
  gChecks(ReadRunLog().find("PANIC") == std::string::npos, "the log holds a PANIC");
  gChecks.Exit();
}

// The next start: the saved game is whole, and Play resumes it where it was left.
TResumedGame gResumed([](board* b) { return b->get_current_scene() && !b->change_pending(); });

void ResumeDraw() {
  game_draw_callback();
  gHint.Step();
  if (gResumed.Step(gSteps)) TPlatform::Instance()->Quit(0);
}

void ResumeRun(const close_case& c) {
  use_fresh_data_folder(false);
  const int code = RunGameProgram("close-over-windows-test", game_init_callback, ResumeDraw, Update);
  gChecks(code == 0, "the next start did not end normally");
  gChecks(!gResumed.MarkerFound(), "the saving marker was left behind");
  gChecks(gResumed.SavedFlag() == 1, "no whole save was stored");
  gChecks(ReadRunLog().find("The last save was cut short") == std::string::npos, "the next start found the save cut short");
  gChecks(gResumed.Scene() == c.scene, ("the game resumed in \"" + gResumed.Scene() + "\"").c_str());
  gChecks.Exit();
}

class CloseOverWindowsRun : public ::testing::TestWithParam<close_case> {};

TEST_P(CloseOverWindowsRun, EndsTheProgramWithAWholeSaveThatTheNextStartResumes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CloseRun(GetParam()), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(ResumeRun(GetParam()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, CloseOverWindowsRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<close_case>& info) { return std::string(info.param.name); });

}  // namespace
