// The usage metrics' "Scene" and "Area" values on the game-state bus follow the player, played by
// injected input through the running program: the new game's first scene (the cabin) with its
// area, then the deck once the cabin's door is clicked. The progress records read them from the
// bus when their minute comes. The scene-change records count the jewel pieces out in the scene
// entered: none on the deck, then the cabin's jewel, put out while the player was on the deck, when
// the deck's hatch leads back down.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/game_main.h"
#include "board/scene.h"
#include "core/app/gamestate.h"
#include "core/app/gamestatehandler.h"
#include "core/app/platform.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/tutorial_hint.h"

using namespace QM50;

namespace {

using namespace game_run;

TTutorialHintCloser gHint;
TRunChecks gChecks;
enum phase { kMenu, kDoor, kHatch, kDone };
TRunSteps<phase> gSteps(kMenu, &gChecks);
TCabinEntry gCabin(gHint);
// The bus's values in each scene: the cabin's, the deck's.
std::string gScene[2], gArea[2];
// What "SceneTirelPiecesAvailable" held as each scene-change record began, in order.
std::string gRecorded;

// Follows "SceneTirelPiecesAvailable" and writes it down as each scene-change record begins.
class pieces_watch : public TGameStateHandler {
 public:
  bool OnSetState(const char* key, const char* value) override {
    const std::string k = key;
    if (k == "SceneTirelPiecesAvailable") mPieces = value;
    if (k == "begin-status" && std::string(value) == "SceneChange") gRecorded += mPieces + " ";
    return false;
  }

 private:
  std::string mPieces;
};

void Record(int at) {
  TGameState* bus = TGameState::Instance();
  gScene[at] = bus ? bus->GetState("Scene").c_str() : "";
  gArea[at] = bus ? bus->GetState("Area").c_str() : "";
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  board* b = GameBoard();
  switch (gSteps.Now()) {
    case kMenu:
      if (!gCabin.Step(gSteps)) return;
      Record(0);
      return gSteps.Next(kDoor);
    case kDoor:
      // The door again while the cabin stays: a click given during a fade may be lost.
      if (SceneOpen(b, "airship1") && gSteps.Every(60)) Click(demo_points::kDoorX, demo_points::kDoorY);
      if (!gSteps.Until(ScenePlayed(b, "airship2"), 4000, "the door did not lead to the deck")) return;
      Record(1);
      // The cabin's jewel comes out while the player is on the deck.
      if (scene* cabin = b->find_scene("airship1")) {
        if (object* jewel = cabin->find("lantern_jewel")) jewel->set_active(true);
      }
      return gSteps.Next(kHatch);
    case kHatch:
      if (SceneOpen(b, "airship2") && gSteps.Every(60)) Click(demo_points::kHatchX, demo_points::kHatchY);
      if (!gSteps.Until(ScenePlayed(b, "airship1"), 4000, "the hatch did not lead to the cabin")) return;
      return gSteps.Finish(kDone);
    case kDone:
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 20000); }

void RunAndCheck() {
  use_fresh_data_folder();
  TGameState::AddHandler(new pieces_watch);
  const int code = RunGameProgram("metrics-scene-test", game_init_callback, Draw, Update);
  gChecks(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 after its last step");
  gChecks(gScene[0] == "airship1" && !gArea[0].empty(), "the first scene and its area are on the bus");
  gChecks(gScene[1] == "airship2" && !gArea[1].empty(), "the scene moved to and its area are on the bus");
  gChecks(gRecorded.rfind("0 1 ", 0) == 0, "the records count the pieces out in the scene entered");
  std::fprintf(stderr, "scenes '%s' '%s', areas '%s' '%s', pieces '%s' (%s), fails %d\n", gScene[0].c_str(),
               gScene[1].c_str(), gArea[0].c_str(), gArea[1].c_str(), gRecorded.c_str(),
               gSteps.Failure().c_str(), gChecks.Fails());
  gChecks.Exit();
}

TEST(MetricsSceneRun, TheSceneAndAreaFollowThePlayer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
