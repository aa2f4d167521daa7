#pragma once

// The keyboard state of the game windows: they record every key press and release and every
// typed text here, and game code polls it later in the frame. Focus levels let a modal consumer
// (the developer console) take the keyboard from every poller of a lower level.

#include <bitset>
#include <cstdint>
#include <deque>
#include <vector>

#include "core/base/str.h"

class key_input {
 public:
  // Writers. Key codes are the window system's, used as one byte.
  void key_down(uint32_t key, int32_t modifiers);
  void key_up(uint32_t key);
  // Queued only while text capture is on.
  void push_text(const QM50::str& text);

  // Readers: a caller whose level is below the current level gets nothing.
  // The key's bit, cleared so that one press is taken once.
  bool take_key(uint32_t key, int32_t level);
  bool peek_key(uint32_t key, int32_t level) const;
  // The oldest typed text; empty when none or below the current level.
  QM50::str pop_text(int32_t level);

  void push_level(int32_t level);
  // Back to the level saved last; nothing when none is saved.
  void pop_level();

  // Modifier bits of the most recent key-down: 1 Shift, 2 Ctrl, 4 Alt.
  int32_t modifiers() const { return mModifiers; }
  int32_t level() const { return mLevel; }
  bool text_capture = false;

 private:
  int32_t mModifiers = 0;
  std::vector<int32_t> mSavedLevels;
  int32_t mLevel = 0;
  std::deque<QM50::str> mTyped;
  std::bitset<256> mKeys;
};

// The game's one keyboard state, written by the game windows.
key_input& game_key_input();
// The modifier flags of the last key press (1 shift, 2 control, 4 alt).
int keyb_flags();
