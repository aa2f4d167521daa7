/*
 * Gives scripts sounds by integer id, the board's cue sounds and access to the music programme.
 * Loading puts a sound into an id table owned by the API object, and the later calls look it up
 * there, so an unknown id is harmless. Registration also reads the cue song number from Lua once,
 * for cue_cue to use. The board, cues, music manager and music map are borrowed pointers, tested
 * before use.
 */
#include "board/script_api_sound.h"

#include <lua.hpp>

#include <cmath>

#include "base/debug_output.h"
#include "base/game_script.h"
#include "core/script/luatable.h"
#include "core/script/scriptbinding.h"
#include "core/sound/soundmanager.h"
#include "messages/message_manager.h"
#include "objects/object_board.h"
#include "sound/music_manager.h"
#include "sound/music_map.h"

using QM50::str;
using QM50::TLuaTable;

namespace {

// What a global becomes once its script_api_sound is gone.
int do_nothing(lua_State*) { return 0; }

constexpr const char* kCategory = "sfx";

}  // namespace

// The second argument is the loop flag, as in sfx_load, so the cues play once. They share group 0
// with script sounds, and sfx_pause_all therefore affects them too.
void board_cue_sounds::load() {
  sting.load("sounds/general/sting.ogg", false, 0);
  mini_bad.load("sounds/general/mini_bad.ogg", false, 0);
  mini_good.load("sounds/general/mini_good.ogg", false, 0);
  elvane.load("sounds/general/elvane.ogg", false, 0);
}

script_api_sound::script_api_sound(object_board* board, board_cue_sounds* cues, music_manager* music, music_map* map)
    : mBoard(board), mCues(cues), mMusic(music), mMusicMap(map) {}

// The body runs before the members are destroyed, so the globals are already harmless when the
// sound table goes.
script_api_sound::~script_api_sound() {
  lua_State* L = game_lua_state();
  if (!L) return;
  for (const char* name : mRegistered) {
    lua_pushcfunction(L, &do_nothing);
    lua_setfield(L, LUA_GLOBALSINDEX, name);
  }
}

void script_api_sound::register_functions() {
  lua_State* L = game_lua_state();
  if (!L) return;
  auto reg = [&](const char* name, auto method) {
    QM50::LuaSetOwnedMethod(L, name, this, method, GetLuaAlive());
    mRegistered.push_back(name);
  };
  reg("cue_cue", &script_api_sound::cue_cue);
  reg("cue_sting", &script_api_sound::cue_sting);
  reg("cue_good", &script_api_sound::cue_good);
  reg("cue_bad", &script_api_sound::cue_bad);
  reg("cue_elvane", &script_api_sound::cue_elvane);
  reg("music_level_prog", &script_api_sound::music_level_prog);
  reg("context_start", &script_api_sound::context_start);
  reg("sfx_load", &script_api_sound::sfx_load);
  reg("sfx_play", &script_api_sound::sfx_play);
  reg("sfx_stop", &script_api_sound::sfx_stop);
  reg("sfx_pause", &script_api_sound::sfx_pause);
  reg("sfx_last_played_time", &script_api_sound::sfx_last_played_time);
  reg("sfx_pause_all", &script_api_sound::sfx_pause_all);
  // Read only here, so g_music must be filled before registration for cue_cue to get its song.
  read_cue_song_index(L);
}

void script_api_sound::read_cue_song_index(lua_State* L) {
  // Raw reads only: a g_music or cue that is not a table reads as absent instead of raising an
  // error outside any protected call.
  mCueSongIndex = 0;
  // Each early return below leaves one to three values on the stack; the guard removes them.
  QM50::TLuaStackGuard guard(L);
  lua_getfield(L, LUA_GLOBALSINDEX, "g_music");
  if (!lua_istable(L, -1)) return;
  lua_pushstring(L, "cue");
  lua_rawget(L, -2);
  if (!lua_istable(L, -1)) return;
  lua_pushstring(L, "idx");
  lua_rawget(L, -2);
  // Tests the exact type because lua_isnumber would also accept a string such as "3".
  if (lua_type(L, -1) != LUA_TNUMBER) return;
  const double idx = lua_tonumber(L, -1);
  // Converting a double outside the int32_t range is undefined, so NaN, infinities and large
  // values leave the index at 0. The bounds allow for truncation towards zero: 2.9 gives 2, and
  // -2147483648.5 still gives -2147483648.
  if (std::isfinite(idx) && idx > -2147483649.0 && idx < 2147483648.0) mCueSongIndex = static_cast<int32_t>(idx);
}

