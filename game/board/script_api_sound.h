#pragma once

// The game's Lua globals for sounds, music and cues. Scripts load a game sound once with
// "sfx_load", keep the id it returns and play, stop or pause the sound by that id; the board's
// four cue sounds play through "cue_sting", "cue_bad", "cue_good" and "cue_elvane"; "cue_cue",
// "context_start" and "music_level_prog" reach the music programme. Each global is a member
// function bound as a C closure over this object with the binding's fixed argument conversions
// (a missing number reads 0, a bool false), so none raises a script error.
//
// The board owns this object; the script sounds live and die with it. Its globals are replaced
// by functions that do nothing when it is destroyed.

#include <cstdint>
#include <vector>

#include "base/id_table.h"
#include "core/script/luaowner.h"
#include "core/base/str.h"
#include "base/game_sound.h"

struct lua_State;

namespace QM50 {
class TLuaTable;
}

class music_manager;
class music_map;
class object_board;

// The board's cue sounds, loaded at board start-up.
struct board_cue_sounds {
  game_sound sting;
  game_sound mini_bad;
  game_sound mini_good;
  game_sound elvane;

  // Loads "sounds/general/sting.ogg", "mini_bad.ogg", "mini_good.ogg" and "elvane.ogg" in the
  // sound-effect group; a missing file leaves its sound silent.
  void load();
};

class script_api_sound : public QM50::TLuaOwner {
 public:
  // The board gives the current scene and the sound save module (looped script sounds are
  // listed with it); the cue sounds, the music manager (the game-wide one) and the board's music
  // map may be null, and the globals that need them then do nothing.
  script_api_sound(object_board* board, board_cue_sounds* cues, music_manager* music, music_map* map);
  script_api_sound(const script_api_sound&) = delete;
  script_api_sound& operator=(const script_api_sound&) = delete;
  ~script_api_sound();

  // Registers "cue_cue", "cue_sting", "cue_good", "cue_bad", "cue_elvane", "music_level_prog",
  // "context_start", "sfx_load", "sfx_play", "sfx_stop", "sfx_pause", "sfx_last_played_time"
  // and "sfx_pause_all" in that order, then reads the cue song index from g_music.cue.idx
  // (0 when any part is missing). Later changes of that Lua value are not seen. The functions go
  // into the game's Lua state (game_lua_state()).
  void register_functions();

  // The globals.
  int sfx_load(QM50::str name, bool loop);
  void sfx_play(int id);
  void sfx_stop(int id);
  void sfx_pause(int id, bool pause);
  float sfx_last_played_time(int id);
  void sfx_pause_all(bool pause);
  void cue_sting();
  void cue_bad();
  void cue_good();
  void cue_elvane();
  void cue_cue();
  void context_start(int song, bool immediate);
  void music_level_prog(QM50::TLuaTable* table);

  id_table<game_sound>& sounds() { return mSounds; }
  int32_t cue_song_index() const { return mCueSongIndex; }

 private:
  void read_cue_song_index(lua_State* L);

  object_board* mBoard;
  board_cue_sounds* mCues;
  music_manager* mMusic;
  music_map* mMusicMap;
  id_table<game_sound> mSounds;
  int32_t mCueSongIndex = 0;
  std::vector<const char*> mRegistered;
};
