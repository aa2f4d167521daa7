#include "entities/mouse_state.h"

#include "base/game_mouse.h"

void mouse_button::reset() {
  mPressX = -1.0f;
  mPressY = -1.0f;
  mClicked = false;
  mDown = false;
}

mouse_state& mouse_state::instance() {
  static mouse_state state;
  return state;
}

bool mouse_state::is_down(int button) const {
  if (!mInputEnabled || button < 0 || button > 1) return false;
  return mButtons[button].mDown;
}

bool mouse_state::take_click(int button, float* x, float* y) {
  if (!mInputEnabled || button < 0 || button > 1) return false;
  mouse_button& b = mButtons[button];
  if (x) *x = b.mPressX;
  if (y) *y = b.mPressY;
  const bool clicked = b.mClicked;
  b.mClicked = false;
  return clicked;
}

void mouse_state::press(int button, float x, float y) {
  if (button < 0 || button > 1) return;
  mouse_button& b = mButtons[button];
  b.mPressX = x;
  b.mPressY = y;
  b.mClicked = true;
  b.mDown = true;
}

void mouse_state::release(int button) {
  if (button < 0 || button > 1) return;
  mButtons[button].mDown = false;
}

void mouse_state::move(float x, float y) {
  mX = x;
  mY = y;
  set_game_mouse_pos(x, y);
}

void mouse_state::reset() {
  mButtons[0].reset();
  mButtons[1].reset();
  mInputEnabled = true;
  mX = -1.0f;
  mY = -1.0f;
}
