#include "app/game_main.h"

#include <lua.hpp>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/game_globals.h"
#include "app/guide.h"
#include "base/game_host.h"
#include "base/game_script.h"
#include "base/game_text.h"
#include "base/key_input.h"
#include "board/cursor_manager.h"
#include "entities/mouse_state.h"
#include "core/app/application.h"
#include "core/app/platform.h"
#include "core/base/debuglog.h"
#include "core/base/startuplog.h"
#include "core/file/settings.h"
#include "core/file/stringtable.h"
#include "core/render/renderer.h"
#include "core/render/imageprefetch.h"
#include "core/script/script.h"
#include "core/window/inputevent.h"
#include "core/window/message.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "persist/diary_progress.h"
#include "persist/t5_profiles.h"
#include "persist/t5_score_system.h"
#include "sound/music_manager.h"
#include "ui/game_button.h"
#include "ui/diary_manager.h"
#include "ui/hiscore.h"
#include "ui/main_menu_storm.h"
#include "ui/serversubmit.h"
#include "ui/tirel3_win_effects.h"
#include "ui/win_base_fx.h"
#include "ui/win_credits.h"
#include "ui/win_game.h"
#include "ui/win_instructions.h"
#include "ui/win_main_menu.h"
#include "ui/win_debug_map.h"
#include "ui/win_journal.h"
#include "ui/win_map.h"
#include "ui/win_more_tirel.h"
#include "ui/win_options.h"
#include "ui/win_pause.h"
#include "ui/win_tirels.h"
#include "ui/win_req_tutorial.h"
#include "ui/win_summary.h"

using namespace QM50;

namespace {

constexpr const char* kProductId = "tirel-vantigo-the-quennel-collectors";
constexpr const char* kGameModes[] = {"tirel5_story"};
constexpr const char* kMedalNames[] = {"tirel5_tireler",       "tirel5_novicefairy", "tirel5_fairy",
                                       "tirel5_advancedfairy", "tirel5_masterfairy", "tirel5_story"};

// Windows closed by the quit handling: the window looked up, the modal layer popped.
struct quit_row {
  const char* window;
  const char* layer;
};
constexpr quit_row kQuitTable[] = {{"quit_verify_window", "quit_verify"},
                                   {"pause_window", "pause"},
                                   {"journal_window", "diary_journal"},
                                   {"tirels_window", "diary_tirels"}};

TWindow* find_window(const char* name) {
  TWindowManager* windows = TWindowManager::Instance();
  TWindow* root = windows ? windows->GetRootWindow() : nullptr;
  return root ? root->FindChildWindow(name, -1) : nullptr;
}

// The window script's coroutine shows the game's windows from the start on (the menu, then the
// game); without it the screen stays empty for good. A window description that does not load
// ends it (or keeps it from starting), as does a script stopped for running too long: like a
// missing content folder, this is said on standard error with the file and the reason, and the
// program exits with 1.
void end_for_window_failure(const str& why) {
  std::fprintf(stderr, "The game cannot show its windows: %s. The game exits.\n", why.c_str());
  std::fflush(stderr);
  DebugLog(str::Format("Game: the windows cannot go on (%s); the program exits", why));
  if (TPlatform* platform = TPlatform::Instance()) platform->Quit(1);
}

int lua_quit_confirmation(lua_State*) {
  quit_confirmation();
  return 0;
}

int lua_keyb_flags(lua_State* L) {
  lua_pushnumber(L, keyb_flags());
  return 1;
}

// The game's window types, in registration order; a type is added here when its class exists.
void register_game_window_types() {
  TWindowManager* windows = TWindowManager::Instance();
  if (!windows) return;
  windows->RegisterWindowType("GameButton", game_button::ClassId());
  windows->RegisterWindowType("win_fx", win_base_fx::ClassId());
  windows->RegisterWindowType("win_main_menu", win_main_menu::ClassId());
  windows->RegisterWindowType("win_game", win_game::ClassId());
  windows->RegisterWindowType("win_pause", win_pause::ClassId());
  windows->RegisterWindowType("win_req_tutorial", win_req_tutorial::ClassId());
  windows->RegisterWindowType("win_journal", win_journal::ClassId());
  windows->RegisterWindowType("win_map", win_map::ClassId());
  windows->RegisterWindowType("win_tirels", win_tirels::ClassId());
  windows->RegisterWindowType("win_debug_map", win_debug_map::ClassId());
  game_log(
      "window types GameButton, win_fx, win_main_menu, win_game, win_pause, win_req_tutorial, win_journal, win_map, "
      "win_tirels, win_debug_map");
  windows->RegisterWindowType("win_instructions", win_instructions::ClassId());
  windows->RegisterWindowType("win_credits", win_credits::ClassId());
  windows->RegisterWindowType("win_more_tirel", win_more_tirel::ClassId());
  windows->RegisterWindowType("win_summary", win_summary::ClassId());
  windows->RegisterWindowType("HiscoreWindow", THiscore::ClassId());
  TServerSubmit::register_window(windows);
  game_log("window types win_instructions, win_credits, win_more_tirel, win_summary, HiscoreWindow, SubmitWindow");
}

}  // namespace

