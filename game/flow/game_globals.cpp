/*
 * Keeps the game's shared services in one record and hands them out through plain functions.
 * game_manager_startup collects the engine's services, then prepares the search folders and the
 * Lua functions before it runs the first scripts. game_start_sounds_and_timers and end_session
 * bracket a session, and release_game_globals takes down what is left. A getter returns null until
 * start-up or its setter has filled the pointer, so callers have to allow for that.
 */
#include "flow/game_globals.h"

#include <lua.hpp>

#include "core/app/gamestate.h"
#include "core/app/platform.h"
#include "core/base/debuglog.h"
#include "core/file/settings.h"
#include "core/render/renderer.h"
#include "core/script/script.h"
#include "core/sound/soundmanager.h"
#include "core/window/moviewindow.h"
#include "core/window/windowmanager.h"
#include "flow/game_script.h"
#include "flow/game_sound.h"
#include "flow/guide.h"
#include "flow/lua_file_api.h"
#include "flow/music_manager.h"
#include "flow/path_helper.h"
#include "flow/script_math.h"
#include "persist/game_utils.h"
#include "persist/metrics.h"
#include "persist/profiles.h"
#include "persist/score_system.h"
#include "ui/button_animated.h"
#include "ui/cursor_manager.h"
#include "ui/debug_output.h"
#include "ui/diary_progress.h"
#include "ui/game_text.h"
#include "ui/key_input.h"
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

using namespace QM50;

namespace {

// Ownership differs by field. The engine services are borrowed and not deleted here. Music and the
// two button sounds are created and deleted here. The profile store, cursor and diary arrive
// through setters but are deleted here, so they must come from new. Scores, guide and window
// effects are only remembered.
struct game_world {
  TWindowManager* mWindows = nullptr;
  TPlatform* mPlatform = nullptr;
  TScript* mScript = nullptr;
  TRenderer* mRenderer = nullptr;
  TSoundManager* mSound = nullptr;
  bool mCheatMode = false;
  bool mHard = false;
  game_cleanup_function mCleanup = nullptr;
  profiles* mProfiles = nullptr;
  score_system* mScores = nullptr;
  guide* mGuide = nullptr;
  diary_progress* mDiary = nullptr;
  win_fx_dispenser* mWinEffects = nullptr;
  tirel_cursor* mCursor = nullptr;
  music_manager* mMusic = nullptr;
  game_sound* mClickSound = nullptr;
  game_sound* mHoverSound = nullptr;
  profile_options mOptions;
  key_input mKeys;
  uint32_t mScreenWidth = 0;
  uint32_t mScreenHeight = 0;
  float mHalfWidth = 0.0f;
  float mHalfHeight = 0.0f;
  float mQuarterWidth = 0.0f;
  float mQuarterHeight = 0.0f;
  int mLiveGameWindows = 0;
};

// The options and the key input are part of this record, so the addresses handed out for them stay
// the same through every start-up and session.
game_world gWorld;

// The preferences database must not commit half a save when the program ends on a fatal error.
void abandon_profiles_on_fatal_exit() {
  // Looks the store up at the moment of the exit, so it reaches the current one, or does nothing
  // when there is none.
  if (gWorld.mProfiles) gWorld.mProfiles->abandon();
}

}  // namespace

TWindowManager* game_windows() { return gWorld.mWindows; }
TPlatform* game_platform() { return gWorld.mPlatform; }
TScript* game_script_host() { return gWorld.mScript; }
lua_State* game_lua_state() { return gWorld.mScript ? gWorld.mScript->GetState() : nullptr; }

// The function finds self as its first upvalue. Lua only keeps the bare address, so self must
// outlive the global: before deleting it, call this again with a null function, which sets the
// global to nil. Without a Lua state nothing happens.
void set_bound_global(const char* name, lua_CFunction fn, void* self) {
  lua_State* L = game_lua_state();
  if (!L) return;
  if (fn) {
    lua_pushlightuserdata(L, self);
    lua_pushcclosure(L, fn, 1);
  } else {
    lua_pushnil(L);
  }
  lua_setglobal(L, name);
}
TRenderer* game_renderer() { return gWorld.mRenderer; }
TSoundManager* game_sound_manager() { return gWorld.mSound; }

