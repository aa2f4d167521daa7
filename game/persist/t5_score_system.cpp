/*
 * Adds the game's own terms to the base score: pieces, the challenge bonus, and allowances that
 * shrink with each puzzle skip and help tip. init reads their weights from the table the base init
 * has just loaded, and compute hands their sum to compute_base for the time terms, the clamp and
 * the rank. Medals arrive from Lua through "keep_medal" and go to the high-score service under a
 * name taken from the settings.
 */
#include "persist/t5_score_system.h"

#include <lua.hpp>

#include "base/game_host.h"
#include "core/base/debuglog.h"
#include "core/file/settings.h"
#include "core/script/luaowner.h"
#include "persist/profiles.h"

using QM50::str;

namespace {

int lua_keep_medal(lua_State* L) {
  auto* s = QM50::LuaOwnedSelfAs<t5_score_system>(L);
  // Only a whole number names a medal; anything else does nothing.
  if (s && lua_type(L, 1) == LUA_TNUMBER) {
    const double v = lua_tonumber(L, 1);
    // The range test comes before the casts, so int(v) is always defined, and NaN fails it. 2.5 is
    // refused because it differs from 2.
    if (v >= 0.0 && v < double(t5_score_system::kMedalCount) && v == double(int(v))) s->keep_medal(int(v));
  }
  return 0;
}

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

int user_int(const char* key) {
  const profiles* store = game_profiles();
  return store ? store->get_user_int(key, 0) : 0;
}

}  // namespace

t5_score_system::~t5_score_system() {
  QM50::LuaReleaseOwnedGlobal(game_lua_state(), "keep_medal", this, QM50::TLuaReleased::kNil);
}

void t5_score_system::init(const std::vector<str>& game_modes) {
  // The base init has to run first: it executes the script that defines the table read below.
  score_system::init(game_modes);
  QM50::LuaSetOwnedGlobal(game_lua_state(), "keep_medal", lua_keep_medal, this);
  lua_State* L = game_lua_state();
  if (!L) return;
  push_conf(L);
  if (lua_istable(L, -1)) {
    mPerPiece = conf_int(L, "per_piece");
    mPerChallenge = conf_int(L, "per_challenge");
    mMaxPerSkip = conf_int(L, "max_per_skip");
    mPenaltyPerSkip = conf_int(L, "penalty_per_skip");
    mMaxPerHelp = conf_int(L, "max_per_help");
    mPenaltyPerHelp = conf_int(L, "penalty_per_help");
  }
  lua_pop(L, 1);
}

// All terms are summed in 64 bits, so large stored counts cannot wrap before compute_base clamps
// the result.
void t5_score_system::compute(int* score, int* rank) {
  int64_t partial = int64_t(user_int("tirel_pieces")) * int64_t(mPerPiece);
  if (user_int("diff_hard") == 1) partial = saturating_add(partial, mPerChallenge);
  const int64_t skip = int64_t(mMaxPerSkip) - int64_t(user_int("puzzle_skips")) * int64_t(mPenaltyPerSkip);
  // A used-up allowance adds nothing rather than taking points away. With 500 at most and 150 per
  // skip, two skips leave 200, while four would give -100 and are left out. The help term works
  // the same way.
  if (skip > 0) partial = saturating_add(partial, skip);
  const int64_t help = int64_t(mMaxPerHelp) - int64_t(user_int("help_tips")) * int64_t(mPenaltyPerHelp);
  if (help > 0) partial = saturating_add(partial, help);
  compute_base(partial, score, rank);
}

void t5_score_system::keep_medal(int index) {
  if (index < 0 || index >= kMedalCount) return;
  // The setting names count from 1, so index 0 reads "ksgamemedalname1". Without a name there, the
  // medal is logged and not added.
  const str name = QM50::TSettings::Get(str::Printf("%s%d", "ksgamemedalname", index + 1), str());
  if (name.IsEmpty()) {
    QM50::DebugLog(str::Format("keep_medal: no medal name for index %d", index));
    return;
  }
  mHiscores->AddMedal(name, 0, str());
}
