// The running game entered from its main menu, through the game's own callbacks, its real
// window scripts and the offscreen device, played by injected SDL input: "play" opens the game
// screen (the modal layer "game" with the game window and its children), the board loads the
// cabin through a load job while the loading screen shows, the cabin is drawn
// (game-loading.png, game-airship1.png); a click on the door darkens the screen through the
// fade and the deck becomes current (game-airship2.png), the states going menu, game, end,
// start, game. Every left press on the game window counts a scene click; the deck's count starts
// again from zero (the cabin's went into its scene-change record). A requester opens over
// the game with its title and closes with its button (game-requester.png). An activation change
// opens the pause window while playing (when its script exists) and none while loading; leaving
// to the menu with the pause window still open saves, closes both and brings the menu back.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <lua.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/game_globals.h"
#include "app/game_main.h"
#include "base/debug_output.h"
#include "board/game_states.h"
#include "board/t5_board.h"
#include "core/app/application.h"
#include "core/app/gamestate.h"
#include "core/app/platform.h"
#include "core/file/file.h"
#include "core/file/fileindex.h"
#include "core/file/settings.h"
#include "core/render/imagecodec.h"
#include "core/script/script.h"
#include "core/sound/sound.h"
#include "core/sound/soundinstance.h"
#include "core/sound/soundmanager.h"
#include "core/window/message.h"
#include "core/window/text.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "persist/profiles.h"
#include "sound/music_manager.h"
#include "support/run_steps.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_frame.h"
#include "support/game_run.h"
#include "support/sdl_click.h"
#include "support/tutorial_hint.h"
#include "support/story_route.h"
#include "ui/win_game.h"
#include "ui/win_main_menu.h"

using namespace QM50;

