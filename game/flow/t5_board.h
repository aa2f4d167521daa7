#pragma once

// The board the game runs: the 2D board with the game's own rules. Leaving a game stops the
// sound groups (only effects and voices when the game was finished, the music plays on).

#include "flow/board.h"

class t5_board : public board_2d {
 public:
  void register_object_kinds() override;
  void end_game() override;

  bool game_finished() const { return mGameFinished; }

 private:
  bool mGameFinished = false;
};
