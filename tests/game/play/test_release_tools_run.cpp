// A release build has no developer tools, not even in cheat mode: in the running game (injected
// SDL input, the offscreen device), at the station, Shift+C and Ctrl+C open no console, a Lua
// line typed and confirmed with Enter runs nowhere, and "E" over the station's track starts no
// editor; no debug line has a console to go to.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/game_main.h"
#include "base/debug_output.h"
#include "base/game_host.h"
#include "base/key_input.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "board/t5_board.h"
#include "core/app/platform.h"
#include "core/file/settings.h"
#include "core/script/script.h"
#include "puzzles/obj_track.h"
#include "support/run_steps.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"
#include "ui/win_game.h"
#include "ui/win_main_menu.h"

using namespace QM50;

namespace {

using namespace game_run;
using namespace demo_points;

enum phase { kMenu, kLoading, kKeys, kWatch, kDone };

TRunSteps<phase> gSteps(kMenu);
TPlayClicker gPlay;

struct run_record {
  bool track_found = false;
  bool editor_seen = false;
  bool capture_seen = false;
  double leaked = -1.0;
  bool console_present = true;
} gRun;

win_game* game_window() { return cast_window<win_game>(find_window("game_window")); }

obj_track* Track(t5_board* b) {
  return b ? dynamic_cast<obj_track*>(b->registry()->find(b->get_current_scene(), "station_track")) : nullptr;
}

bool Init(const char* commandLine) {
  const bool ok = game_init_callback(commandLine);
  if (TScript* script = game_script()) script->DoLuaString("scene_to_load = 'station'; leaked = 0");
  return ok;
}

void Draw() {
  game_draw_callback();
  win_game* w = game_window();
  t5_board* b = w ? w->board() : nullptr;
  obj_track* track = Track(b);
  if (track && track->editor_on()) gRun.editor_seen = true;
  if (game_key_input().text_capture || game_key_input().level() != 0) gRun.capture_seen = true;
  const int f = gSteps.PhaseFrames();
  switch (gSteps.Now()) {
    case kMenu:
      // The loading is watched from the first frame the board is up.
      if (!PlayUntilBoard(gSteps, gPlay)) break;
      gSteps.Next(kLoading);
      [[fallthrough]];
    case kLoading:
      if (b && b->current_scene_name() == "station" && b->states().root_id() == kStateGame && track) {
        gRun.track_found = true;
        gSteps.Next(kKeys);
      }
      break;
    case kKeys:
      if (f >= 10) {
        // Shift+C, a line and Enter; Ctrl+C, a line and Enter; "E" held over the track.
        for (auto [modifier, held] : {std::pair<SDL_Keycode, uint16_t>{SDLK_LSHIFT, KMOD_LSHIFT}, {SDLK_LCTRL, KMOD_LCTRL}}) {
          KeyEvent(modifier, true, held);
          KeyEvent(SDLK_c, true, held);
          KeyEvent(SDLK_c, false, held);
          KeyEvent(modifier, false);
          Type("leaked = leaked + 1");
          KeyEvent(SDLK_RETURN, true);
          KeyEvent(SDLK_RETURN, false);
        }
        Mouse(SDL_MOUSEMOTION, 600, 300);
        KeyEvent(SDLK_e, true);
        gSteps.Next(kWatch);
      }
      break;
    case kWatch:
      if (f >= 40) {
        KeyEvent(SDLK_e, false);
        if (TScript* script = game_script()) gRun.leaked = script->GetGlobalNumber("leaked");
        gRun.console_present = debug_console_present();
        gSteps.Finish(kDone);
      }
      break;
    case kDone:
      break;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 20000); }

void RunGameAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("release-tools-test", Init, Draw, Update, true);
  TRunChecks check;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0");
  check(gRun.track_found, "the station's track is played");
  check(!gRun.console_present, "no console takes the debug lines");
  check(!gRun.capture_seen, "nothing takes the keyboard");
  check(gRun.leaked == 0.0, "the typed lines run nowhere");
  check(!gRun.editor_seen, "E starts no track editor");
  std::fprintf(stderr, "code %d, at %d, fails %d\n", code, int(gSteps.Now()), check.Fails());
  check.Exit();
}

TEST(ReleaseToolsRun, AReleaseGameHasNoDeveloperToolsEvenInCheatMode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunGameAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
