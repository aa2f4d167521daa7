#pragma once

// An item: a sprite object the player holds in the inventory and uses on scene objects. It
// counts its uses (a counter drawn on its inventory picture, as a percentage when max_uses is
// set), answers to its name from every scene, and keeps rejection texts of its own that objects
// it is wrongly used on may show.

#include <cstdint>
#include <vector>

#include "core/base/str.h"
#include "entities/ent_text.h"
#include "objects/msg_targets.h"
#include "objects/obj_sprite.h"
#include "properties/object_list.h"

namespace QM50 {
class TLuaFunction;
}

class obj_item : public obj_sprite, public msg_item_target {
 public:
  obj_item();
  ~obj_item() override;

  void bind_vars(var_bind_callback& cb) override;
  void init() override;
  // The current sprite, then the use counter when it has something to say.
  void print_at(float x, float y) override;
  // Another item used on this one: accepted (the game state is requested) when used_by lists it
  // and it has uses left; otherwise rejected.
  bool use_item(object* item, float x, float y) override;
  // By name alone: an item is found from every scene.
  bool matches(const object_realm* realm, const QM50::str& name) const override;
  // Enters the inventory, runs on_get, forgets its return slot, plays the pick sound.
  void on_collected() override;
  const std::vector<QM50::str>& item_reject_texts() const override { return mRejectTexts; }

  // Picked up from the inventory bar: the pick sound and on_take.
  void take();
  // A successful use: on_use, one use spent; with none left the item leaves the inventory and
  // deactivates.
  void make_use();
  // One use fewer, never below 0 (a stored negative count stays as it is).
  void spend_use();
  void restore_uses() { mCurrentUses = mUses; }

  // The counter's text and font size for the current counts.
  QM50::str counter_text() const;
  int32_t counter_font_size() const;
  // Whether print_at draws the counter.
  bool shows_counter() const { return mShowCounter && (mCurrentUses > 1 || mMaxUses >= 1); }

  int32_t get_uses() const { return mUses; }
  int32_t get_max_uses() const { return mMaxUses; }
  int32_t get_current_uses() const { return mCurrentUses; }
  void set_current_uses(int32_t n) { mCurrentUses = n; }
  bool is_unique() const { return mUnique; }
  void set_show_counter(bool on) { mShowCounter = on; }
  int32_t get_return_slot() const { return mReturnSlot; }
  void set_return_slot(int32_t slot) { mReturnSlot = slot; }
  const object_sound& pick_sound() const { return mPickSound; }
  object_list& used_by() { return mUsedBy; }
  ent_text& counter() { return mCounter; }

  // The message side.
  void msg_spend_use() override { spend_use(); }
  void msg_restore_uses() override { restore_uses(); }
  int32_t msg_get_current_uses() override { return mCurrentUses; }
  void msg_set_current_uses(int32_t n) override { mCurrentUses = n; }
  void msg_add_reject_text(const QM50::str& text) override { mRejectTexts.push_back(text); }

 protected:
  QM50::TLuaFunction* mOnGet = nullptr;
  QM50::TLuaFunction* mOnUse = nullptr;
  QM50::TLuaFunction* mOnTake = nullptr;
  int32_t mMaxUses = 0;
  int32_t mUses = 1;
  QM50::str mCounterText = "1";
  ent_text mCounter;
  int32_t mCounterSize = 0;
  object_list mUsedBy;
  QM50::str mMat;
  int32_t mCurrentUses = 1;
  bool mShowCounter = true;
  bool mUnique = false;
  int32_t mReturnSlot = -1;
  object_sound mPickSound;
  std::vector<QM50::str> mRejectTexts;
};

class obj_item_2d : public obj_item {
 public:
  // The factory function of kind "item".
  static object* create() { return new obj_item_2d(); }
};
