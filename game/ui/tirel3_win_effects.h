#pragma once

// The game's window-effect dispenser.

#include "ui/win_fx_dispenser.h"

class tirel3_win_effects : public win_fx_dispenser {
 public:
  win_effect* create(const QM50::str& /*kind*/) override { return nullptr; }
};