const char* const* game_mode_names(int* count) {
  if (count) *count = int(std::size(kGameModes));
  return kGameModes;
}

void apply_startup_settings() {
  TPlatform::SetSetting("gamename", kProductId);
  // The key of the enciphered preferences and scores comes from the settings file
  // ("encryptionkey"), not from the program.
  TPlatform::SetSetting("ksgamehandle", kProductId);
  for (size_t i = 0; i < std::size(kGameModes); ++i)
    TPlatform::SetSetting(str::Printf("%s%d", "ksgamemodename", int(i + 1)), kGameModes[i]);
  for (size_t i = 0; i < std::size(kMedalNames); ++i)
    TPlatform::SetSetting(str::Printf("%s%d", "ksgamemedalname", int(i + 1)), kMedalNames[i]);
  TPlatform::SetSetting("softwaretextureculling", "1");
}

bool game_init_callback(const char*) {
  game_manager_startup(game_cleanup);
  LogStartupStage("game scripts run");
  TPlatform::SetSetting("ks_context", "");
  const str title = game_text("game_name");
  TPlatform::SetSetting("windowtitle", title);
  game_log(str("window title '") + title + "'");
  auto* store = new t5_profiles();
  set_game_profiles(store);
  store->init(true);
  LogStartupStage("players' store opened");
  // The first screen is the main menu (misc/not_begin.lua opens it): its pictures decode on
  // worker threads while the display is made, and the menu's loads take them from there.
  const std::unique_ptr<QM50::TImagePrefetch> menu_pictures = main_menu_storm::prefetch_pictures("windows/menu/menu.lua");
  // The display opens in the player's mode at once: opened as a window and switched to full
  // screen by the options below, the device would be built twice at every start.
  profile_options first_mode;
  store->load_options(first_mode);
  if (TPlatform* platform = TPlatform::Instance()) platform->SetDisplayMode(1024, 768, first_mode.fullscreen, false, 0);

  auto* scores = new t5_score_system();
  set_game_scores(scores);
  int modes = 0;
  const char* const* names = game_mode_names(&modes);
  scores->init(std::vector<str>(names, names + modes));

  auto* g = new guide();
  set_game_guide(g);
  g->register_lua();

  store->load_options(*game_options());
  store->apply_options(*game_options());
  // The guide's page reads the player's volumes from this file; it is written at every start so
  // the page finds it before Options or Players were ever closed.
  if (store->write_flash_volume_file(*game_options())) game_log("guide volume file written");

  game_start_sounds_and_timers(TPlatform::GetSetting("version", ""));
  game_run_script("settings.lua");

  auto* diary = new diary_progress();
  set_game_diary(diary);
  diary->init();

  set_game_win_effects(new tirel3_win_effects());
  register_diary_manager();
  register_game_window_types();

  if (lua_State* L = game_lua_state()) {
    lua_register(L, "quit_confirmation", lua_quit_confirmation);
    lua_register(L, "keyb_flags", lua_keyb_flags);
  }

  store->select_user(store->get_current_user());
  // On the first start there is no player yet: the menu makes the first one and says so.
  if (store->get_current_user() < 0)
    game_log("no player chosen yet");
  else
    game_log(str::Format("current player %d, \"%s\"", store->get_current_user(), store->get_user_name()));

  auto* cursor = new tirel_cursor();
  set_game_cursor(cursor);
  cursor->load_config();
  if (TWindowManager* windows = TWindowManager::Instance()) windows->SetOverlayDraw(draw_game_pointer);
  LogStartupStage("scores, guide, options, sounds, diary, player and pointer set up");
  game_log(str::Format("pointers: %d", cursor->pointer_count()));

  compute_screen_fractions();
  if (music_manager* music = game_music()) music->register_lua();
  TPlatform::SetSetting("flashmajorversion", "8");
  // No movie host can play the probe movie here, so the start goes the way of a failed probe.
  const bool flash = false;
  const char* start = flash ? "misc/begin.lua" : "misc/not_begin.lua";
  if (!game_run_script(start)) end_for_window_failure(str::Format("%s did not run (the log says why)", start));
  LogStartupStage("menu made");
  return true;
}

bool game_event_callback(const TInputEvent& event) {
  // The game's pointer follows the mouse over every window, not only over those that pass its
  // moves on: a pointer the game draws appears where the mouse is, not where it last crossed
  // one of the game's own windows.
  if (event.type == TInputEvent::kMouseMove || event.type == TInputEvent::kLeftDown ||
      event.type == TInputEvent::kLeftUp)
    mouse_state::instance().move(float(event.x), float(event.y));
  switch (event.type) {
    case TInputEvent::kCloseRequest:
      quit_confirmation();
      break;
    case TInputEvent::kActivate: {
      TWindow* target = find_window("game_window");
      if (!target) target = find_window("menu_window");
      if (target) target->SendMessage(new TMessage(1000, event.param ? "activate" : "deactivate", nullptr));
      break;
    }
    case TInputEvent::kFullscreen:
      if (TPlatform* platform = TPlatform::Instance()) game_options()->fullscreen = platform->IsFullscreen();
      if (profiles* store = game_profiles()) store->save_options(*game_options());
      break;
    case TInputEvent::kKeyDown:
      game_key_input().key_down(uint32_t(event.param), int32_t(event.modifiers) & 7);
      break;
    case TInputEvent::kKeyUp:
      game_key_input().key_up(uint32_t(event.param));
      break;
    default:
      break;
  }
  if (TWindowManager* windows = TWindowManager::Instance()) windows->HandleEvent(event);
  return true;
}

