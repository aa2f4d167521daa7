// The log a player may send with a report, written by a run of the game on a machine without a
// sound output (SDL given an audio driver that does not exist): a new player opens How to play
// (its clip plays), goes back, plays into the cabin, and the program ends. The log says the
// missing sound output once, in plain words (no error code, no line per sound, no repeat
// counts); the movie's line is one line; the start names no player "-1" while the menu makes
// the first one, and says which it made; the shut-down reads as a shut-down (nothing
// "deleted").

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "app/game_main.h"
#include "board/board.h"
#include "board/game_states.h"
#include "core/app/platform.h"
#include "core/window/window.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/tutorial_hint.h"

using namespace QM50;

namespace {

using namespace game_run;
using namespace demo_points;

TTutorialHintCloser gHint;
TRunChecks gChecks;

enum phase { kMenu, kHelp, kBack, kLoading, kCabin, kDone };
TRunSteps<phase> gSteps(kMenu, &gChecks);
TPlayClicker gPlay;
bool gClipPlayed = false;

void Draw() {
  game_draw_callback();
  gHint.Step();
  board* b = GameBoard();
  switch (gSteps.Now()) {
    case kMenu:
      if (Shown("instructions_window")) return gSteps.Next(kHelp);
      if (Shown("menu_window") && gSteps.Every(60)) Click(kHelpX, kHelpY);
      gSteps.Until(false, 4000, "How to play did not open");
      return;
    case kHelp:
      // The clip has started once its line is in the log.
      if (gSteps.Until(ReadRunLog().find("is Theora") != std::string::npos, 3000, "the clip did not start")) {
        gClipPlayed = true;
        ClickWindow("help_close");
        gSteps.Next(kBack);
      }
      return;
    case kBack:
      if (PlayUntilBoard(gSteps, gPlay)) gSteps.Next(kLoading);
      return;
    case kLoading:
      if (b && b->current_scene_name() == "airship1" && b->states().root_id() == kStateGame &&
          !find_window("req_tutorial_window"))
        gSteps.Next(kCabin);
      gSteps.Until(false, 4000, "the cabin was not reached");
      return;
    case kCabin:
      // The cabin open for play (its fade-in over): its sounds and music have started.
      if (gSteps.Until(SceneOpen(b, "airship1"), 4000, "the cabin did not open for play")) {
        gSteps.Finish(kDone);
      }
      return;
    default:
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 30000); }

size_t Lines(const std::string& log, const char* text) {
  size_t n = 0;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

[[noreturn]] void RunAndCheck() {
  // No sound output on this machine.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  use_fresh_data_folder();
  const int code = RunGameProgram("run-log-test", game_init_callback, Draw, Update);
  gChecks(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 in the cabin");
  gChecks(gClipPlayed, "How to play's clip played");
  const std::string log = ReadRunLog();
  std::fprintf(stderr, "%s", log.c_str());
  // Sound.
  gChecks(Lines(log, "Sound: no sound output was found; the game plays without sound") == 1,
          "the missing sound output is said once, in plain words");
  gChecks(Lines(log, "DirectSound") == 0 && Lines(log, "DX Error") == 0 && Lines(log, "soundmanagerdata") == 0,
          "no error code and no interface name for a missing sound output");
  gChecks(Lines(log, "repeated") == 0, "no line of the run is repeated");
  // The movie.
  gChecks(Lines(log, "is Theora") == 1 && Lines(log, "; encoded frame content is") == 1,
          "the movie's line is one line of the log");
  gChecks(log.find("\\x0A") == std::string::npos && log.find("\\x09") == std::string::npos,
          "no line of the log holds an escaped line end or tab");
  // The player.
  gChecks(Lines(log, "current player -1") == 0, "the start names no player -1");
  gChecks(Lines(log, "Game: no player chosen yet") == 1, "the first start says no player is chosen yet");
  gChecks(Lines(log, "menu: the first player, \"") == 1, "the menu says which first player it made");
  // The shut-down.
  gChecks(Lines(log, "deleted") == 0, "nothing reads as deleted at the shut-down");
  for (const char* line : {"Game: shut-down: windows closed", "Game: shut-down: diary closed (its pages stay saved)",
                           "Game: shut-down: players' store closed (the players stay saved)"})
    gChecks(Lines(log, line) == 1, line);
  gChecks.Exit();
}

TEST(RunLogRun, TheLogOfAPlayWithoutSoundSaysWhatHappenedInPlainWords) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndCheck(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
