#pragma once

// The board the game runs: the 2D board with the game's own rules. Leaving a game stops the
// sound groups (only effects and voices when the game was finished, the music plays on).

#include "flow/board.h"

class t5_board : public board_2d {
 public:
  void register_object_kinds() override;
  void end_game() override;

  bool game_finished() const { return mGameFinished; }

  // A replay: the current player's game progress goes back to a new game's and the player has
  // no saved game any more.
  void restart_gameplay();
  // The diary's active flag; the game window sets it when play starts (kept until the diary
  // manager takes it).
  void set_member_flag(bool on) { mMemberFlag = on; }
  bool member_flag() const { return mMemberFlag; }

 private:
  bool mGameFinished = false;
  bool mMemberFlag = false;
};
