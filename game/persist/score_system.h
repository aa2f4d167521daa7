#pragma once

// The score system: the end-of-game score computed from the current player's profile values and
// the tuning table `score` of "misc/score_conf.lua", the play clock, and the game's handle on the
// SDK's high-score and medal service (local tables, medals, the score server).

#include <cstdint>
#include <memory>
#include <vector>

#include "core/script/luaowner.h"
#include "core/base/clock.h"
#include "core/base/str.h"
#include "core/net/kshiscores.h"

struct lua_State;

class score_system : public QM50::TLuaOwner {
 public:
  static constexpr const char* kConfFile = "misc/score_conf.lua";

  score_system();
  virtual ~score_system();
  score_system(const score_system&) = delete;
  score_system& operator=(const score_system&) = delete;

  // Keeps the game-mode names, registers "num_medals_to_submit" and "num_medals_earned",
  // selects mode 0 and reads the table `score` of "misc/score_conf.lua" (once: later changes of
  // the file have no effect).
  virtual void init(const std::vector<QM50::str>& game_modes);
  // The final score and rank of the current player. Every term is computed in 64 bits and the
  // score clamped to the 32-bit range.
  virtual void compute(int* score, int* rank);

  // Gives the current player the medal of that index; the base knows no medals.
  virtual void keep_medal(int /*index*/) {}
  // Adds the score to the current game mode's local table (a new entry every time).
  void submit_score(int score);
  // The high-score player (the selected profile).
  void set_hiscore_user(const QM50::str& name);
  // Only modes that exist (0 .. count - 1) are taken; anything else changes nothing.
  void set_game_mode(int n);
  int game_mode() const { return mGameMode; }

  const std::vector<QM50::str>& game_modes() const { return mGameModes; }
  const std::vector<int32_t>& ranks() const { return mRanks; }
  QM50::TKsHiscores& hiscores() { return *mHiscores; }
  // The time of the game being played: the game window resets and starts it when play starts.
  const std::shared_ptr<QM50::TClock>& game_clock() const { return mGameClock; }

 protected:
  // Pushes the global table `score` (nil when there is none); the caller pops it.
  static void push_conf(lua_State* L);
  // The number under key of the table on top of the stack, truncated toward zero into the
  // 32-bit range; 0 when missing or not a number.
  static int32_t conf_int(lua_State* L, const char* key);
  // The score's base terms (time, finished game) added to the partial score, and the rank.
  void compute_base(int64_t partial, int* score, int* rank) const;

  std::vector<QM50::str> mGameModes;
  std::shared_ptr<QM50::TClock> mGameClock = QM50::TClock::Create();
  std::unique_ptr<QM50::TKsHiscores> mHiscores;
  int mGameMode = 0;
  int32_t mPerSecondRound = 0;
  int32_t mMaxPerTime = 0;
  int32_t mPenaltyPerSecond = 0;
  std::vector<int32_t> mRanks;
};

// The game's score system; null before the game manager made it. Setting takes ownership.
score_system* game_scores();
void set_game_scores(score_system* scores);
