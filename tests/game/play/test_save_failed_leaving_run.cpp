// The save made on leaving the game fails, in the running game played by injected input: the disk
// fills up, a second copy of the game holds the preferences database ("database is locked"), or
// the database file is moved away (a restore or a sync tool), while the pause screen is open.
// "Main menu" leaves the game, and the menu (the screen the player sees next) shows the card
// "Not saved"; with the database held its text says that another copy of the game is running.
// "Save and quit", or the program window closed, does not end the program: the game stays under
// the card, which offers "Quit anyway" (it ends the program) and "Try again". The log never says
// that the players stay saved. Each card's frame is kept (run-save-failed-<case>.png).

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "core/app/platform.h"
#include "core/file/fileindex.h"
#include "core/window/text.h"
#include "core/window/window.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/full_disk.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/tutorial_hint.h"

using namespace QM50;

namespace {

using namespace game_run;

enum class fault { kFullDisk, kLocked, kMoved };
enum class way { kMainMenu, kSaveAndQuit, kCloseRequest };

struct leave_case {
  const char* name;
  fault cause;
  way how;
  const char* body;   // a part of the card's text
};

std::ostream& operator<<(std::ostream& out, const leave_case& c) { return out << c.name; }

const leave_case kCases[] = {
    {"MainMenuOnAFullDisk", fault::kFullDisk, way::kMainMenu, "could not be written to the disk"},
    {"MainMenuWithTheDatabaseHeld", fault::kLocked, way::kMainMenu, "another copy of the game is running"},
    {"MainMenuWithTheDatabaseMoved", fault::kMoved, way::kMainMenu, "could not be written to the disk"},
    {"SaveAndQuitOnAFullDisk", fault::kFullDisk, way::kSaveAndQuit, "If you quit now"},
    {"SaveAndQuitWithTheDatabaseHeld", fault::kLocked, way::kSaveAndQuit, "another copy of the game is running"},
    {"SaveAndQuitWithTheDatabaseMoved", fault::kMoved, way::kSaveAndQuit, "If you quit now"},
    {"CloseRequestOnAFullDisk", fault::kFullDisk, way::kCloseRequest, "If you quit now"},
    {"CloseRequestWithTheDatabaseMoved", fault::kMoved, way::kCloseRequest, "If you quit now"},
};

// "Save and quit" on the pause screen.
constexpr int kQuitX = 512, kQuitY = 485;

const leave_case* gCase = nullptr;
TRunChecks gChecks;
TRunSteps<> gSteps(0, &gChecks);
TTutorialHintCloser gHint;
TCabinEntry gCabin(gHint);
sqlite3* gOther = nullptr;  // the second copy's hold on the database
std::string gTitle, gBody;
std::vector<uint32_t> gCardFrame;
bool gLeft = false, gOnMenu = false, gGameStayed = false, gTwoChoices = false;

// The second copy reads the database in a transaction it keeps open: the game's commits wait on
// its lock and give up with "database is locked".
void HoldDatabase() {
  const std::string file = ResolveFileName(str("user:prefsdb.dat"), false).c_str();
  gChecks(sqlite3_open_v2(file.c_str(), &gOther, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK, "the database was not opened");
  gChecks(sqlite3_exec(gOther, "BEGIN; SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr) == SQLITE_OK,
          "the database was not held");
}

// The database file taken away from under the running game, as a restore or a sync tool does.
void MoveDatabase() {
  const std::string file = ResolveFileName(str("user:prefsdb.dat"), false).c_str();
  std::error_code error;
  std::filesystem::rename(file, file + ".moved", error);
  gChecks(!error, "the database was not moved");
}

void ReleaseFault() {
  full_disk::gFull = false;
  if (gOther) sqlite3_close_v2(gOther);
  gOther = nullptr;
}

std::string CardText(const char* name) {
  TText* t = TText::FindChildText(find_window("game_req_window"), name);
  return t ? t->GetText().c_str() : "";
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  switch (gSteps.Now()) {
    case 0:  // the cabin, as a new player
      if (gCabin.Step(gSteps)) gSteps.Next();
      return;
    case 1:  // the pause screen opens; then the save will fail
      if (Ready("pause_window")) {
        if (gCase->cause == fault::kFullDisk)
          full_disk::gFull = true;
        else if (gCase->cause == fault::kLocked)
          HoldDatabase();
        else
          MoveDatabase();
        gSteps.Next();
        return;
      }
      if (gSteps.Every(60)) Click(966, 722);
      gSteps.Until(false, 2000, "the pause screen did not open");
      return;
    case 2:  // leave
      if (!find_window("pause_window") || find_window("game_req_window")) return gSteps.Next();
      // Once: a second "Save and quit" or close request is not what is tested here.
      if (!gLeft && Ready(gCase->how == way::kSaveAndQuit ? "pause_quit" : "pause_menu")) {
        if (gCase->how == way::kMainMenu)
          Click(demo_points::kMenuX, demo_points::kMenuY);
        else if (gCase->how == way::kSaveAndQuit)
          Click(kQuitX, kQuitY);
        else
          CloseRequest();
        gLeft = true;
      }
      gSteps.Until(false, 2000, "the pause screen's button did nothing");
      return;
    case 3:  // the card, on the screen seen next
      if (!gSteps.Until(Ready("button1") && find_window("game_req_window"), 4000, "no card told of the failed save")) return;
      // The card stays up, and the program with it, for a while.
      if (!gSteps.HeldFor(Ready("button1") && find_window("game_req_window"), 30)) return;
      gTitle = CardText("requester_title");
      gBody = CardText("requester_body");
      gOnMenu = find_window("menu_window") && !find_window("game_window");
      gGameStayed = find_window("game_window") != nullptr;
      gTwoChoices = Ready("button2");
      gCardFrame = ReadFrame();
      ReleaseFault();
      // "Quit anyway" ends the program; the menu's card closes with its button.
      ClickWindow("button1");
      gSteps.Next();
      return;
    case 4:
      if (gCase->how != way::kMainMenu) {
        gSteps.Until(false, 2000, "\"Quit anyway\" did not end the program");
        return;
      }
      if (!gSteps.Until(!find_window("game_req_window"), 2000, "the card did not close")) return;
      gSteps.Finish();
      return;
    default:
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 30000); }

void RunCase(const leave_case& c) {
  gCase = &c;
  use_fresh_data_folder();
  full_disk::UseFullDiskLayer();
  const int code = RunGameProgram("save-failed-leaving-test", game_init_callback, Draw, Update);
  ReleaseFault();
  gChecks(code == 0, "the program did not end with code 0");
  gChecks(gTitle == "Not saved", ("the card's title is \"" + gTitle + "\"").c_str());
  gChecks(gBody.find(c.body) != std::string::npos, ("the card says \"" + gBody + "\"").c_str());
  gChecks(SaveFrame(gCardFrame, (std::string("run-save-failed-") + c.name + ".png").c_str()), "the card's frame is saved");
  gChecks(ReadRunLog().find("players stay saved") == std::string::npos, "the log says that the players stay saved");
  if (c.how != way::kMainMenu) {
    gChecks(gGameStayed, "the game did not stay under the card");
    gChecks(gTwoChoices, "the card does not offer to try again");
  } else {
    gChecks(gOnMenu, "the card is not on the menu");
  }
  gChecks.Exit();
}

class SaveFailedLeavingRun : public ::testing::TestWithParam<leave_case> {};

TEST_P(SaveFailedLeavingRun, TheScreenSeenNextTellsAndQuittingAsksFirst) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunCase(GetParam()), ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveFailedLeavingRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<leave_case>& info) { return std::string(info.param.name); });

}  // namespace
