#pragma once

// The score system: the game modes whose scores and medals the game keeps.

#include <memory>
#include <vector>

#include "core/base/clock.h"
#include "core/base/str.h"

class score_system {
 public:
  virtual ~score_system() = default;
  // Keeps the game-mode names.
  virtual void init(const std::vector<QM50::str>& game_modes) { mGameModes = game_modes; }
  const std::vector<QM50::str>& game_modes() const { return mGameModes; }
  // The time of the game being played: the game window resets and starts it when play starts.
  const std::shared_ptr<QM50::TClock>& game_clock() const { return mGameClock; }

 protected:
  std::vector<QM50::str> mGameModes;
  std::shared_ptr<QM50::TClock> mGameClock = QM50::TClock::Create();
};

// The game's score system; null before the game manager made it. Setting takes ownership.
score_system* game_scores();
void set_game_scores(score_system* scores);