int script_api_sound::sfx_load(str name, bool loop) {
  // The table takes ownership first and the sound is loaded through the pointer it returns, so the
  // script gets an id whatever the load does.
  const int32_t id = mSounds.add(std::make_unique<game_sound>());
  game_sound* sound = mSounds.find(id);
  sound->load(name, loop, 0);
  // Looped sounds are saved and restored with the scene they were loaded in.
  if (loop && mBoard) mBoard->list_sound(mBoard->current_scene(), sound);
  lua_context_debug(kCategory, str::Printf("Loaded %s with id %i from", name.c_str(), id));
  return id;
}

void script_api_sound::sfx_play(int id) {
  // Logged before the lookup, so an attempt with a bad id leaves both this line and the error
  // line.
  lua_context_debug(kCategory, str::Printf("About to play sound id %i from", id));
  if (game_sound* sound = mSounds.find(id))
    sound->play();
  else
    lua_context_debug(kCategory, str::Printf("ERROR: Id %i doesn't exist. Called from", id));
}

void script_api_sound::sfx_stop(int id) {
  lua_context_debug(kCategory, str::Printf("About to stop sound id %i from", id));
  if (game_sound* sound = mSounds.find(id))
    sound->stop();
  else
    lua_context_debug(kCategory, str::Printf("ERROR: Id %i doesn't exist", id));
}

void script_api_sound::sfx_pause(int id, bool pause) {
  // Unlike play and stop, an unknown id is ignored without a log line.
  if (game_sound* sound = mSounds.find(id)) sound->pause(pause);
}

float script_api_sound::sfx_last_played_time(int id) {
  game_sound* sound = mSounds.find(id);
  // Returns the sound's last_duration, or 0 for an unknown id.
  return sound ? sound->last_duration() : 0.0f;
}

void script_api_sound::sfx_pause_all(bool pause) {
  if (QM50::TSoundManager* manager = QM50::TSoundManager::Instance()) manager->PauseGroup(pause, 0);
}

void script_api_sound::cue_sting() {
  if (mCues) mCues->sting.play();
}

void script_api_sound::cue_bad() {
  if (mCues) mCues->mini_bad.play();
}

void script_api_sound::cue_good() {
  if (mCues) mCues->mini_good.play();
}

void script_api_sound::cue_elvane() {
  if (mCues) mCues->elvane.play();
}

void script_api_sound::cue_cue() {
  // Uses the index stored at registration, which is 0 if g_music.cue.idx was not usable.
  if (mMusic) mMusic->context_global(mCueSongIndex, true);
}

void script_api_sound::context_start(int song, bool immediate) {
  if (mMusic) mMusic->context_play(song, immediate);
}

void script_api_sound::music_level_prog(TLuaTable* table) {
  lua_State* L = game_lua_state();
  if (!mMusicMap || !table || !L) return;
  // The programme table goes onto the stack of the state the music map reads (the script may
  // call from a coroutine, whose stack is another one).
  QM50::TLuaStackGuard guard(L);
  // Push works on the table's own state, which may be a coroutine. lua_xmove pops the value there
  // and pushes it on L, so the coroutine's stack is balanced and the guard clears L.
  lua_State* from = table->GetState();
  table->Push();
  if (from != L) lua_xmove(from, L, 1);
  if (!lua_istable(L, -1)) {
    debug_log("music", "music_level_prog needs a table of programmes; got %s", lua_typename(L, lua_type(L, -1)));
    return;
  }
  // Passes an absolute index, which still points at the table when more values are pushed; -1
  // would not.
  mMusicMap->load_programme(lua_gettop(L));
}