bool is_cheat_mode() { return gWorld.mCheatMode; }
bool is_hard() { return gWorld.mHard; }
void set_hard(bool hard) { gWorld.mHard = hard; }
bool is_flash_playing() { return false; }
key_input& game_key_input() { return gWorld.mKeys; }
int keyb_flags() { return int(gWorld.mKeys.modifiers()); }

profiles* game_profiles() { return gWorld.mProfiles; }
score_system* game_scores() { return gWorld.mScores; }
guide* game_guide() { return gWorld.mGuide; }
diary_progress* game_diary() { return gWorld.mDiary; }
win_fx_dispenser* game_win_effects() { return gWorld.mWinEffects; }
tirel_cursor* game_cursor() { return gWorld.mCursor; }
music_manager* game_music() { return gWorld.mMusic; }
game_sound* game_click_sound() { return gWorld.mClickSound; }
game_sound* game_hover_sound() { return gWorld.mHoverSound; }
profile_options* game_options() { return &gWorld.mOptions; }

// Replaces the pointer without deleting an earlier store. A null store leaves the hook installed;
// it then finds nothing to abandon.
void set_game_profiles(profiles* store) {
  gWorld.mProfiles = store;
  if (store) set_fatal_exit_hook(abandon_profiles_on_fatal_exit);
}
void set_game_scores(score_system* scores) { gWorld.mScores = scores; }
void set_game_guide(guide* g) { gWorld.mGuide = g; }
void set_game_diary(diary_progress* diary) { gWorld.mDiary = diary; }
void set_game_win_effects(win_fx_dispenser* dispenser) { gWorld.mWinEffects = dispenser; }
void set_game_cursor(tirel_cursor* cursor) { gWorld.mCursor = cursor; }

// Clearing the pointer makes game_diary return null from here on and a second call do nothing.
void delete_game_diary() {
  delete gWorld.mDiary;
  gWorld.mDiary = nullptr;
}

uint32_t screen_width() { return gWorld.mScreenWidth; }
uint32_t screen_height() { return gWorld.mScreenHeight; }
float half_screen_width() { return gWorld.mHalfWidth; }
float half_screen_height() { return gWorld.mHalfHeight; }
float quarter_screen_width() { return gWorld.mQuarterWidth; }
float quarter_screen_height() { return gWorld.mQuarterHeight; }

// Handed out by reference: the callers count up and down themselves, and start-up sets it back to
// 0.
int& live_game_window_count() { return gWorld.mLiveGameWindows; }

void game_log(const str& text) { DebugLog(str("Game: ") + text); }

// Logs before running, so a script that stops the program is still named in the log. False also
// when there is no script host.
bool game_run_script(const str& name) {
  game_log(str("running ") + name);
  return gWorld.mScript && gWorld.mScript->DoFile(name);
}

// Ties each name to a window class in the window manager. Without a manager nothing is registered,
// yet the names are still logged.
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
      {"button_animated", button_animated::ClassId()}, {"win_video", TVideoWindow::ClassId()},
      {"TextEdit", text_edit::ClassId()},
  };
  str names;
  for (const entry& e : types) {
    if (gWorld.mWindows) gWorld.mWindows->RegisterWindowType(e.name, e.id);
    names += names.IsEmpty() ? str(e.name) : str(", ") + e.name;
  }
  game_log(str("window types ") + names);
}

