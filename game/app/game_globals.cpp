/*
 * Keeps the game-wide objects in one file-local record and runs the start and end of their lives.
 * Start-up takes the script from the window manager, settles cheat mode, registers window types
 * and script functions, then runs the common scripts. A session adds music, button sounds and
 * metrics on top, and ending it removes them again. The final release runs the cleanup callback
 * stored at start-up, then saves and closes the player store and drops the pointer and script.
 * Cheat mode has to be settled first, because the screen set-up and the release both branch on it.
 */
#include "app/game_globals.h"

#include <lua.hpp>

#include "app/guide.h"
#include "base/debug_output.h"
#include "base/game_flags.h"
#include "base/game_host.h"
#include "base/game_script.h"
#include "base/game_text.h"
#include "base/game_utils.h"
#include "base/path_helper.h"
#include "base/script_math.h"
#include "board/cursor_manager.h"
#include "board/lua_file_api.h"
#include "core/app/gamestate.h"
#include "core/app/platform.h"
#include "core/base/debuglog.h"
#include "core/file/settings.h"
#include "core/render/renderer.h"
#include "core/script/script.h"
#include "core/sound/soundmanager.h"
#include "core/window/videowindow.h"
#include "core/window/windowmanager.h"
#include "persist/diary_progress.h"
#include "persist/metrics.h"
#include "persist/profiles.h"
#include "persist/score_system.h"
#include "persist/t5_profiles.h"
#include "base/game_sound.h"
#include "sound/music_manager.h"
#include "ui/button_animated.h"
#include "ui/dev_tools.h"
#include "ui/highlight_manager.h"
#include "ui/text_edit.h"
#include "ui/win_combobox.h"
#include "ui/win_fx_dispenser.h"
#include "ui/win_listbox.h"
#include "ui/win_options.h"
#include "ui/win_req_edit.h"
#include "ui/win_requester.h"
#include "ui/win_resizable.h"
#include "ui/win_slide.h"
#include "ui/win_users.h"
#include "ui/win_video.h"

using namespace QM50;

namespace {

struct game_world {
  game_cleanup_function mCleanup = nullptr;
  guide* mGuide = nullptr;
  diary_progress* mDiary = nullptr;
  game_sound* mClickSound = nullptr;
  game_sound* mHoverSound = nullptr;
  // Handed out by reference, so code elsewhere changes it in place; start-up resets it to zero.
  int mLiveGameWindows = 0;
};

game_world gWorld;

// The profile store's player changes reload the diary.
void reload_game_diary() {
  // The hook stays installed after delete_game_diary, so a player change can arrive when there is
  // no diary to reload.
  if (gWorld.mDiary) gWorld.mDiary->reload_user_data();
}

}  // namespace

guide* game_guide() { return gWorld.mGuide; }
diary_progress* game_diary() { return gWorld.mDiary; }
game_sound* game_click_sound() { return gWorld.mClickSound; }
game_sound* game_hover_sound() { return gWorld.mHoverSound; }

void set_game_guide(guide* g) { gWorld.mGuide = g; }
// The old pointer is overwritten, not deleted, so an existing diary must go through
// delete_game_diary first.
void set_game_diary(diary_progress* diary) {
  gWorld.mDiary = diary;
  set_progress_hook(reload_game_diary);
}

void delete_game_diary() {
  delete gWorld.mDiary;
  gWorld.mDiary = nullptr;
}

int& live_game_window_count() { return gWorld.mLiveGameWindows; }

void register_generic_window_types() {
  struct entry {
    const char* name;
    TWindowClassId id;
  };
  const entry types[] = {
      {"win_resizable", win_resizable::ClassId()}, {"win_options", win_options::ClassId()},
      {"win_users", win_users::ClassId()},         {"win_listbox", win_listbox::ClassId()},
      {"win_combobox", win_combobox::ClassId()},   {"win_requester", win_requester::ClassId()},
      {"win_req_edit", win_req_edit::ClassId()},   {"win_slide", win_slide::ClassId()},
      {"button_animated", button_animated::ClassId()}, {"win_video", win_video::ClassId()},
      {"TextEdit", text_edit::ClassId()},
  };
  TWindowManager* windows = TWindowManager::Instance();
  str names;
  for (const entry& e : types) {
    // Without a window manager nothing is registered, yet the names are still collected and
    // logged.
    if (windows) windows->RegisterWindowType(e.name, e.id);
    // The separator goes before every name but the first, giving "win_resizable, win_options,
    // ...".
    names += names.IsEmpty() ? str(e.name) : str(", ") + e.name;
  }
  game_log(str("window types ") + names);
}

