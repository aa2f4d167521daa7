#pragma once

// The music programme of the game: songs per scene group and scene, fades and cues.

class music_manager {
 public:
  // Registers the music functions of the game's Lua.
  void register_lua() {}
};
