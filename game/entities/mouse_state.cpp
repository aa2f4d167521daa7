#include "entities/mouse_state.h"

#include "base/game_mouse.h"

void mouse_button::reset() {
  // The counts of presses and releases go on: a reader's remembered count stays an old one.
  mPressX = -1.0f;
  mPressY = -1.0f;
  mReleaseX = -1.0f;
  mReleaseY = -1.0f;
  mClicked = false;
  mDown = false;
  mOwner = nullptr;
  mSwallowed = false;
}

mouse_state& mouse_state::instance() {
  static mouse_state state;
  return state;
}

namespace {
// Whether the reader sees the button's press: not swallowed, and delivered to the reader (or to
// no window in particular, or read outside any window's draw).
bool seen_by(const mouse_button& b, const void* reader) {
  return !b.mSwallowed && (!reader || !b.mOwner || b.mOwner == reader);
}
}  // namespace

mouse_state::reader_scope::reader_scope(const void* reader) : mPrevious(instance().mReader) {
  instance().mReader = reader;
}

mouse_state::reader_scope::~reader_scope() { instance().mReader = mPrevious; }

bool mouse_state::is_down(int button) const {
  if (!mInputEnabled || button < 0 || button > 1) return false;
  return mButtons[button].mDown && seen_by(mButtons[button], mReader);
}

bool mouse_state::clicked(int button, float* x, float* y) const {
  if (!mInputEnabled || button < 0 || button > 1) return false;
  const mouse_button& b = mButtons[button];
  if (!b.mClicked || !seen_by(b, mReader)) return false;
  if (x) *x = b.mPressX;
  if (y) *y = b.mPressY;
  return true;
}

uint32_t mouse_state::presses(int button) const {
  return button < 0 || button > 1 ? 0 : mButtons[button].mPresses;
}

uint32_t mouse_state::releases(int button) const {
  return button < 0 || button > 1 ? 0 : mButtons[button].mReleases;
}

void mouse_state::swallow(int button) {
  if (button < 0 || button > 1) return;
  mouse_button& b = mButtons[button];
  b.mClicked = false;
  // A press already released has nothing left to hide.
  b.mSwallowed = b.mDown;
}

bool mouse_state::take_click(int button, float* x, float* y) {
  if (!mInputEnabled || button < 0 || button > 1) return false;
  mouse_button& b = mButtons[button];
  // Another window's press stays for that window to take.
  if (!seen_by(b, mReader)) return false;
  if (x) *x = b.mPressX;
  if (y) *y = b.mPressY;
  const bool clicked = b.mClicked;
  b.mClicked = false;
  return clicked;
}

void mouse_state::press(int button, float x, float y, const void* owner) {
  if (button < 0 || button > 1) return;
  mouse_button& b = mButtons[button];
  b.mPressX = x;
  b.mPressY = y;
  b.mClicked = true;
  b.mDown = true;
  b.mOwner = owner;
  b.mSwallowed = false;
  ++b.mPresses;
}

void mouse_state::release(int button) {
  if (button < 0 || button > 1) return;
  mouse_button& b = mButtons[button];
  b.mDown = false;
  b.mSwallowed = false;
  b.mReleaseX = mX;
  b.mReleaseY = mY;
  ++b.mReleases;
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
