#pragma once

#include <cstdint>

// The keyboard state of the game windows.
struct key_input {
  uint32_t last_key = 0;
  // Modifier flags of the last key press: 1 shift, 2 control, 4 alt.
  uint32_t modifiers = 0;
};