void draw_game_pointer() {
  tirel_cursor* cursor = game_cursor();
  TRenderer* renderer = TRenderer::Instance();
  if (!cursor || !renderer) return;
  T2dScope scope;
  scope.active = renderer->Begin2d();
  if (!scope.active) return;
  // The scene's own pointer only where nothing lies over the game window.
  const win_game* game = cast_window<win_game>(find_window("game_window"));
  cursor->draw_over_windows(game && !game->covered());
}

void game_draw_callback() {
  if (TWindowManager* windows = TWindowManager::Instance()) windows->Draw();
}

bool game_update_callback(float seconds) {
  // The display switch the options asked for, between the last frame and this one.
  apply_queued_display_switch();
  if (TWindowManager* windows = TWindowManager::Instance()) windows->Update(seconds);
  open_pause_after_splash();
  update_unseen_game();
  if (TScript* script = game_script()) {
    const str failure = script->TakeChildFailure();
    if (failure.NotEmpty()) end_for_window_failure(failure);
  }
  if (is_flash_playing()) return true;
  if (guide* g = game_guide()) g->update();
  return false;
}

void game_shutdown_callback() {
  if (GetSettingBool("prerelease")) {
    TStringTable* table = TPlatform::Instance() ? TPlatform::Instance()->GetStringTable() : nullptr;
    const str url = table ? table->GetString("exit_survey_url") : str();
    if (!url.IsEmpty() && url != str("#####")) TPlatform::Instance()->OpenUrl(url);
  }
  if (TWindowManager* windows = TWindowManager::Instance()) windows->DestroyAllWindows();
  game_log("shut-down: windows closed");
  delete_game_diary();
  // Its pages are kept by the players' store: saved only if no commit of it was refused.
  const profiles* store = game_profiles();
  game_log(store && store->refused_a_save() ? "shut-down: diary closed" : "shut-down: diary closed (its pages stay saved)");
  release_game_globals();
}

void quit_confirmation() {
  if (TPlatform* platform = TPlatform::Instance()) platform->ShowCursor(false);
  TWindowManager* windows = TWindowManager::Instance();
  for (const quit_row& row : kQuitTable) {
    if (windows && find_window(row.window)) windows->DoPopModal(row.layer);
  }
  // Every way out of the program comes here: a running game says whether it ends now or once
  // its saves have ended (win_game::on_close_request).
  win_game* game = cast_window<win_game>(find_window("game_window"));
  if (game && !game->on_close_request()) return;
  if (TPlatform* platform = TPlatform::Instance()) platform->Quit(0);
}

void game_cleanup() {
  delete game_win_effects();
  set_game_win_effects(nullptr);
  delete game_scores();
  set_game_scores(nullptr);
  delete game_guide();
  set_game_guide(nullptr);
  game_log("clean-up");
  end_session();
}

namespace {

// The content is read from the folder "assets" of the working folder. A program started by its
// path from elsewhere looks beside itself; with the content in neither place it says where it
// looked and exits, as it does without a display (it would only show a black screen).
bool enter_content_folder() {
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::is_directory("assets", error)) return true;
  const fs::path working = fs::current_path(error);
  const fs::path program = fs::read_symlink("/proc/self/exe", error).parent_path();
  if (!program.empty() && fs::is_directory(program / "assets", error) && chdir(program.c_str()) == 0) return true;
  std::fprintf(stderr,
               "The game's content was not found: there is no folder \"assets\" in the working folder %s%s%s. "
               "Start the game from the folder that holds its \"assets\" folder. The game exits.\n",
               working.empty() ? "(unknown)" : working.c_str(), program.empty() ? "" : " nor beside the program in ",
               program.c_str());
  std::fflush(stderr);
  return false;
}

}  // namespace

int game_main(int argc, char** argv) {
  // The program and its libraries loaded: the log has this line once it opens.
  LogStartupStage("program loaded");
  if (!enter_content_folder()) return 1;
  TPlatform::LoadSettingsFile();
  apply_startup_settings();
  std::string command_line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) command_line += ' ';
    command_line += argv[i];
  }
  return RunApplication(nullptr, nullptr, command_line.c_str(), 1, game_init_callback, game_event_callback,
                        game_draw_callback, [](float seconds) { game_update_callback(seconds); },
                        game_shutdown_callback, false);
}