namespace {

using namespace game_run;

TTutorialHintCloser gHint;  // closes the cabin's first-visit hint as a player would

using namespace demo_points;
// The middle of the requester's button.
using story_route::kRequesterOkX, story_route::kRequesterOkY;
// The door's little window, storm blue in a brass ring.
constexpr int kPortX = 858, kPortY = 356;

enum phase { kMenu, kLoading, kCabin, kDoor, kDeck, kRequester, kRequesterClosing, kPause, kLeaving, kDone };

TRunSteps<phase> gSteps(kMenu);
TPlayClicker gPlay;

struct run_record {
  std::chrono::steady_clock::time_point start;
  std::vector<int> states;
  bool game_layer = false;
  bool children = false;
  bool first_update_seen = false;
  bool saw_loading = false;
  std::vector<uint32_t> loading;
  std::vector<uint32_t> cabin;
  std::vector<uint32_t> deck;
  int lit = 0;
  int darkest = 1 << 30;
  int clicks_before = -1;
  int clicks_after = -1;
  int clicks_on_deck = -1;
  bool deck_song_heard = false;
  int layers_before_activation = 0;
  bool pause_while_loading = false;
  bool pause_opened = false;
  bool pause_expected = false;
  bool back_in_menu = false;
  std::vector<uint32_t> requester;
  std::string requester_title;
  bool requester_closed = false;
  std::string sounds_in_cabin, sounds_on_deck, sounds_in_menu;
  bool music_in_cabin = false;
  int time_played = -1;
  bool context_kept = false;
  bool music_on_deck = false;
  bool menu_music = false;
  bool globals_cleared = false;
} gRun;

win_game* game_window() { return cast_window<win_game>(find_window("game_window")); }

uint32_t Red(uint32_t c) { return (c >> 16) & 0xFF; }
uint32_t Green(uint32_t c) { return (c >> 8) & 0xFF; }
uint32_t Blue(uint32_t c) { return c & 0xFF; }
uint32_t At(const std::vector<uint32_t>& f, int x, int y) { return f[size_t(y) * kWidth + size_t(x)]; }
int Bright(uint32_t c) { return int(Red(c) + Green(c) + Blue(c)); }

// The names of the sounds playing now (not stopped), all groups.
std::string PlayingSounds() {
  std::string names;
  if (TSoundManager* sounds = TSoundManager::Instance())
    for (const auto& instance : sounds->GetInstances(-1))
      if (!instance->IsStopped())
        if (auto sound = sound_ref_from_instance(*instance)) names += std::string(sound->GetName().c_str()) + " ";
  return names;
}

// The deck's programme starts with its song as the scene changes, and goes on to the next song
// once it ends: on a loaded machine the change may outlast the song, so the song is listened for
// from the door's click on.
void DeckSongHeard() {
  gRun.deck_song_heard = gRun.deck_song_heard || PlayingSounds().find("sounds/music/deck.ogg") != std::string::npos;
}

int SceneClicks() {
  TGameState* bus = TGameState::Instance();
  return bus ? std::atoi(bus->GetState("SceneTotalClicks").c_str()) : -1;
}

void Activation(win_game* w, const char* name) { w->SendMessage(new TMessage(1000, name, nullptr)); }

bool Init(const char* commandLine) {
  const bool ok = game_init_callback(commandLine);
  gRun.start = std::chrono::steady_clock::now();
  return ok;
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  TWindowManager* windows = TPlatform::Instance()->GetWindowManager();
  win_game* w = game_window();
  t5_board* b = w ? w->board() : nullptr;
  if (b) {
    const int s = b->states().root_id();
    if (gRun.states.empty() || gRun.states.back() != s) gRun.states.push_back(s);
  }
  const int f = gSteps.PhaseFrames();
  switch (gSteps.Now()) {
    case kMenu:
      // The loading is watched from the first frame the board is up.
      if (!PlayUntilBoard(gSteps, gPlay)) break;
      gSteps.Next(kLoading);
      [[fallthrough]];
    case kLoading:
      if (!b) break;
      // (Under the first-visit hint once it opens.)
      if (!find_window("req_tutorial_window"))
        gRun.game_layer = windows->GetTopModal() && windows->GetTopModal()->GetName() == "game";
      gRun.children = find_window("inventory") && find_window("gaming_area") && find_window("description_text") &&
                      find_window("game_pause");
      // The game comes in through a load job with the loading screen as its progress display:
      // the first update ran it (a job of one step ends in that update, a longer one goes on).
      if (!gRun.first_update_seen) {
        gRun.first_update_seen = true;
        const int status = b->persistence_status();
        gRun.saw_loading = (status == pers_manager::kRunning || status == pers_manager::kLoaded) &&
                           b->loading_screen().is_active();
        // Not pausable while the game loads.
        const int layers = windows->GetModalCount();
        Activation(w, "deactivate");
        gRun.pause_while_loading = windows->GetModalCount() != layers || find_window("pause");
      }
      // A frame drawn while the job runs shows the loading bar.
      if (b->persistence_status() == pers_manager::kRunning && gRun.loading.empty()) gRun.loading = ReadFrame();
      if (b->current_scene_name() == "airship1" && b->states().root_id() == kStateGame) gSteps.Next(kCabin);
      break;
    case kCabin:
      // The pictures load in the background: give them a moment, once the first-visit hint is closed.
      if (!gSteps.HeldFor(!find_window("req_tutorial_window"), 30)) break;
      gRun.cabin = ReadFrame();
      gRun.music_in_cabin = game_music() && game_music()->is_playing();
      gRun.sounds_in_cabin = PlayingSounds();
      gRun.lit = gRun.cabin.empty() ? 0 : Bright(At(gRun.cabin, kPortX, kPortY));
      gRun.clicks_before = SceneClicks();
      Click(kDoorX, kDoorY);
      gSteps.Next(kDoor);
      break;
    case kDoor: {
      if (!b) break;
      DeckSongHeard();
      // The press is counted at once, while the cabin is still current.
      if (gRun.clicks_after < 0 && b->current_scene_name() == "airship1") gRun.clicks_after = SceneClicks();
      const std::vector<uint32_t> px = b->states().root_id() == kStateEnd ? ReadFrame() : std::vector<uint32_t>();
      if (!px.empty()) gRun.darkest = std::min(gRun.darkest, Bright(At(px, kPortX, kPortY)));
      if (b->current_scene_name() == "airship2" && b->states().root_id() == kStateGame) gSteps.Next(kDeck);
      break;
    }
    case kDeck:
      DeckSongHeard();
      if (f < 30 || (!gRun.deck_song_heard && !gSteps.Over(3000))) break;
      gRun.deck = ReadFrame();
      gRun.music_on_deck = game_music() && game_music()->is_playing();
      gRun.sounds_on_deck = PlayingSounds();
      gRun.clicks_on_deck = SceneClicks();
      // A requester over the game: the full inventory's.
      b->show_requester("inventory_full", "inventory_full_tit", 0.0f, 0.0f);
      gSteps.Next(kRequester);
      break;
    case kRequester:
      // Looked at once it is up and its button takes clicks (recorded after the limit when not).
      if (!gSteps.WaitFor(Ready("button1"), 600)) break;
      gRun.requester = ReadFrame();
      if (TText* title = TText::FindChildText(find_window("game_req_window"), "requester_title"))
        gRun.requester_title = title->GetText().c_str();
      // Its button closes it.
      Click(kRequesterOkX, kRequesterOkY);
      gSteps.Next(kRequesterClosing);
      break;
    case kRequesterClosing:
      if (!gSteps.WaitFor(!find_window("game_req_window"), 600)) break;
      gRun.requester_closed = find_window("game_req_window") == nullptr;
      gSteps.Next(kPause);
      break;
    case kPause:
      // Playing: an activation change opens the pause window, when its script exists.
      gRun.pause_expected = FileExists(win_game::kPauseScript);
      gRun.layers_before_activation = windows->GetModalCount();
      Activation(w, "activate");
      gRun.pause_opened = find_window("pause") != nullptr;
      // The host page's context of this game, kept in the profile when the game ends.
      TPlatform::SetSetting("ks_context", "harbour-run");
      // Leaving while the pause window stays open: the save still runs and both layers go.
      static_cast<TScript*>(game_script())->DoLuaString("on_back_to_menu()");
      gSteps.Next(kLeaving);
      break;
    case kLeaving:
      if (!w && find_window("menu_window")) {
        gRun.back_in_menu = true;
        gRun.sounds_in_menu = PlayingSounds();
        gRun.time_played = game_profiles()->get_user_int("time_played", -1);
        gRun.context_kept = game_profiles()->get_user_str("ks_context", str()) == "harbour-run" &&
                            TPlatform::GetSetting("ks_context", "x").IsEmpty();
        win_main_menu* menu = cast_window<win_main_menu>(find_window("menu_window"));
        gRun.menu_music = menu && game_music() && game_music()->current_id() == menu->music_context() &&
                          game_music()->is_playing();
        lua_State* L = game_lua_state();
        lua_getglobal(L, "on_back_to_menu");
        lua_getglobal(L, "on_close_game");
        gRun.globals_cleared = lua_isnil(L, -1) && lua_isnil(L, -2);
        lua_pop(L, 2);
        gSteps.Finish(kDone);
      }
      break;
    case kDone:
      break;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 6000); }

void RunGameAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("game-screen-test", Init, Draw, Update);
  TRunChecks check;
  check(code == 0, "the game ends with code 0");
  check(gSteps.Now() == kDone, "the run reaches its end");
  check(gRun.game_layer, "the game window lies in the modal layer \"game\"");
  check(gRun.children, "the game screen has inventory, gaming_area, description_text and game_pause");
  check(gRun.saw_loading, "the loading screen is active while the load job runs");
  check(!gRun.pause_while_loading, "no pause window while the game loads");
  if (!gRun.loading.empty()) check(SaveFrame(gRun.loading, "game-loading.png"), "the loading frame is saved");
  check(SaveFrame(gRun.cabin, "game-airship1.png"), "the cabin frame is saved");
  check(SaveFrame(gRun.deck, "game-airship2.png"), "the deck frame is saved");
  if (!gRun.loading.empty()) {
    // The loading bar's brass holder across the middle of the screen.
    int brass = 0;
    for (int y = 484; y < 516; ++y)
      for (int x = 310; x < 714; ++x) {
        const uint32_t c = At(gRun.loading, x, y);
        brass += Red(c) > Blue(c) + 0x40 && Green(c) > Blue(c) ? 1 : 0;
      }
    check(brass > 1500, "the loading bar shows");
  }
  if (!gRun.cabin.empty()) {
    const uint32_t port = At(gRun.cabin, kPortX, kPortY);
    check(Blue(port) > Red(port) + 20, "the cabin's door window is storm blue");
    // The inventory bar's brass along the bottom, over the scene.
    const uint32_t bar = At(gRun.cabin, 116, 720);
    check(Red(bar) > Blue(bar) + 0x40, "the inventory bar lies along the bottom");
  }
  check(gRun.darkest < gRun.lit, "the fade darkens the cabin");
  if (!gRun.deck.empty() && !gRun.cabin.empty()) {
    // The night sky over the deck's rail where the cabin has its wooden wall.
    const uint32_t sky = At(gRun.deck, 60, 230), wall = At(gRun.cabin, 60, 230);
    check(Blue(sky) > Red(sky) + 20 && Red(wall) > Blue(wall) + 20, "the deck's sky shows where the cabin had its wall");
  }
  check(gRun.music_in_cabin && gRun.music_on_deck, "the scenes' music plays in the game");
  check(gRun.menu_music, "the menu's own music plays again after leaving the game");
  // The music follows the player: the cabin's song in the cabin, the deck's on the deck; none of
  // the game's songs, patches or ambience plays on under the menu.
  check(gRun.sounds_in_cabin.find("sounds/music/cabin.ogg") != std::string::npos, "the cabin's song plays in the cabin");
  check(gRun.deck_song_heard, "the deck's song plays on the deck");
  for (const char* game_sound : {"sounds/music/cabin", "sounds/music/deck", "musicish", "ambient"})
    check(gRun.sounds_in_menu.find(game_sound) == std::string::npos, "no sound of the game plays under the menu");
  // The load ends before the menu state was ever updated (its request and the game's are applied
  // together); then the door's change.
  const std::vector<int> change = {kStateGame, kStateEnd, kStateStart, kStateGame};
  check(!gRun.states.empty() && (gRun.states.front() == -1 || gRun.states.front() == kStateMenu) &&
            std::vector<int>(gRun.states.begin() + 1, gRun.states.end()) == change,
        "the states go game, end, start, game");
  check(gRun.clicks_before >= 0 && gRun.clicks_after == gRun.clicks_before + 1, "the door press counts one scene click");
  check(gRun.clicks_on_deck == 0, "the deck's scene clicks count from zero");
  check(gRun.pause_opened == gRun.pause_expected, "activation while playing opens the pause window when it exists");
  check(SaveFrame(gRun.requester, "game-requester.png"), "the requester frame is saved");
  check(gRun.requester_title == "Inventory full", "the requester shows its title");
  check(gRun.requester_closed, "the requester's button closes it");
  check(gRun.back_in_menu, "leaving to the menu under the open pause window closes the game screen and the menu comes back");
  check(gRun.globals_cleared, "the game window's Lua functions go with it");
  check(gRun.time_played >= 1, "the seconds played are added to the player's time");
  check(gRun.context_kept, "the game's context goes into the profile and the setting is emptied");
  std::string states;
  for (int s : gRun.states) states += std::to_string(s) + " ";
  std::fprintf(stderr, "cabin: %s\ndeck: %s\nmenu: %s\n", gRun.sounds_in_cabin.c_str(), gRun.sounds_on_deck.c_str(),
               gRun.sounds_in_menu.c_str());
  std::fprintf(stderr, "code %d, states %s, clicks %d -> %d, lit %d, darkest %d, fails %d\n", code, states.c_str(),
               gRun.clicks_before, gRun.clicks_after, gRun.lit, gRun.darkest, check.Fails());
  check.Exit();
}

