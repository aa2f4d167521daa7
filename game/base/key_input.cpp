/*
 * Buffers key presses and typed text between the window's events and the later polls. key_down
 * sets a bit that key_up or a permitted take_key clears, while peek_key leaves it; text waits in a
 * queue.
 */
#include "base/key_input.h"

void key_input::key_down(uint32_t key, int32_t modifiers) {
  mKeys.set(key & 0xFFu);
  mModifiers = modifiers;
}

void key_input::key_up(uint32_t key) { mKeys.reset(key & 0xFFu); }

void key_input::push_text(const QM50::str& text) {
  if (text_capture) mTyped.push_back(text);
}

bool key_input::take_key(uint32_t key, int32_t level) {
  // Refused before the reset, so a poll from too low a level leaves the press for a higher one.
  if (level < mLevel) return false;
  const bool down = mKeys.test(key & 0xFFu);
  mKeys.reset(key & 0xFFu);
  return down;
}

bool key_input::peek_key(uint32_t key, int32_t level) const {
  return level >= mLevel && mKeys.test(key & 0xFFu);
}

QM50::str key_input::pop_text(int32_t level) {
  if (level < mLevel || mTyped.empty()) return QM50::str();
  QM50::str text = mTyped.front();
  mTyped.pop_front();
  return text;
}

void key_input::push_level(int32_t level) {
  mSavedLevels.push_back(mLevel);
  mLevel = level;
}

void key_input::pop_level() {
  if (mSavedLevels.empty()) return;
  mLevel = mSavedLevels.back();
  mSavedLevels.pop_back();
}

namespace {
key_input gKeys;
}

key_input& game_key_input() { return gKeys; }
int keyb_flags() { return int(gKeys.modifiers()); }
