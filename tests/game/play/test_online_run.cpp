// The running game's metrics, movies and portal link, played by injected SDL mouse input through
// its own callbacks, window scripts and the offscreen device, with the beta-feedback setting on:
// on the main menu the extras guide opens with its fade (the menu's buttons disabled until the
// page opens, the volume falling and rising again around the page, which ends at once as no
// movie plays here); "play" opens the cabin, where a script's "play_flash" shows the storm
// cut-scene and enters it in the player's viewed files; the cabin's door leads up to the deck; a
// command of a host page sent over the portal transport reaches the game-state bus through the
// main window's procedure as "windowmessage"; then the program quits. The metrics folder then holds the deck's
// scene-change record, the progress and session records of the run and the machine report's
// two records, and the 4-byte play time; the log of the whole run names no missing file, label,
// sound or script.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include <lua.hpp>

#include "app/game_globals.h"
#include "app/game_main.h"
#include "app/guide.h"
#include "base/game_host.h"
#include "core/sound/soundmanager.h"
#include "persist/profiles.h"
#include "board/game_states.h"
#include "board/t5_board.h"
#include "core/app/application.h"
#include "core/app/gamestate.h"
#include "core/app/platform.h"
#include "core/app/portalhost.h"
#include "core/file/settings.h"
#include "host/portal/portaltransport.h"
#include "host/win32/windowtypes.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/tutorial_hint.h"
#include "ui/win_game.h"
#include "ui/win_main_menu.h"

using namespace QM50;

