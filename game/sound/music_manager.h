#pragma once

// The game's music: every programme under an integer id, the current one, the cue programme
// built from the Lua table `g_music`, and the Lua functions that drive them. One instance for
// the whole run; all programmes are updated every frame so that those left behind finish their
// fades.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/script/luaowner.h"
#include "core/base/str.h"

struct lua_State;
class fx_snd_fade;
class music_context;

class music_manager : public QM50::TLuaOwner {
 public:
  music_manager();
  ~music_manager();
  music_manager(const music_manager&) = delete;
  music_manager& operator=(const music_manager&) = delete;

  // Registers the seven Lua functions in the game's script, reads `music_settings` and builds
  // the `g_music` programme (which becomes current).
  void register_lua();
  void register_lua(lua_State* L);

  int32_t create_context();
  void select_context(int32_t id);
  void remove_context(int32_t id);
  // A programme from a Lua table of configurations (at the stack index); not selected.
  int32_t load_program_conf(lua_State* L, int index);

  // These act on the current programme and do nothing without one.
  int32_t music_load(const QM50::str& name, float play_time);
  void add_song_entry(int32_t song);
  void music_play(int32_t entry, bool immediate);
  void music_pause(bool pause, bool immediate);
  void stop(bool immediate);
  void set_global_song(fx_snd_fade* song, bool immediate);
  void context_play(int32_t song, bool immediate);
  void context_return();
  // Song n of the cue programme over the current programme.
  void context_global(int32_t song, bool immediate);

  bool is_playing() const;
  void update();

  music_context* current() const { return mCurrent; }
  int32_t current_id() const { return mCurrentId; }
  music_context* context(int32_t id) const;
  size_t context_count() const { return mContexts.size(); }
  music_context* g_music() const { return mGMusic; }
  float default_fade() const { return mDefaultFade; }

 private:
  void load_g_music(lua_State* L);
  void load_song_config(lua_State* L, music_context& programme, int index);

  std::map<int32_t, std::unique_ptr<music_context>> mContexts;
  // Freed ids, handed out again before new ones (the last freed first).
  std::vector<int32_t> mFreeIds;
  int32_t mNextId = 1;
  music_context* mCurrent = nullptr;
  int32_t mCurrentId = 0;
  music_context* mGMusic = nullptr;
  float mDefaultFade = 0.0f;
};

// The game's music manager; null outside a session. Setting takes ownership.
music_manager* game_music();
void set_game_music(music_manager* music);
