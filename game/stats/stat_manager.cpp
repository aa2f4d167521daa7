/*
 * Shares one mana pool out over the owned powers and answers Lua queries about the result. Each
 * change made here to the pool or to the owned set ends in distribute_mana, which works out the
 * shares and mFilling afresh. mOwned holds the powers and mOrder their names in order of
 * acquisition; both must change together, since the order decides who is filled first. The
 * catalogue is separate: its indices are the bit positions of the saved masks.
 */
#include "stats/stat_manager.h"

#include <lua.hpp>

#include <algorithm>
#include <limits>

#include "base/game_script.h"
#include "core/base/debuglog.h"
#include "core/script/luafunction.h"
#include "core/script/luaowner.h"

using QM50::str;

namespace {

stat_manager* self(lua_State* L) { return QM50::LuaOwnedSelfAs<stat_manager>(L); }

str name_arg(lua_State* L) {
  const char* name = lua_tostring(L, 1);
  return name ? str(name) : str();
}

int lua_stat_get_mana_cur(lua_State* L) {
  // A missing name becomes the empty string, and a name that is not owned yields 0 instead of a
  // Lua error.
  const stat_info* info = self(L) ? self(L)->find_stat(name_arg(L)) : nullptr;
  lua_pushnumber(L, info ? info->current : 0);
  return 1;
}

int lua_stat_get_mana_max(lua_State* L) {
  const stat_info* info = self(L) ? self(L)->find_stat(name_arg(L)) : nullptr;
  lua_pushnumber(L, info ? info->capacity : 0);
  return 1;
}

const char* const kGlobals[] = {"stat_get_mana_cur", "stat_get_mana_max"};

}  // namespace

stat_manager::stat_manager() {
  lua_State* L = game_lua_state();
  QM50::LuaSetOwnedGlobal(L, kGlobals[0], &lua_stat_get_mana_cur, this);
  QM50::LuaSetOwnedGlobal(L, kGlobals[1], &lua_stat_get_mana_max, this);
}

stat_manager::~stat_manager() {
  lua_State* L = game_lua_state();
  for (const char* name : kGlobals) QM50::LuaReleaseOwnedGlobal(L, name, this, QM50::TLuaReleased::kDoesNothing);
}

void stat_manager::set_mana(int32_t pool) {
  mPool = pool;
  distribute_mana();
}

bool stat_manager::add_mana() {
  // Adding in 64 bits lets the clamp see the true sum: 2147483640 plus 10 stops at 2147483647
  // instead of overflowing.
  const int64_t pool = int64_t(mPool) + mManaAdd;
  mPool = int32_t(std::clamp<int64_t>(pool, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  distribute_mana();
  return true;
}

void stat_manager::remove_stat(const str& name) {
  auto it = mOwned.find(name);
  if (it == mOwned.end()) return;
  // mFilling points at an object mOwned owns, so it is cleared before the erase below frees that
  // object.
  if (mFilling == it->second.get()) mFilling = nullptr;
  mOrder.erase(std::remove(mOrder.begin(), mOrder.end(), name), mOrder.end());
  mOwned.erase(it);
  distribute_mana();
}

void stat_manager::distribute_mana() {
  mFilling = nullptr;
  // 64 bits: capacities up to the largest int32 each never overflow the running sum.
  int64_t running = 0;
  bool covered = true;
  for (const str& name : mOrder) {
    stat_info* info = find_stat(name);
    if (!info) continue;
    if (!covered) {
      info->current = 0;
      continue;
    }
    running += info->capacity;
    if (running > mPool) {
      // With a pool of 25 and three capacities of 10, running is 30 at the third power, which gets
      // 25 - (30 - 10) = 5.
      info->current = int32_t(mPool - (running - info->capacity));
      mFilling = info;
      covered = false;
    } else {
      info->current = info->capacity;
      // When the pool covers everything, this leaves the last power, already full, as the one
      // reported by current_fill.
      mFilling = info;
    }
  }
}

bool stat_manager::use_mana() {
  // The threshold and the cost are separate values: with mana_use 50 and mana_sub 30, a pool of 60
  // drops to 30.
  if (mPool < mManaUse) return false;
  mPool = int32_t(std::max<int64_t>(int64_t(mPool) - mManaSub, std::numeric_limits<int32_t>::min()));
  distribute_mana();
  return true;
}

int32_t stat_manager::current_fill(int32_t* capacity) const {
  if (capacity) *capacity = mFilling ? mFilling->capacity : 0;
  return mFilling ? mFilling->current : 0;
}

stat_info* stat_manager::find_stat(const str& name) const {
  auto it = mOwned.find(name);
  return it == mOwned.end() ? nullptr : it->second.get();
}

uint32_t stat_manager::owned_mask() const {
  uint32_t mask = 0;
  // The bound keeps the shift below the mask's 32 bits.
  for (size_t i = 0; i < mCatalogue.size() && i < kMaxCatalogue; ++i)
    if (find_stat(mCatalogue[i])) mask |= uint32_t(1) << i;
  return mask;
}

uint32_t stat_manager::armed_mask() const {
  uint32_t mask = 0;
  for (size_t i = 0; i < mCatalogue.size() && i < kMaxCatalogue; ++i)
    if (const stat_info* info = find_stat(mCatalogue[i]); info && info->armed) mask |= uint32_t(1) << i;
  return mask;
}

stat_info* stat_manager::acquire(const str& name, int32_t capacity) {
  if (find_stat(name)) return nullptr;
  auto info = std::make_unique<stat_info>();
  info->name = name;
  info->capacity = capacity;
  // Moving the unique_ptr leaves the object in place, so this pointer stays valid until the power
  // is removed.
  stat_info* out = info.get();
  mOwned[name] = std::move(info);
  mOrder.push_back(name);
  distribute_mana();
  return out;
}

void stat_manager::set_catalogue(const std::vector<str>& names) {
  mCatalogue = names;
  if (mCatalogue.size() > kMaxCatalogue) {
    QM50::DebugLog(str::Format("stat_manager: the catalogue lists %d stats; only the first %d are taken, the saved "
                               "masks hold no more",
                               int(mCatalogue.size()), int(kMaxCatalogue)));
    mCatalogue.resize(kMaxCatalogue);
  }
}
