/*
 * Keeps music programmes under integer ids and connects them to Lua. register_lua() binds the
 * script functions, reads the default fade and pause, and builds the cue programme; after that,
 * script calls and C++ callers act on the one selected programme through mCurrent. update() runs
 * each programme, selected or not, so one that was left can finish its fade. Id 0 stands for no
 * programme, and mCurrent and mGMusic are plain pointers into mContexts that removal has to clear.
 */
#include "sound/music_manager.h"

#include <lua.hpp>

#include "base/debug_output.h"
#include "base/game_host.h"
#include "sound/fx_snd_fade.h"
#include "sound/music_context.h"

using QM50::str;

namespace {

music_manager* self(lua_State* L) { return QM50::LuaOwnedSelfAs<music_manager>(L); }

// Script arguments: numbers cut toward zero, truth for flags; missing ones read as 0 or false.
int32_t int_arg(lua_State* L, int i) { return lua_isnumber(L, i) ? int32_t(lua_tonumber(L, i)) : 0; }
float float_arg(lua_State* L, int i) { return lua_isnumber(L, i) ? float(lua_tonumber(L, i)) : 0.0f; }
bool bool_arg(lua_State* L, int i) { return lua_toboolean(L, i) != 0; }

// A number field of the table at the index, or the default.
double number_field(lua_State* L, int index, const char* key, double def) {
  // The value is popped again after reading, so the stack is as deep as before and the caller's
  // indices still hold. lua_isnumber also accepts a string that reads as a number.
  lua_getfield(L, index, key);
  const double v = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : def;
  lua_pop(L, 1);
  return v;
}

str string_field(lua_State* L, int index, const char* key) {
  lua_getfield(L, index, key);
  // Only a real string counts; a number or a missing field gives an empty string, which
  // load_song_config() takes as no song.
  str v = lua_type(L, -1) == LUA_TSTRING ? str(lua_tostring(L, -1)) : str();
  lua_pop(L, 1);
  return v;
}

int lua_music_load_program_conf(lua_State* L) {
  music_manager* m = self(L);
  lua_pushnumber(L, m ? m->load_program_conf(L, 1) : 0);
  return 1;
}
int lua_music_load(lua_State* L) {
  const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : "";
  music_manager* m = self(L);
  lua_pushnumber(L, m ? m->music_load(name, float_arg(L, 2)) : 0);
  return 1;
}
int lua_music_play(lua_State* L) {
  if (music_manager* m = self(L)) m->music_play(int_arg(L, 1), bool_arg(L, 2));
  return 0;
}
int lua_music_pause(lua_State* L) {
  if (music_manager* m = self(L)) m->music_pause(bool_arg(L, 1), bool_arg(L, 2));
  return 0;
}
int lua_music_context_play(lua_State* L) {
  if (music_manager* m = self(L)) m->context_play(int_arg(L, 1), bool_arg(L, 2));
  return 0;
}
int lua_music_context_global(lua_State* L) {
  if (music_manager* m = self(L)) m->context_global(int_arg(L, 1), bool_arg(L, 2));
  return 0;
}
int lua_music_context_return(lua_State* L) {
  if (music_manager* m = self(L)) m->context_return();
  return 0;
}

}  // namespace

music_manager::music_manager() = default;

music_manager::~music_manager() {
  // Programmes may hold another programme's song as their global song: forget those first.
  for (auto& [id, c] : mContexts) c->drop_global();
  mContexts.clear();
}

void music_manager::register_lua() {
  if (lua_State* L = game_lua_state()) register_lua(L);
}

void music_manager::register_lua(lua_State* L) {
  const struct {
    const char* name;
    lua_CFunction fn;
  } functions[] = {
      {"music_load_program_conf", lua_music_load_program_conf},
      {"music_load", lua_music_load},
      {"music_play", lua_music_play},
      {"music_pause", lua_music_pause},
      {"music_context_play", lua_music_context_play},
      {"music_context_global", lua_music_context_global},
      {"music_context_return", lua_music_context_return},
  };
  for (const auto& f : functions) QM50::LuaSetOwnedGlobal(L, f.name, f.fn, this);
  // The settings are read before load_g_music(), because each cue takes the default fade and pause
  // at the moment it is loaded.
  lua_getfield(L, LUA_GLOBALSINDEX, "music_settings");
  if (lua_istable(L, -1)) {
    mDefaultFade = float(number_field(L, -1, "def_fade", 0.0));
    set_music_default_pause(float(number_field(L, -1, "def_pause", 0.0)));
  } else {
    mDefaultFade = 0.0f;
    set_music_default_pause(0.0f);
  }
  lua_pop(L, 1);
  load_g_music(L);
}

