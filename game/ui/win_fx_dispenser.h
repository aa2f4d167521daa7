#pragma once

// Makes window effects by kind name for the game's windows.

#include "core/base/str.h"

class win_effect;

class win_fx_dispenser {
 public:
  virtual ~win_fx_dispenser() = default;
  // Null for a kind it does not know.
  virtual win_effect* create(const QM50::str& kind) = 0;
};

// The dispenser the game's windows take their effects from; null until the game manager sets
// one. Setting takes ownership.
win_fx_dispenser* game_win_effects();
void set_game_win_effects(win_fx_dispenser* dispenser);
