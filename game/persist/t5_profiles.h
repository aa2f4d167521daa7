#pragma once

// The game's profile store: a new player starts with the game's progress values, the save set
// of a player follows it through delete and rename, and the game's Lua functions.

#include "persist/profiles.h"

class t5_profiles : public profiles {
 public:
  // Also registers "skip_tutorial" (), "is_voiceover_active" () and "is_full_screen" (), and
  // hooks the save-set delete and rename to player delete and rename.
  bool init(bool writable) override;
  // Also makes the selected player the high-score player and runs the progress hook (the diary
  // reloads for the selected player).
  bool select_user(int index) override;
  // Also stores "finished" 0, "tutorial_on" 1 and the new-player progress.
  void add_user(const QM50::str& name) override;
  void delete_user(int index) override;

  // Stores the new-player values of the progress keys, commits and runs the progress hook.
  void reset_user_progress();
  // Adds the whole seconds on the score system's game clock to "time_played".
  void add_session_time();
  // The current player's seconds played: "time_played" and the whole seconds on the game clock
  // not stored yet.
  int get_time_played() const;
};

// Run after the current player changed and after a progress reset: the game manager hooks the
// diary's reload here, so the profile store does not reach the diary. Null runs nothing.
using progress_hook = void (*)();
void set_progress_hook(progress_hook hook);
