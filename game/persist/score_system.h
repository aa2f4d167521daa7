#pragma once

// The score system: the game modes whose scores and medals the game keeps.

#include <vector>

#include "core/base/str.h"

class score_system {
 public:
  virtual ~score_system() = default;
  // Keeps the game-mode names.
  virtual void init(const std::vector<QM50::str>& game_modes) { mGameModes = game_modes; }
  const std::vector<QM50::str>& game_modes() const { return mGameModes; }

 protected:
  std::vector<QM50::str> mGameModes;
};