void game_manager_startup(game_cleanup_function cleanup) {
  // The game's own Lua (scenes, saves, the board's data files, the windows' functions) runs in
  // the window script.
  TWindowManager* windows = TWindowManager::Instance();
  // Null results both without a window manager and when its script is not a TScript.
  set_game_script(windows ? dynamic_cast<TScript*>(windows->GetScript()) : nullptr);

  set_game_win_effects(nullptr);
  gWorld.mLiveGameWindows = 0;
  // Slot 1 of the search folders is the root: complete names resolve as they are.
  get_path_helper() = path_helper();
  // The fresh object assigned above discards folders from an earlier start-up before init fills it
  // again.
  get_path_helper().init();
  profiles_lua_register_flags(game_lua_state());

  const bool cheat = GetSettingBool("cheatmode");
  const bool mycheats = GetSettingBool("mycheats");
  // Either setting is enough: cheatmode off with mycheats on still gives cheat mode.
  set_cheat_mode(cheat || mycheats);
  gWorld.mCleanup = cleanup;
  game_log(str::Format("start-up, cheat mode %s", is_cheat_mode() ? "on" : "off"));

  if (TRenderer* renderer = TRenderer::Instance()) renderer->SetOption("texture_rectangle", "1");
  register_generic_window_types();
  register_highlight_manager();

  cache_text_table();
  // Functions are registered and the generator seeded before any script below runs, so a script's
  // top-level code can rely on both.
  if (lua_State* L = game_lua_state()) {
    register_math_functions(L);
    register_file_functions(L);
  }
  seed_game_random();
  game_log("script functions registered, random generator seeded");

  game_run_script("misc/effects/general_effects.lua");
  game_run_script("scenes/common/interpuzzle.lua");
  game_run_script("misc/random_norep.lua");
  if (is_cheat_mode()) {
    game_run_script("misc/random_norep_debug.lua");
    game_run_script("debug.lua");
  }
}

// Pair each call with end_session: the pointers are overwritten here without deleting what they
// held.
void game_start_sounds_and_timers(const str& version) {
  set_game_music(new music_manager());
  gWorld.mClickSound = new game_sound();
  gWorld.mClickSound->load("sounds/general/button_click.ogg", false, 0);
  gWorld.mHoverSound = new game_sound();
  gWorld.mHoverSound->load("sounds/general/button_hover.ogg", false, 0);
  game_log(str::Format("button sounds: click %d, hover %d", int(gWorld.mClickSound->variant_count()),
                       int(gWorld.mHoverSound->variant_count())));
  metrics_session_start(version);
  if (TGameState* bus = TGameState::Instance()) {
    bus->SetStateInt("SessionTime", 1);
    bus->SetStateInt("GameTime", 1);
  }
}

void compute_screen_fractions() {
  int32_t w = 0, h = 0;
  bool fullscreen = false, letterbox = false;
  int32_t antialias = 0;
  if (TPlatform* platform = TPlatform::Instance())
    platform->GetDisplayMode(&w, &h, &fullscreen, &letterbox, &antialias);
  // Sizes stay 0 without a platform. Negative values are clamped before the cast, since -1 would
  // otherwise become 4294967295.
  set_screen_size(uint32_t(w < 0 ? 0 : w), uint32_t(h < 0 ? 0 : h));
  if (is_cheat_mode()) {
    debug_output_init();
#ifdef KS_DEVELOPER_BUILD
    // The console and the debug menus exist in developer builds only, never in a release.
    dev_tools_init();
#endif
  }
}

// Pointers are nulled after deletion, so a second call deletes nothing twice.
void end_session() {
  delete game_music();
  set_game_music(nullptr);
  delete gWorld.mClickSound;
  gWorld.mClickSound = nullptr;
  delete gWorld.mHoverSound;
  gWorld.mHoverSound = nullptr;
  if (TGameState* bus = TGameState::Instance()) bus->SetStateInt("SessionTime", 0);
  metrics_session_end();
  game_log("session ended");
}

void release_game_globals() {
  if (is_cheat_mode()) {
#ifdef KS_DEVELOPER_BUILD
    // Shut down in the reverse of the order used in compute_screen_fractions: tools first, then
    // debug output.
    dev_tools_shutdown();
#endif
    debug_output_shutdown();
  }
  // Runs while the player store, pointer and script are still set, so the callback can still reach
  // them.
  if (gWorld.mCleanup) gWorld.mCleanup();
  // The last changes are committed before the store closes, so the line below can say whether
  // everything of this session reached the file.
  profiles* store = game_profiles();
  // No store counts as stored. A final save that succeeds still gives false if an earlier one was
  // refused. The result is taken now because the store is deleted on the next line.
  const bool stored = !store || (store->save() && !store->refused_a_save());
  delete_game_profiles();
  game_log(stored ? "shut-down: players' store closed (the players stay saved)"
                  : "shut-down: players' store closed; a save of this session was not stored (the log says which)");
  delete game_cursor();
  set_game_cursor(nullptr);
  game_log("shut-down: pointer released");
  // What scripts left open: files are closed, text sinks dropped without setting a variable.
  free_file_handles();
  // Only the reference is dropped; the script was obtained from the window manager and is not
  // deleted here.
  set_game_script(nullptr);
}
