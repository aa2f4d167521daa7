#pragma once

// The player's powers ("stats") and the mana pool that fills them. Mana collected goes into one
// pool, shared out over the owned powers in the order they were acquired: each takes up to its
// capacity, the first one the pool does not cover is the one being filled. A full power that a
// scene armed may be used; a use costs mana from the pool. Scenes bind a callback to a power,
// run when a use of it ends. `stat_tirel5` is the game's manager with the panel on screen.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/script/luaowner.h"
#include "core/base/str.h"

namespace QM50 {
class TLuaFunction;
}

// One owned power.
struct stat_info {
  QM50::str name;
  // The scene the power was last used in; "" once it is armed again.
  QM50::str last_used_scene;
  // The pool covers this power's capacity (recomputed by every frame of the panel).
  bool full = false;
  int32_t current = 0;
  int32_t capacity = 0;
  // Run when a use of the power ends; may be empty.
  std::shared_ptr<QM50::TLuaFunction> callback;
  bool armed = false;
};

// The callback a scene bound to a power. A callback that is a global function is known by its
// name as well, which the saved game keeps: a resumed game, which enters its scene without the
// scene's on_enter, finds the function again by that name.
struct stat_binding {
  QM50::str stat;
  std::shared_ptr<QM50::TLuaFunction> callback;
  QM50::str function;
};

class stat_manager : public QM50::TLuaOwner {
 public:
  // The saved masks hold one bit per catalogue entry.
  static constexpr size_t kMaxCatalogue = 32;

  // Registers "stat_get_mana_cur" and "stat_get_mana_max".
  stat_manager();
  stat_manager(const stat_manager&) = delete;
  stat_manager& operator=(const stat_manager&) = delete;
  // Lets the Lua functions go (they then do nothing).
  virtual ~stat_manager();

  // Stores the pool and shares it out.
  virtual void set_mana(int32_t pool);
  // One jewel piece: the pool grows by mana_add (never past the largest int32) and is shared out.
  virtual bool add_mana();
  virtual void add_stat(const QM50::str& name, bool silent) = 0;
  virtual void give_all_stats(bool /*silent*/) {}
  // The power goes from the owned set and the acquisition order; the pool is shared out again.
  virtual void remove_stat(const QM50::str& name);
  virtual void activate_stat(const QM50::str& name, bool with_sound) = 0;

  // Shares the pool out over the owned powers in acquisition order (see the file comment).
  void distribute_mana();
  // Spends mana_sub when the pool holds at least mana_use; false (nothing changed) otherwise.
  bool use_mana();
  // Current mana and capacity of the power being filled; 0 and 0 when there is none.
  int32_t current_fill(int32_t* capacity) const;

  int32_t mana_pool() const { return mPool; }
  int32_t hints_used() const { return mHintsUsed; }
  void set_hints_used(int32_t n) { mHintsUsed = n; }
  const std::vector<QM50::str>& catalogue() const { return mCatalogue; }
  const std::vector<QM50::str>& acquisition_order() const { return mOrder; }
  // The owned power of that name; null when not owned.
  stat_info* find_stat(const QM50::str& name) const;
  stat_info* stat_being_filled() const { return mFilling; }
  const std::map<QM50::str, stat_binding>& bindings() const { return mBindings; }
  int32_t mana_use() const { return mManaUse; }
  int32_t mana_add_amount() const { return mManaAdd; }
  int32_t mana_sub() const { return mManaSub; }

  // The saved masks: bit i for catalogue entry i owned (and armed).
  uint32_t owned_mask() const;
  uint32_t armed_mask() const;

 protected:
  // Adds an owned power (not yet owned) at the end of the acquisition order and shares out.
  stat_info* acquire(const QM50::str& name, int32_t capacity);
  // The catalogue from a list of names, at most kMaxCatalogue (the rest are logged and refused).
  void set_catalogue(const std::vector<QM50::str>& names);

  int32_t mManaUse = 0, mManaAdd = 0, mManaSub = 0;
  std::vector<QM50::str> mCatalogue;
  int32_t mPool = 0;
  stat_info* mFilling = nullptr;
  int32_t mHintsUsed = 0;
  std::map<QM50::str, std::unique_ptr<stat_info>> mOwned;
  std::vector<QM50::str> mOrder;
  // Scene name to binding; the first binding made in a scene is the one kept.
  std::map<QM50::str, stat_binding> mBindings;
};