void music_manager::load_g_music(lua_State* L) {
  // The cue programme is created and selected even when there is no g_music table, so there is a
  // current programme from here on. It gets songs but no entries: its cues are meant to be fetched
  // by number, not stepped through.
  const int32_t id = create_context();
  select_context(id);
  mGMusic = context(id);
  lua_getfield(L, LUA_GLOBALSINDEX, "g_music");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  const int t = lua_gettop(L);
  lua_pushnil(L);
  // lua_next visits the cues in no fixed order, so song numbers do not follow the order in the
  // script; that is why each cue gets its own number written back. The write goes into the cue's
  // table, not the one being walked, so it does not disturb the walk.
  while (lua_next(L, t) != 0) {
    // key at -2, cue table at -1
    if (lua_istable(L, -1)) {
      lua_rawgeti(L, -1, 1);
      const str file = lua_type(L, -1) == LUA_TSTRING ? str(lua_tostring(L, -1)) : str();
      lua_pop(L, 1);
      lua_rawgeti(L, -1, 2);
      const float time = lua_isnumber(L, -1) ? float(lua_tonumber(L, -1)) : 0.0f;
      lua_pop(L, 1);
      const int32_t song = mGMusic->add_song(file, time, mDefaultFade, 0);
      // The cue learns its song number (its field idx), set as a value, never as Lua text.
      lua_pushnumber(L, song);
      lua_setfield(L, -2, "idx");
    }
    // Drops the cue but leaves the key, which lua_next needs to find the next one.
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

int32_t music_manager::create_context() {
  int32_t id;
  // After ids 1, 2 and 3 are made and 2 and then 3 removed, the next ones handed out are 3, 2 and
  // 4. An id kept after its programme was removed can therefore come to name a different
  // programme.
  if (!mFreeIds.empty()) {
    id = mFreeIds.back();
    mFreeIds.pop_back();
  } else {
    id = mNextId++;
  }
  mContexts[id] = std::make_unique<music_context>();
  return id;
}

music_context* music_manager::context(int32_t id) const {
  auto it = mContexts.find(id);
  return it == mContexts.end() ? nullptr : it->second.get();
}

void music_manager::select_context(int32_t id) {
  // Selecting the current programme again changes nothing, so its music plays on without a
  // restart.
  if (id == mCurrentId) return;
  if (mCurrent) mCurrent->stop(false);
  mCurrentId = id;
  mCurrent = context(id);
  // An unknown id leaves no programme selected, though the previous one has already begun to fade
  // out.
  if (!mCurrent) mCurrentId = 0;
}

void music_manager::remove_context(int32_t id) {
  auto it = mContexts.find(id);
  if (it == mContexts.end()) return;
  // The pointers to this programme and its songs are cleared before the erase, which destroys
  // them. Destruction stops the songs at once, so a caller that wants a fade must select another
  // programme and remove this one later.
  if (id == mCurrentId) {
    mCurrent = nullptr;
    mCurrentId = 0;
  }
  music_context* gone = it->second.get();
  // No programme keeps a song of the removed one as its global song.
  for (auto& [other, c] : mContexts)
    if (c.get() != gone && c->get_global() && gone->owns(c->get_global())) c->drop_global();
  if (gone == mGMusic) mGMusic = nullptr;
  mContexts.erase(it);
  mFreeIds.push_back(id);
}

int32_t music_manager::load_program_conf(lua_State* L, int index) {
  const int32_t id = create_context();
  music_context* programme = context(id);
  // A relative index would shift as values are pushed, so it is made absolute: with 5 values on
  // the stack, -1 becomes 5.
  if (index < 0) index = lua_gettop(L) + index + 1;
  if (!lua_istable(L, index)) return id;
  for (int i = 1;; ++i) {
    lua_rawgeti(L, index, i);
    // The first nil ends the list, so entries after a gap are not read.
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      break;
    }
    if (lua_istable(L, -1)) load_song_config(L, *programme, lua_gettop(L));
    lua_pop(L, 1);
  }
  return id;
}

void music_manager::load_song_config(lua_State* L, music_context& programme, int index) {
  const str file = string_field(L, index, "load");
  // Each song is added together with an entry that plays it. The list {load=a}, {load=b},
  // {go_to=-1} plays a once and then repeats b. Without load or go_to the offset is 0, which stops
  // the programme.
  if (!file.IsEmpty()) {
    const int32_t song = programme.add_song(file, float(number_field(L, index, "time", 0.0)), mDefaultFade, 1);
    programme.add_song_entry(song);
  } else {
    programme.add_goto_entry(int32_t(number_field(L, index, "go_to", 0.0)));
  }
}

int32_t music_manager::music_load(const str& name, float play_time) {
  // Only the song is added, not an entry, so music_play() does not reach it until add_song_entry()
  // is called; context_play() can use the returned number directly.
  return mCurrent ? mCurrent->add_song(name, play_time, mDefaultFade, 1) : 0;
}

void music_manager::add_song_entry(int32_t song) {
  if (mCurrent) mCurrent->add_song_entry(song);
}

void music_manager::music_play(int32_t entry, bool immediate) {
  // Takes an entry index from 0, unlike context_play(), which takes a song number from 1.
  if (mCurrent) mCurrent->program_step(entry, immediate);
}

void music_manager::music_pause(bool pause, bool immediate) {
  if (mCurrent) mCurrent->pause(pause, immediate);
}

void music_manager::stop(bool immediate) {
  if (mCurrent) mCurrent->stop(immediate);
}

void music_manager::set_global_song(fx_snd_fade* song, bool immediate) {
  if (mCurrent) mCurrent->set_global_song(song, immediate);
}

void music_manager::context_play(int32_t song, bool immediate) {
  if (mCurrent) mCurrent->play_song_as_global(song, immediate);
}

void music_manager::context_return() {
  if (mCurrent) mCurrent->return_from_global();
}

void music_manager::context_global(int32_t song, bool immediate) {
  // The song stays owned by the cue programme, but the current programme starts, updates and stops
  // it.
  set_global_song(mGMusic ? mGMusic->song(song) : nullptr, immediate);
}

bool music_manager::is_playing() const { return mCurrent && mCurrent->is_running(); }

void music_manager::update() {
  for (auto& [id, c] : mContexts) c->update();
}

namespace {
music_manager* gMusic = nullptr;
}

music_manager* game_music() { return gMusic; }
void set_game_music(music_manager* music) { gMusic = music; }