TEST(GameScreenRun, PlayEntersTheCabinAndTheDoorLeadsToTheDeck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunGameAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

// A replay in developer mode with a developer scene: play still starts afresh in the cabin, the
// player's difficulty counts as chosen, the developer scene is remembered; three presses on the
// scene count three scene clicks; the pause button opens the pause window, whose first button
// resumes the game; the states of the door's scene change are logged in order;
// closing the program window then saves the game before the program ends with code 0.
// The pause button.
using story_route::kPauseButtonX, story_route::kPauseButtonY;

enum replay_phase { kReplayMenu, kReplayCabin, kReplayPresses, kReplayPause, kReplayDoor, kReplayDeck, kReplayDone };
TRunSteps<replay_phase> gReplaySteps(kReplayMenu);

struct replay_record {
  int pause_step = 0;
  bool pause_opened = false;
  bool pause_closed = false;
  bool saving_to_quit = false;
  bool cheat = false;
  bool fresh = false;
  int pressed = 0;
  int clicks_before = -1;
  int clicks_after = -1;
  std::string scene;
  int difficulty_chosen = -1;
  std::string last_scene;
  std::string log;
  std::chrono::steady_clock::time_point start;
} gReplay;

bool ReplayInit(const char* commandLine) {
  const bool ok = game_init_callback(commandLine);
  TScript* script = static_cast<TScript*>(game_script());
  script->DoLuaString("restart_gameplay = 2; scene_to_load = 'airship2'; debug_file_output = 1");
  debug_output_init();
  gReplay.start = std::chrono::steady_clock::now();
  return ok;
}

void ReplayDraw() {
  game_draw_callback();
  gHint.Step();
  win_game* w = game_window();
  t5_board* b = w ? w->board() : nullptr;
  switch (gReplaySteps.Now()) {
    case kReplayMenu:
      if (!MenuTakesClicks()) return;
      Click(kPlayX, kPlayY);
      return gReplaySteps.Next(kReplayCabin);
    case kReplayDone:
      if (w && w->quitting()) gReplay.saving_to_quit = true;
      return;
    default:
      break;
  }
  if (!b) return;
  if (gReplaySteps.Now() == kReplayCabin) gReplay.fresh = b->persistence().last_load_forced();
  // The steps below act while the game is played with no hint over it.
  if (b->states().root_id() != kStateGame || find_window("req_tutorial_window")) return;
  switch (gReplaySteps.Now()) {
    case kReplayCabin: {
      gReplay.cheat = is_cheat_mode();
      gReplay.scene = b->current_scene_name().c_str();
      profiles* store = game_profiles();
      gReplay.difficulty_chosen = store->get_user_int("difficulty_chosen", -1);
      gReplay.last_scene = store->get_user_str("last_scene", str()).c_str();
      gReplay.clicks_before = SceneClicks();
      return gReplaySteps.Next(kReplayPresses);
    }
    case kReplayPresses:
      // Presses on the cabin's wall, where nothing can be taken.
      if (!gReplaySteps.Every(4)) return;
      Click(200 + 60 * gReplay.pressed, 150);
      if (++gReplay.pressed == 3) gReplaySteps.Next(kReplayPause);
      return;
    case kReplayPause:
      if (!gReplaySteps.Every(20)) return;
      if (gReplay.pause_step == 0) {
        // The pause button opens the pause window.
        gReplay.clicks_after = SceneClicks();
        Click(kPauseButtonX, kPauseButtonY);
      } else if (gReplay.pause_step == 1) {
        gReplay.pause_opened = find_window("pause") != nullptr;
        // Its first button goes back to the game.
        Click(kResumeX, kResumeY);
      } else {
        gReplay.pause_closed = find_window("pause") == nullptr && !w->is_inactive();
      }
      if (++gReplay.pause_step == 3) gReplaySteps.Next(kReplayDoor);
      return;
    case kReplayDoor:
      if (!gReplaySteps.Every(4)) return;
      Click(kDoorX, kDoorY);
      return gReplaySteps.Next(kReplayDeck);
    case kReplayDeck: {
      if (b->current_scene_name() != "airship2") return;
      std::ifstream in(ResolveFileNameEx(str("user:debug_output.txt"), true, nullptr).c_str(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      gReplay.log = text.str();
      gReplaySteps.Next(kReplayDone);
      // The player closes the program window: the game saves, then the program ends.
      SDL_Event e{};
      e.type = SDL_WINDOWEVENT;
      e.window.event = SDL_WINDOWEVENT_CLOSE;
      e.window.windowID = SDL_GetWindowID(host::GetSdlWindow(host::DXUTGetHWND()));
      SDL_PushEvent(&e);
      return;
    }
    default:
      return;
  }
}

void ReplayUpdate(float elapsed) { UpdateWithFrameCap(elapsed, gReplaySteps.Frames(), 6000); }

void RunReplayAndCheck() {
  use_fresh_data_folder();
  ReportExitCalls();
  if (chdir(KS_SOURCE_DIR) != 0) std::_Exit(3);
  TPlatform::LoadSettingsFile();
  apply_startup_settings();
  TSettings::Set("gamename", "game-replay-test");
  // Developer mode for this run (the cheat code is not at hand here).
  TSettings::Set("mycheats", "1");
  const int code = RunApplication(nullptr, nullptr, "--multiple", 1, ReplayInit, game_event_callback, ReplayDraw,
                                  ReplayUpdate, game_shutdown_callback, false);
  TRunChecks check;
  check(code == 0 && gReplaySteps.Now() == kReplayDone, "the run ends with code 0");
  check(gReplay.cheat, "developer mode is on");
  check(gReplay.saving_to_quit, "closing the program window during play saves before the program ends");
  check(gReplay.fresh, "the saved game is discarded");
  check(gReplay.scene == "airship1", "play starts in the cabin");
  check(gReplay.difficulty_chosen == 1, "the difficulty counts as chosen");
  check(gReplay.last_scene == "airship2", "the developer scene is remembered");
  check(gReplay.clicks_before >= 0 && gReplay.clicks_after == gReplay.clicks_before + 3, "three presses, three clicks");
  check(gReplay.pause_opened, "the pause button opens the pause window");
  check(gReplay.pause_closed, "resuming closes it and the game runs again");
  // The door's change: the game state ends, the end state fades, the start state loads or
  // enters the deck, the game state again.
  const std::vector<std::string> lines = {
      "board: Going to scene airship1", "states: Entering menu", "states: Leaving menu", "states: Entering game",
      "states: Leaving game",           "states: Entering end",  "states: Leaving end",  "states: Entering start",
      "board: Going to scene airship2", "states: Leaving start", "states: Entering game"};
  size_t from = 0;
  for (const std::string& line : lines) {
    const size_t at = gReplay.log.find(line, from);
    check(at != std::string::npos, ("log line '" + line + "' in order").c_str());
    if (at == std::string::npos) continue;
    from = at + line.size();
  }
  std::fprintf(stderr, "code %d, scene %s, difficulty %d, clicks %d -> %d, fails %d\n%s\n", code, gReplay.scene.c_str(),
               gReplay.difficulty_chosen, gReplay.clicks_before, gReplay.clicks_after, check.Fails(), gReplay.log.c_str());
  check.Exit();
}

TEST(GameScreenRun, ReplayWithADeveloperSceneStartsAfreshInTheCabin) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunReplayAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

// The player closes the program window while the deck loads: the load ends first (the deck
// becomes current), then the game is saved, and only then does the program end with code 0.
enum close_phase { kCloseMenu, kCloseCabin, kCloseLoading, kCloseSaving };
TRunSteps<close_phase> gCloseSteps(kCloseMenu);

struct close_record {
  bool loading_when_closed = false;
  bool deck_loaded = false;
  bool saved = false;
  std::chrono::steady_clock::time_point start;
} gClose;

bool CloseInit(const char* commandLine) {
  const bool ok = game_init_callback(commandLine);
  gClose.start = std::chrono::steady_clock::now();
  return ok;
}

void CloseDraw() {
  game_draw_callback();
  gHint.Step();
  win_game* w = game_window();
  t5_board* b = w ? w->board() : nullptr;
  switch (gCloseSteps.Now()) {
    case kCloseMenu:
      if (!MenuTakesClicks()) return;
      Click(kPlayX, kPlayY);
      return gCloseSteps.Next(kCloseCabin);
    case kCloseCabin:
      // The cabin played for some frames, its first-visit hint closed.
      if (!gCloseSteps.HeldFor(b && b->current_scene_name() == "airship1" && b->states().root_id() == kStateGame &&
                                   !find_window("req_tutorial_window"),
                               10))
        return;
      Click(kDoorX, kDoorY);
      return gCloseSteps.Next(kCloseLoading);
    case kCloseLoading: {
      if (!b || !b->persistence().is_loading()) return;
      // The deck's load job has just started: the player closes the window.
      gClose.loading_when_closed = true;
      SDL_Event e{};
      e.type = SDL_WINDOWEVENT;
      e.window.event = SDL_WINDOWEVENT_CLOSE;
      e.window.windowID = SDL_GetWindowID(host::GetSdlWindow(host::DXUTGetHWND()));
      SDL_PushEvent(&e);
      return gCloseSteps.Next(kCloseSaving);
    }
    case kCloseSaving: {
      if (!b) return;
      if (b->current_scene_name() == "airship2") gClose.deck_loaded = true;
      profiles* store = game_profiles();
      if (store && store->get_user_int(b->persistence().game_prefix() + "pers_saved_game", 0) == 1) gClose.saved = true;
      return;
    }
  }
}

void CloseUpdate(float elapsed) { UpdateWithFrameCap(elapsed, gCloseSteps.Frames(), 6000); }

void RunCloseAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("game-close-test", CloseInit, CloseDraw, CloseUpdate);
  TRunChecks check;
  check(code == 0, "the program ends with code 0");
  check(gClose.loading_when_closed, "the window was closed while the deck loaded");
  check(gClose.deck_loaded, "the load ended first");
  check(gClose.saved, "the game was saved before the program ended");
  std::fprintf(stderr, "code %d, fails %d\n", code, check.Fails());
  check.Exit();
}

TEST(GameScreenRun, ClosingWhileASceneLoadsSavesOnceTheLoadEnded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunCloseAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