namespace {

using namespace game_run;
using namespace demo_points;

enum phase { kMenu, kGuide, kLoading, kCabin, kCutScene, kDoor, kDeck, kPortal, kDone };

TRunSteps<phase> gSteps(kMenu);

struct run_record {
  std::string message_seen;
  bool disabled_while_fading = false, enabled_after = false;
  float volume_before = -1, lowest_volume = 2, volume_after = -1;
  std::string viewed;
} gRun;
TTutorialHintCloser gHint;
std::unique_ptr<host::PortalTransport> gPage;

win_game* game_window() { return cast_window<win_game>(find_window("game_window")); }

bool PlayEnabled() {
  TWindow* play = find_window("main_menu_play");
  return play && (play->GetFlags() & 0x100) != 0;
}

float MasterVolume() {
  TSoundManager* sound = TSoundManager::Instance();
  return sound ? sound->GetVolume(-1) : -1;
}

// Runs a line of Lua as a script of the game would.
void RunLua(const char* code) {
  if (lua_State* L = game_lua_state()) luaL_dostring(L, code);
}

bool Playing(t5_board* b, const char* scene) {
  return b && b->current_scene_name() == scene && b->states().root_id() == kStateGame;
}

bool Init(const char* commandLine) {
  // The host page's end of the link; the game's end polls it every frame.
  auto [game, page] = host::MakePortalPair();
  PortalHost_SetTransport(std::move(game));
  gPage = std::move(page);
  const bool ok = game_init_callback(commandLine);
  return ok;
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  win_game* w = game_window();
  t5_board* b = w ? w->board() : nullptr;
  switch (gSteps.Now()) {
    case kMenu:
      // The guide launched once the menu takes clicks: its buttons are on until the guide fades in.
      if (MenuTakesClicks()) {
        gRun.volume_before = MasterVolume();
        RunLua("launch_guide(true)");
        gRun.disabled_while_fading = !PlayEnabled();
        gSteps.Next(kGuide);
      }
      break;
    case kGuide: {
      guide* g = game_guide();
      if (MasterVolume() < gRun.lowest_volume) gRun.lowest_volume = MasterVolume();
      if (g && (g->pending_open() || g->fading_in()) && !gSteps.Over(3000)) break;
      gRun.enabled_after = PlayEnabled();
      gRun.volume_after = MasterVolume();
      Click(kPlayX, kPlayY);
      gSteps.Next(kLoading);
      break;
    }
    case kLoading:
      if (Playing(b, "airship1")) gSteps.Next(kCabin);
      break;
    case kCabin:
      // The cut-scene played once the cabin is open for play, its first-visit hint closed.
      if (!gSteps.Until(SceneOpen(b, "airship1"), 4000, "the cabin did not open for play")) break;
      RunLua("play_flash('cut/storm_intro.swf')");
      gSteps.Next(kCutScene);
      break;
    case kCutScene:
      // The splash runs in the window script and ends with its movie.
      if (profiles* store = game_profiles()) gRun.viewed = store->get_user_str("viewed_files", "").c_str();
      if ((gRun.viewed.empty() || find_window("DisplaySplash")) && !gSteps.Over(3000)) break;
      gSteps.Next(kDoor);
      break;
    case kDoor:
      // The door clicked once the cabin takes clicks again, and again while the deck has not come.
      if (Playing(b, "airship2")) {
        gSteps.Next(kDeck);
        break;
      }
      if (SceneOpen(b, "airship1") && gSteps.Again(60)) Click(kDoorX, kDoorY);
      gSteps.Until(false, 4000, "the cabin's door did not lead to the deck");
      break;
    case kDeck:
      // The host page's command sent once the deck is open for play.
      if (!gSteps.Until(SceneOpen(b, "airship2"), 4000, "the deck did not open for play")) break;
      gPage->Post({host::WM_USER, 6, 0});
      gSteps.Next(kPortal);
      break;
    case kPortal: {
      TGameState* bus = TGameState::Instance();
      gRun.message_seen = bus ? bus->GetState("windowmessage").c_str() : "";
      if (gRun.message_seen.empty() && !gSteps.Over(3000)) break;
      gSteps.Finish(kDone);
      break;
    }
    case kDone:
      break;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 30000); }

std::string ReadFile(const std::filesystem::path& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// The folder below the run's data folder that holds "metrics.txt"; empty when none does.
std::filesystem::path MetricsFolder() {
  const char* home = std::getenv("XDG_DATA_HOME");
  std::error_code error;
  for (std::filesystem::recursive_directory_iterator it(home ? home : ".", error), end; !error && it != end;
       it.increment(error))
    if (it->path().filename() == "metrics.txt") return it->path().parent_path();
  return {};
}

void RunGameAndCheck() {
  use_fresh_data_folder();
  ReportExitCalls();
  if (chdir(KS_SOURCE_DIR) != 0) std::_Exit(3);
  TPlatform::LoadSettingsFile();
  apply_startup_settings();
  TSettings::Set("gamename", "online-run-test");
  TSettings::Set("previsa", "1");
  const int code = RunApplication(nullptr, nullptr, "--multiple", 1, Init, game_event_callback, Draw, Update,
                                  game_shutdown_callback, false);
  PortalHost_SetTransport(nullptr);
  TRunChecks check;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0");
  check(gRun.message_seen == "6", "the page's command reaches the bus as windowmessage");
  check(gRun.disabled_while_fading && gRun.enabled_after, "the menu's buttons are off while the guide fades in");
  check(gRun.volume_before > 0.5f && gRun.lowest_volume < 0.5f && gRun.volume_after == 1.0f,
        "the volume falls before the guide's page and rises again after it");
  check(gRun.viewed == "|cut/storm_intro.swf", "the cut-scene is entered in the player's viewed files");
  const std::string log = ReadRunLog();
  // The movie host logs a movie it cannot find or a control it refuses.
  check(log.find("TFlashHost: no movie") == std::string::npos && log.find("TFlashHost: the movie control is older") == std::string::npos,
        "the movie host takes the cut-scene and the page");
  const std::filesystem::path folder = MetricsFolder();
  const std::string metrics = folder.empty() ? std::string() : ReadFile(folder / "metrics.txt");
  check(metrics.find("SceneChange,") != std::string::npos &&
            metrics.find(",\"airship\",\"airship1\",\"airship2\",") != std::string::npos,
        "leaving the cabin for the deck is recorded");
  check(metrics.find("\r\nSessionData,") != std::string::npos, "the session is recorded at the end");
  check(metrics.find("\r\nComputerSpecFields,") != std::string::npos && metrics.find("\r\nComputerSpecs,") != std::string::npos,
        "the machine report's records come last");
  check(metrics.find("Progress-") == std::string::npos, "no progress mark is reached in a short run");
  check(!folder.empty() && ReadFile(folder / "time.dat").size() == 4u, "the play time is saved in 4 bytes");
  CheckLogNamesNothingMissing(check, log, {"could not be loaded", "is missing", "has no entity"});
  std::fprintf(stderr, "code %d, message '%s', volume %.2f / %.2f / %.2f, viewed '%s', metrics:\n%s\nfails %d\n", code,
               gRun.message_seen.c_str(), gRun.volume_before, gRun.lowest_volume, gRun.volume_after, gRun.viewed.c_str(),
               metrics.c_str(), check.Fails());
  check.Exit();
}

TEST(OnlineRun, MetricsAndThePortalLinkInTheRunningGame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunGameAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
