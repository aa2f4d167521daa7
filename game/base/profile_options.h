#pragma once

// The player's options, read from the profile store when a player is chosen; the game keeps one
// record for the whole run (game_options) that the music, the pointer and the menus read.

#include "core/base/str.h"

// The player's options; levels are 0..1 (stored in thousandths).
struct profile_options {
  bool fullscreen = false;
  float sfx_level = 1.0f;
  float voice_level = 1.0f;
  float music_level = 1.0f;
  bool mute = false;
  bool custom_cursor = true;
  // The player the options belong to.
  QM50::str user_name;

  // The levels the sound groups get: 0 while muted.
  float effective_sfx() const { return mute ? 0.0f : sfx_level; }
  float effective_voice() const { return mute ? 0.0f : voice_level; }
  float effective_music() const { return mute ? 0.0f : music_level; }
};

// The game's one options record; never null.
profile_options* game_options();