// The order matters: the engine services come first because the later steps go through them, and
// the scripts come last because they may use everything set up before.
void game_manager_startup(game_cleanup_function cleanup) {
  gWorld.mWindows = TWindowManager::Instance();
  gWorld.mPlatform = TPlatform::Instance();
  // Null when there is no window manager or its script is of another type; the Lua steps below are
  // then skipped.
  gWorld.mScript = gWorld.mWindows ? dynamic_cast<TScript*>(gWorld.mWindows->GetScript()) : nullptr;
  // The game's own Lua (scenes, saves, the board's data files) runs in the window script too.
  set_game_script(gWorld.mScript);
  gWorld.mRenderer = TRenderer::Instance();
  gWorld.mSound = TSoundManager::Instance();

  gWorld.mWinEffects = nullptr;
  gWorld.mLiveGameWindows = 0;
  // Slot 1 of the search folders is the root: complete names resolve as they are.
  get_path_helper() = path_helper();
  // Works on the fresh helper assigned above, so search folders from an earlier start-up are gone.
  get_path_helper().init();
  // TODO(options flags): register the Lua flags of the options record with the profiles.

  const bool cheat = GetSettingBool("cheatmode");
  const bool mycheats = GetSettingBool("mycheats");
  // Either setting is enough. The flag decides on the debug scripts below and later on the debug
  // output, in compute_screen_fractions and release_game_globals.
  gWorld.mCheatMode = cheat || mycheats;
  gWorld.mCleanup = cleanup;
  game_log(str::Format("start-up, cheat mode %s", gWorld.mCheatMode ? "on" : "off"));

  if (gWorld.mRenderer) gWorld.mRenderer->SetOption("texture_rectangle", "1");
  register_generic_window_types();

  cache_text_table();
  // Comes before the first script runs, so that scripts can call these functions already while
  // they load.
  if (lua_State* L = game_lua_state()) {
    register_math_functions(L);
    register_file_functions(L);
  }
  seed_game_random();
  game_log("script functions registered, random generator seeded");

  // The results are not looked at: a script that fails does not keep the next ones from running.
  game_run_script("misc/effects/general_effects.lua");
  game_run_script("scenes/common/interpuzzle.lua");
  game_run_script("misc/random_norep.lua");
  if (gWorld.mCheatMode) {
    game_run_script("misc/random_norep_debug.lua");
    game_run_script("debug.lua");
  }
}

// Overwrites the music and sound pointers without deleting old ones, so end_session has to come
// between two calls.
void game_start_sounds_and_timers(const str& version) {
  gWorld.mMusic = new music_manager();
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

// Without a platform the size stays 0 by 0. Start-up has to run first, as it sets both the
// platform and the cheat flag.
void compute_screen_fractions() {
  int32_t w = 0, h = 0;
  bool fullscreen = false, letterbox = false;
  int32_t antialias = 0;
  if (gWorld.mPlatform) gWorld.mPlatform->GetDisplayMode(&w, &h, &fullscreen, &letterbox, &antialias);
  // Negative sizes become 0 before the conversion; as an unsigned value -1 would be 4294967295.
  set_screen_size(uint32_t(w < 0 ? 0 : w), uint32_t(h < 0 ? 0 : h));
  if (gWorld.mCheatMode) debug_output_init();
}

// The fractions are kept as floats and not rounded: a width of 1365 gives a half of 682.5 and a
// quarter of 341.25. Setting the size only here keeps all six values in step.
void set_screen_size(uint32_t width, uint32_t height) {
  gWorld.mScreenWidth = width;
  gWorld.mScreenHeight = height;
  gWorld.mHalfWidth = float(width) / 2.0f;
  gWorld.mHalfHeight = float(height) / 2.0f;
  gWorld.mQuarterWidth = float(width) / 4.0f;
  gWorld.mQuarterHeight = float(height) / 4.0f;
}

// Undoes game_start_sounds_and_timers. Each pointer is cleared after its delete, so the getters
// return null between sessions.
void end_session() {
  delete gWorld.mMusic;
  gWorld.mMusic = nullptr;
  delete gWorld.mClickSound;
  gWorld.mClickSound = nullptr;
  delete gWorld.mHoverSound;
  gWorld.mHoverSound = nullptr;
  if (TGameState* bus = TGameState::Instance()) bus->SetStateInt("SessionTime", 0);
  metrics_session_end();
  game_log("session ended");
}

// The cleanup function runs while the profile store and the cursor still exist, so it can use
// both; only then are they deleted.
void release_game_globals() {
  if (gWorld.mCheatMode) debug_output_shutdown();
  if (gWorld.mCleanup) gWorld.mCleanup();
  // Taken out before the store goes, so a fatal exit during the delete does not call into a store
  // that is half destroyed.
  clear_fatal_exit_hook(abandon_profiles_on_fatal_exit);
  delete gWorld.mProfiles;
  gWorld.mProfiles = nullptr;
  game_log("profile store deleted");
  delete gWorld.mCursor;
  gWorld.mCursor = nullptr;
  game_log("pointer manager deleted");
  // What scripts left open: files are closed, text sinks dropped without setting a variable.
  free_file_handles();
  // Cleared only while it is still the host from start-up; one set by other code since then stays.
  if (game_script() == gWorld.mScript) set_game_script(nullptr);
}
