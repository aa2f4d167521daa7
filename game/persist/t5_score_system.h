#pragma once

// The game's score system: pieces collected, the challenge mode, skips and helps, and the Lua
// function keep_medal that gives the current player one of the game's medals.

#include "persist/score_system.h"

class t5_score_system : public score_system {
 public:
  ~t5_score_system() override;
  // The base, then "keep_medal" and the game's six keys of `score`.
  void init(const std::vector<QM50::str>& game_modes) override;
  void compute(int* score, int* rank) override;
  // Medal index 0 to 5: the medal named by the setting "ksgamemedalname" + (index + 1), earned
  // once per game; any other index does nothing.
  void keep_medal(int index) override;
  static constexpr int kMedalCount = 6;

 private:
  int32_t mPerPiece = 0;
  int32_t mPerChallenge = 0;
  int32_t mMaxPerSkip = 0;
  int32_t mPenaltyPerSkip = 0;
  int32_t mMaxPerHelp = 0;
  int32_t mPenaltyPerHelp = 0;
};
