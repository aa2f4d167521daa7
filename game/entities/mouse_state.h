#pragma once

// The game's mouse buttons as the game windows record them: record 0 the left button, 1 the
// right. A press stores the point and sets clicked and down; a release clears down.
class mouse_button {
 public:
  void reset();

  float mPressX = -1.0f;
  float mPressY = -1.0f;
  bool mClicked = false;
  bool mDown = false;
};

class mouse_state {
 public:
  // The one game-wide mouse state.
  static mouse_state& instance();

  // False while input is disabled.
  bool is_down(int button) const;
  // While input is enabled: copies the press point (outputs may be null), returns the clicked
  // flag and clears it. False while disabled.
  bool take_click(int button, float* x, float* y);

  void press(int button, float x, float y);
  void release(int button);
  void move(float x, float y);
  void reset();

  mouse_button mButtons[2];
  bool mInputEnabled = true;
  float mX = -1.0f;
  float mY = -1.0f;
};
