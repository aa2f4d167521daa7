#pragma once

// What the game board hands the diary's news to: the diary button on the game screen. The
// diary's manager registers itself with the board (t5_board::set_diary_target) when it is
// attached and leaves when it goes.

class diary_target {
 public:
  virtual ~diary_target() = default;
  // The diary button's arrival effect: particles, a sound and its hover animation.
  virtual void start_getting_effect() = 0;
  // The button's position in screen coordinates: the point collected notes fly to.
  virtual void button_position(float* x, float* y) const = 0;
};
