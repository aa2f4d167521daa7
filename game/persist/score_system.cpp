/*
 * Works out the base end-of-game score and its rank, and passes scores, the player name and the
 * mode name on to the high-score service. init runs the tuning script and copies its numbers into
 * members, so later scoring reads no Lua. compute_base then joins those numbers with the current
 * player's stored values. A derived score system passes its own terms in as the partial score, and
 * they go through the same floor, clamp and ranking.
 */
#include "persist/score_system.h"

#include <lua.hpp>

#include <cmath>
#include <limits>

#include "base/game_host.h"
#include "core/base/debuglog.h"
#include "core/script/luaowner.h"
#include "persist/profiles.h"

using QM50::str;

namespace {

score_system* gScores = nullptr;

score_system* bound_scores(lua_State* L) { return QM50::LuaOwnedSelfAs<score_system>(L); }

// Answers 0 when the call finds no score system, so a script always gets a number back.
int lua_num_medals_to_submit(lua_State* L) {
  score_system* s = bound_scores(L);
  lua_pushnumber(L, s ? s->hiscores().CountUnsubmittedMedals() : 0);
  return 1;
}

int lua_num_medals_earned(lua_State* L) {
  score_system* s = bound_scores(L);
  lua_pushnumber(L, s ? s->hiscores().GetMedalCount() : 0);
  return 1;
}

}  // namespace

score_system::score_system() : mHiscores(std::make_unique<QM50::TKsHiscores>(true)) {}

score_system::~score_system() {
  QM50::LuaReleaseOwnedGlobal(game_lua_state(), "num_medals_to_submit", this, QM50::TLuaReleased::kNil);
  QM50::LuaReleaseOwnedGlobal(game_lua_state(), "num_medals_earned", this, QM50::TLuaReleased::kNil);
}

void score_system::init(const std::vector<str>& game_modes) {
  QM50::LuaSetOwnedGlobal(game_lua_state(), "num_medals_to_submit", lua_num_medals_to_submit, this);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "num_medals_earned", lua_num_medals_earned, this);
  // The names must be stored before mode 0 is selected, because set_game_mode checks the index
  // against this list.
  mGameModes = game_modes;
  set_game_mode(0);
  game_run_script(kConfFile);
  // Without a Lua state the terms keep their initial 0 and the rank list stays empty.
  lua_State* L = game_lua_state();
  if (!L) return;
  push_conf(L);
  if (lua_istable(L, -1)) {
    mPerSecondRound = conf_int(L, "per_second_round");
    mMaxPerTime = conf_int(L, "max_per_time");
    mPenaltyPerSecond = conf_int(L, "penalty_per_second");
    mRanks.clear();
    lua_getfield(L, -1, "ranks");
    if (lua_istable(L, -1)) {
      for (int i = 1;; ++i) {
        lua_rawgeti(L, -1, i);
        const int32_t threshold = lua_type(L, -1) == LUA_TNUMBER ? conf_int(L, nullptr) : 0;
        lua_pop(L, 1);
        // The list ends at the first entry that is missing, not a number or truncated to 0: {100,
        // 400, 0, 900} keeps only 100 and 400.
        if (threshold == 0) break;
        mRanks.push_back(threshold);
      }
    }
    lua_pop(L, 1);
  } else {
    QM50::DebugLog(str("score_system: misc/score_conf.lua defines no table 'score'; every score term is 0"));
  }
  lua_pop(L, 1);
}

void score_system::push_conf(lua_State* L) { lua_getglobal(L, "score"); }

// With a null key it converts the value already on top of the stack. Either way the stack ends as
// it began.
int32_t score_system::conf_int(lua_State* L, const char* key) {
  if (key) lua_getfield(L, -1, key);
  double v = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : 0.0;
  if (key) lua_pop(L, 1);
  // NaN and out-of-range values are dealt with before the cast, since converting them to int32_t
  // is undefined. 2.9 gives 2 and -2.9 gives -2.
  if (std::isnan(v)) v = 0.0;
  v = std::trunc(v);
  if (v > double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (v < double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

namespace {

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t r = 0;
  // A sum overflows only when both operands have the same sign, so the sign of b tells which limit
  // was passed.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return r;
}

int user_int(const char* key) {
  const profiles* store = game_profiles();
  return store ? store->get_user_int(key, 0) : 0;
}

}  // namespace

void score_system::compute(int* score, int* rank) { compute_base(0, score, rank); }

void score_system::compute_base(int64_t partial, int* score, int* rank) const {
  int64_t total = saturating_add(partial, mMaxPerTime);
  total = saturating_add(total, -(int64_t(user_int("time_played")) * int64_t(mPenaltyPerSecond)));
  // The floor comes before the finished-game term, so a long play time can use up the partial
  // score but not that term. With 1000 for time, 2 per second and 600 seconds, -200 becomes 0; one
  // finished game worth 500 then gives 500.
  if (total < 0) total = 0;
  total = saturating_add(total, int64_t(user_int("finished")) * int64_t(mPerSecondRound));
  if (total > std::numeric_limits<int32_t>::max()) total = std::numeric_limits<int32_t>::max();
  if (total < std::numeric_limits<int32_t>::min()) total = std::numeric_limits<int32_t>::min();
  const int32_t result = int32_t(total);
  int32_t r = 0;
  // The last threshold passed sets the rank, so the list has to ascend. With {100, 400, 900} a
  // score of 500 has rank 2, while exactly 400 has rank 1.
  for (size_t i = 0; i < mRanks.size(); ++i)
    if (result > mRanks[i]) r = int32_t(i + 1);
  if (score) *score = result;
  if (rank) *rank = r;
}

void score_system::submit_score(int score) { mHiscores->AddScore(score, false, str()); }

void score_system::set_hiscore_user(const str& name) { mHiscores->SetProperty(1, name); }

void score_system::set_game_mode(int n) {
  if (n < 0 || n >= int(mGameModes.size()) || n >= 1) return;
  mGameMode = n;
  mHiscores->SetProperty(2, mGameModes[size_t(n)]);
}

score_system* game_scores() { return gScores; }
void set_game_scores(score_system* scores) { gScores = scores; }
