/*
 * Extends the profile store with the game's own progress values, play time and Lua functions.
 * Selecting a player passes the name to the score system and then runs the progress hook, so
 * whatever is hooked there sees the new player. Values are set on the current player and reach the
 * database with save(), which the progress reset calls itself while add_session_time leaves it to
 * the caller.
 */
#include "persist/t5_profiles.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdint>

#include "base/game_host.h"
#include "core/app/platform.h"
#include "persist/pers_files.h"
#include "persist/score_system.h"

using namespace QM50;

namespace {

profiles* bound_store(lua_State* L) { return QM50::LuaOwnedSelfAs<profiles>(L); }

int lua_skip_tutorial(lua_State* L) {
  profiles* store = bound_store(L);
  if (!store) return 0;
  store->set_user_int("tutorial_on", 0);
  store->save();
  return 0;
}

int lua_is_voiceover_active(lua_State* L) {
  // A missing setting counts as on, and any value other than "1" as off.
  lua_pushboolean(L, TPlatform::GetSetting("voiceoveractive", "1") == "1");
  return 1;
}

int lua_is_full_screen(lua_State* L) {
  TPlatform* platform = TPlatform::Instance();
  lua_pushboolean(L, platform && platform->IsFullscreen());
  return 1;
}

progress_hook gProgressHook = nullptr;

void run_progress_hook() {
  if (gProgressHook) gProgressHook();
}

}  // namespace

void set_progress_hook(progress_hook hook) { gProgressHook = hook; }

bool t5_profiles::init(bool writable) {
  // The Lua functions and save-set hooks are installed even when the base init fails; its result
  // is only passed on.
  const bool ok = profiles::init(writable);
  register_lua("skip_tutorial", lua_skip_tutorial);
  register_lua("is_voiceover_active", lua_is_voiceover_active);
  register_lua("is_full_screen", lua_is_full_screen);
  set_delete_user_hook(pers_delete_save_set);
  set_rename_user_hook(pers_rename_save_set);
  return ok;
}

bool t5_profiles::select_user(int index) {
  // A refused index leaves the high-score player alone and does not run the progress hook.
  if (!profiles::select_user(index)) return false;
  if (score_system* scores = game_scores()) scores->set_hiscore_user(get_user_name());
  run_progress_hook();
  return true;
}

void t5_profiles::add_user(const str& name) {
  // The base call must come first: it selects the new player, so the values below land on that
  // player and not on the previous one. The reset at the end commits them all together.
  profiles::add_user(name);
  set_user_int("finished", 0);
  set_user_int("tutorial_on", 1);
  reset_user_progress();
}

void t5_profiles::delete_user(int index) { profiles::delete_user(index); }

// Leaves "finished" and "tutorial_on" as they are; add_user sets those itself. The hook runs last,
// once the new values are in place.
void t5_profiles::reset_user_progress() {
  set_user_int("time_played", 0);
  set_user_int("diary_active", 0);
  for (const char* key : {"chapters", "current_chapter", "areas", "current_area", "annotations", "addons"})
    set_user_str(key, str());
  set_user_int("tirel_pieces", 0);
  set_user_int("puzzle_skips", 0);
  set_user_int("help_tips", 0);
  set_user_int("difficulty_chosen", 0);
  set_user_str("ks_context", str());
  save();
  run_progress_hook();
}

int t5_profiles::get_time_played() const {
  const score_system* scores = game_scores();
  const uint32_t ms = scores && scores->game_clock() ? uint32_t(scores->game_clock()->GetTime()) : 0u;
  // Part seconds are dropped and the sum is made in 64 bits: 120 stored seconds and 4500 ms on the
  // clock give 124.
  const int64_t total = int64_t(get_user_int("time_played", 0)) + int64_t(ms / 1000u);
  return total > INT32_MAX ? INT32_MAX : int(total);
}

// Neither resets the clock nor commits. The caller has to do both, as a second call on the same
// running clock would add the same seconds again.
void t5_profiles::add_session_time() {
  score_system* scores = game_scores();
  if (!scores || get_current_user() < 0) return;
  const int32_t seconds = scores->game_clock()->GetTime() / 1000;
  if (seconds <= 0) return;
  // The stored total comes from storage: a damaged one starts again instead of overflowing.
  int64_t played = get_user_int("time_played", 0);
  if (played < 0) {
    game_log(str::Format("profiles: the stored time played %d is out of range; it starts again", int(played)));
    played = 0;
  }
  set_user_int("time_played", int(std::min<int64_t>(played + seconds, INT32_MAX)));
}
