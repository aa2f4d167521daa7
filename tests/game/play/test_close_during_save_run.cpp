// The program window closed while a save runs, played by injected input on the offscreen device:
// for each way a save starts (the pause screen's "Main menu" and "Save and quit", a scene change
// that unloads the cabin, the end of the game) the player has taken the crank, the save is caught
// half way (a save module of the test's asks for more steps until the close request has been
// taken), and the close request waits for it: the program ends by itself with code 0. The next
// start finds no saving marker and no save cut short, and Play resumes the game with the crank in
// the bar (after the end of the game: a new game, the crank on the table again).

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "app/game_main.h"
#include "board/t5_board.h"
#include "core/app/platform.h"
#include "core/script/script.h"
#include "persist/pers_manager.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"
#include "support/resumed_game.h"
#include "support/run_steps.h"
#include "support/story_route.h"
#include "support/tutorial_hint.h"
#include "ui/win_game.h"

using namespace QM50;

namespace {

using namespace game_run;

enum class start { kMainMenu, kSaveAndQuit, kSceneChange, kGameOver };

struct save_case {
  const char* name;
  start how;
  const char* resumed_in;  // the scene Play resumes in at the next start
  bool crank_kept;         // the crank is in the bar then
};

std::ostream& operator<<(std::ostream& out, const save_case& c) { return out << c.name; }

const save_case kCases[] = {
    {"MainMenu", start::kMainMenu, "airship1", true},
    {"SaveAndQuit", start::kSaveAndQuit, "airship1", true},
    {"SceneChange", start::kSceneChange, "square", true},
    {"GameOver", start::kGameOver, "airship1", false},
};

// "Save and quit" on the pause screen.
constexpr int kQuitX = 512, kQuitY = 485;
// Frames (paced) the program may take to end once the save goes on: a few seconds.
constexpr int kEndLimit = 600;

// Saved first of the board's modules: while held it asks for another step, so the save it is
// part of stays running with none of the game's own tables written yet.
bool gHeld = false;
int gHeldSteps = 0;
class held_module : public pers_mod {
 public:
  void reset() override {}
  void release() override {}
  int load() override { return 0; }
  int save() override {
    if (!gHeld) return 0;
    ++gHeldSteps;
    return 1;
  }
} gHeldModule;

const save_case* gCase = nullptr;
TRunChecks gChecks;
TRunSteps<> gSteps(0, &gChecks);
TTutorialHintCloser gHint;
TCabinEntry gCabin(gHint);
bool gTaken = false;

t5_board* Board() { return story_route::GameBoard(); }

void StartSave(t5_board* b) {
  switch (gCase->how) {
    case start::kMainMenu:
      if (Ready("pause_menu") && gSteps.Again(60)) Click(demo_points::kMenuX, demo_points::kMenuY);
      return;
    case start::kSaveAndQuit:
      if (Ready("pause_quit") && gSteps.Again(60)) Click(kQuitX, kQuitY);
      return;
    case start::kSceneChange:
      // As the ladder to the harbour does: the loaded scenes go, saved first.
      if (gSteps.Once()) b->change_scene("square", true, false, false);
      return;
    case start::kGameOver:
      if (gSteps.Once()) static_cast<TScript*>(game_script())->DoLuaString("game_over()");
      return;
  }
}

void CloseDraw() {
  game_draw_callback();
  gHint.Step();
  t5_board* b = Board();
  switch (gSteps.Now()) {
    case 0:  // the cabin, as a new player
      if (gCabin.Step(gSteps)) gSteps.Next();
      return;
    case 1:  // the crank taken
      if (story_route::Open(b) && !story_route::FirstInBar(b, "crank") && gSteps.Again(60))
        Click(story_route::kCrankX, story_route::kCrankY);
      if (!gSteps.Until(story_route::FirstInBar(b, "crank"), 3000, "the crank did not land in the bar")) return;
      b->persistence().add_module(&gHeldModule);
      gSteps.Next();
      return;
    case 2:  // the pause screen, for the cases that leave through it
      if (gCase->how != start::kMainMenu && gCase->how != start::kSaveAndQuit) return gSteps.Next();
      if (Ready("pause_window")) return gSteps.Next();
      if (gSteps.Every(60)) Click(story_route::kPauseButtonX, story_route::kPauseButtonY);
      gSteps.Until(false, 2000, "the pause screen did not open");
      return;
    case 3:  // the save starts, and is held half way
      gHeld = true;
      if (b && b->persistence().is_saving() && gHeldSteps > 0) {
        CloseRequest();
        gSteps.Next();
        return;
      }
      StartSave(b);
      gSteps.Until(false, 2000, "no save started");
      return;
    case 4: {  // the close request is taken while the save runs; then the save goes on
      win_game* w = story_route::game_window();
      if (!gSteps.Until(w && w->close_request_waits() && b->persistence().is_saving(), 2000,
                        "the close request was not taken while the save ran"))
        return;
      gTaken = true;
      gHeld = false;
      gSteps.Next();
      return;
    }
    case 5:  // the program ends by itself, soon
      if (gSteps.Over(kEndLimit)) {
        gSteps.Fail("the program did not end once the save went on");
        gSteps.Next();
      }
      return;
    default:
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 20000); }

void CloseRun(const save_case& c) {
  gCase = &c;
  use_fresh_data_folder();
  const int code = RunGameProgram("close-during-save-test", game_init_callback, CloseDraw, Update);
  gChecks(gTaken, "the program ended before the close request waited for the save");
  gChecks(code == 0, "the program did not end with code 0");
  gChecks(gSteps.Now() == 5, "the run did not end after the save went on");
  gChecks.Exit();
}

// The next start: the save is whole, and Play resumes it.
TResumedGame gResumed([](board*) { return story_route::Open(Board()); });
bool gCrankInBar = false;

void ResumeDraw() {
  game_draw_callback();
  gHint.Step();
  if (!gResumed.Step(gSteps)) return;
  gCrankInBar = story_route::FirstInBar(Board(), "crank");
  TPlatform::Instance()->Quit(0);
}

void ResumeRun(const save_case& c) {
  use_fresh_data_folder(false);
  const int code = RunGameProgram("close-during-save-test", game_init_callback, ResumeDraw, Update);
  gChecks(code == 0, "the next start did not end normally");
  gChecks(!gResumed.MarkerFound(), "the saving marker was left behind");
  gChecks(gResumed.SavedFlag() == (c.crank_kept ? 1 : 0), c.crank_kept ? "no whole save was stored"
                                                                         : "the finished game's save was kept");
  gChecks(ReadRunLog().find("The last save was cut short") == std::string::npos, "the next start found the save cut short");
  gChecks(gResumed.Scene() == c.resumed_in, ("the game resumed in \"" + gResumed.Scene() + "\"").c_str());
  gChecks(gCrankInBar == c.crank_kept, c.crank_kept ? "the crank taken before the close is not in the bar"
                                                     : "a new game after the end of the game holds the crank");
  gChecks.Exit();
}

class CloseDuringSaveRun : public ::testing::TestWithParam<save_case> {};

TEST_P(CloseDuringSaveRun, WaitsForTheSaveThenEndsAndTheNextStartResumes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CloseRun(GetParam()), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(ResumeRun(GetParam()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Saves, CloseDuringSaveRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<save_case>& info) { return std::string(info.param.name); });

}  // namespace
