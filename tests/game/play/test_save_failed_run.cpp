// The running game on a disk that fills up during play: the player walks from the cabin to the
// deck, the disk fills, and the rope ladder's change down to the harbour square saves the game.
// The disk refuses the save: the board tells the player with the requester card "Not saved"
// (run-save-failed.png), the log names the cause, the card closes with its button and play goes
// on in the square.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "board/board.h"
#include "board/game_states.h"
#include "core/app/application.h"
#include "core/app/platform.h"
#include "core/window/text.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/full_disk.h"
#include "support/game_frame.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/sdl_click.h"
#include "support/tutorial_hint.h"

using namespace QM50;

namespace {

using namespace game_run;

TTutorialHintCloser gHint;  // closes the cabin's first-visit hint as a player would

namespace fs = std::filesystem;
using namespace demo_points;

TRunChecks gChecks;
TRunSteps<> gSteps(0, &gChecks);
TCabinEntry gCabin(gHint);
std::string gCardTitle;
std::vector<uint32_t> gCardFrame;
bool gCardClosed = false;
bool gPlaysOn = false;

bool Playing(board* b, const char* scene) {
  return b && b->current_scene_name() == scene && b->states().root_id() == kStateGame && !find_window("req_tutorial_window");
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  board* b = GameBoard();
  switch (gSteps.Now()) {
    case 0:  // the menu: play
      if (gCabin.Step(gSteps)) gSteps.Next();
      return;
    case 1:  // the cabin: up to the deck
      if (Playing(b, "airship2")) return gSteps.Next();
      if (SceneOpen(b, "airship1") && gSteps.Every(60)) Click(kDoorX, kDoorY);
      if (gSteps.Over(4000)) gSteps.Fail("the deck was not reached");
      return;
    case 2:  // the deck: the disk fills; the ladder's change saves
      if (!full_disk::gFull) {
        if (!gSteps.Until(SceneOpen(b, "airship2"), 4000, "the deck did not settle")) return;
        full_disk::gFull = true;
      }
      if (find_window("game_req_window")) return gSteps.Next();
      if (gSteps.Every(60) && SceneOpen(b, "airship2")) Click(kLadderX, kLadderY);
      if (gSteps.Over(4000)) gSteps.Fail("no card came");
      return;
    case 3:  // the card: read, kept, closed with its button
      // Read once it takes clicks.
      if (gCardFrame.empty() && Ready("button1")) {
        if (TText* title = TText::FindChildText(find_window("game_req_window"), "requester_title"))
          gCardTitle = title->GetText().c_str();
        gCardFrame = ReadGameFrame(kWidth, kHeight);
      }
      if (!find_window("game_req_window")) {
        gCardClosed = true;
        return gSteps.Next();
      }
      if (!gCardFrame.empty() && gSteps.Every(40))
        if (TWindow* ok = find_window("button1")) {
          const TRect rc = ok->GetGlobalRect();
          Click((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        }
      if (gSteps.Over(4000)) gSteps.Fail("the card did not close");
      return;
    case 4:  // play goes on in the square
      if (Playing(b, "square") && !b->change_pending()) {
        gPlaysOn = true;
        return gSteps.Finish();
      }
      if (gSteps.Over(4000)) gSteps.Fail("play did not go on in the square");
      return;
    default:
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 30000); }

bool Init(const char* commandLine) { return game_init_callback(commandLine); }

void RunGame() {
  use_fresh_data_folder();
  // Every database the program opens goes through the disk that can fill up.
  full_disk::UseFullDiskLayer();
  const int code = RunGameProgram("save-failed-test", Init, Draw, Update);
  full_disk::gFull = false;
  gChecks(code == 0, "the program ends normally");
  gChecks(gCardTitle == "Not saved", ("the card says it was not saved (\"" + gCardTitle + "\")").c_str());
  gChecks(SaveGameFrame(gCardFrame, kWidth, kHeight, "run-save-failed.png"), "the card's frame is saved");
  gChecks(gCardClosed, "the card's button closes it");
  gChecks(gPlaysOn, "play goes on in the square");
  const std::string log = ReadRunLog();
  gChecks(log.find("board: The game could not be saved; the player is told") != std::string::npos, "the log says the player was told");
  gChecks(log.find("pers: the save was not stored") != std::string::npos, "the log names the cause");
  gChecks(log.find("PANIC") == std::string::npos, "no PANIC in the log");
  gChecks.Exit();
}

TEST(SaveFailedRun, TheDiskRefusesASaveAndThePlayerIsToldOnceWithTheCard) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunGame(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
