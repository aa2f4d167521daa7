#pragma once

// What the board needs of the window it plays in: the game windows implement it, and the board
// freezes the one named "game_window" while the game is paused. The board includes no window
// of the game.

class pausable_window {
 public:
  virtual ~pausable_window() = default;
  // An inactive window is frozen: it neither updates nor takes input.
  virtual void set_inactive(bool inactive) = 0;
};
