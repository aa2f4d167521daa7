#pragma once

// A grid: a sprite object with rectangular slots into which the player puts scene objects by
// using inventory items on it, and from which a click takes them back into the inventory.
// Admitted pairs (object, item) say which object goes with which item; a filled slot holds one
// pair. Scripts take part through on_put and on_get and the grid messages, which steer the
// insertion or removal in progress. The scene kind "grid" (obj_grid_2d) aligns the placed
// objects in their slots and follows the grid when it moves.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/str.h"
#include "objects/msg_targets.h"
#include "objects/obj_sprite.h"
#include "properties/object_link.h"

namespace QM50 {
class TLuaFunction;
}

struct grid_pair {
  object_link obj;
  object_link item;
};

struct grid_slot {
  float x = 0.0f, y = 0.0f;  // upper-left corner in scene coordinates
  int32_t dx = 0, dy = 0;
  int32_t index = 0;
  object_link obj;
  object_link item;
  QM50::str align;
  QM50::str valign;
  bool blocked = false;
  float shift_x = 0.0f, shift_y = 0.0f;
};

class obj_grid : public obj_sprite, public msg_grid_target {
 public:
  obj_grid();
  ~obj_grid() override;

  // "on_get", "on_put", the sub-table "slots" (one element per slot), then the sprite object's.
  void bind_vars(var_bind_callback& cb) override;
  // An item dropped at the absolute point (x, y): put into the slot there when it is free and
  // an admitted pair takes the item; otherwise the object's rejection.
  bool use_item(object* item, float x, float y) override;
  // A filled, unblocked slot under the click hands its item back to the inventory.
  void click(float dx, float dy) override;
  // Also every held object.
  void set_active(bool active) override;
  // The sprite, then every held object at its own position, every frame.
  void print() override;
  // Aligns the slot's object in the slot; nothing here.
  virtual void place_in_slot(grid_slot* slot);

  // The first slot holding the point (borders included); null when none.
  grid_slot* slot_at(float x, float y);
  // Indexes are 0-based; one outside the grid does nothing.
  void set_slot_blocked(int32_t n, bool blocked);
  void clear_slot(int32_t n);
  // Every slot emptied and unblocked; the held objects deactivated.
  void reset();
  void add_pair(const object_link& obj, const object_link& item);
  // Puts the admitted pair of item into slot (on_put may refuse a pair or choose the object).
  bool put_item(object* item, grid_slot* slot);

  const std::vector<std::unique_ptr<grid_slot>>& slots() const { return mSlots; }
  const std::vector<grid_pair>& pairs() const { return mPairs; }
  // The slot of the insertion or removal whose callback runs; null outside on_put and on_get.
  grid_slot* current_slot() const { return mCurrentSlot; }
  bool is_putting() const { return mPutting; }
  bool paints() const { return mPaint; }

  // The message side (0-based slot indexes, checked by the messages).
  void msg_add_pair(const object_link& obj, const object_link& item) override { add_pair(obj, item); }
  int32_t msg_slot_count() override { return int32_t(mSlots.size()); }
  void msg_slot_rect(int32_t index, float* x, float* y, int32_t* dx, int32_t* dy) override;
  QM50::str msg_slot_object_name(int32_t index) override;
  QM50::str msg_slot_item_name(int32_t index) override;
  bool msg_put_item(object* item, int32_t index) override;
  void msg_clear_slot(int32_t index) override { clear_slot(index); }
  void msg_set_slot_blocked(int32_t index, bool blocked) override { set_slot_blocked(index, blocked); }
  void msg_add_slot(const msg_grid_slot& slot) override;
  void msg_reset() override { reset(); }
  bool msg_reaction(int32_t* slot_index, QM50::str* obj, QM50::str* item) override;
  void msg_react_allow(bool allow) override { mAllow = allow; }
  void msg_react_choose(const QM50::str& obj) override { mChosenName = obj; }
  void msg_react_shift(float x, float y) override;
  void msg_set_paint(bool paint) override { mPaint = paint; }

 protected:
  grid_slot* slot_by_index(int32_t n) const;
  // Runs on_put or on_get with slot as the reaction slot; outside them there is none, so the
  // reaction messages that need one do nothing.
  void run_reaction(grid_slot* slot, QM50::TLuaFunction* callback);
  // Slot n of the "slots" sub-table (appended when n is past the end).
  void bind_slot(int n, var_bind_callback& cb);
  // The registry the links of a slot or pair resolve in.
  void link_registry(object_link& link);

  std::vector<grid_pair> mPairs;
  QM50::TLuaFunction* mOnGet = nullptr;
  QM50::TLuaFunction* mOnPut = nullptr;
  grid_slot* mCurrentSlot = nullptr;
  grid_pair mCurrentPair;
  bool mPutting = false;
  bool mAllow = true;
  bool mPaint = false;
  QM50::str mChosenName;
  std::vector<std::unique_ptr<grid_slot>> mSlots;
};

class obj_grid_2d : public obj_grid {
 public:
  // The factory function of kind "grid".
  static object* create() { return new obj_grid_2d(); }

  // Aligns the slot's object: "left", "center", "right" ("top", "center", "bottom"); any other
  // text keeps the object's own coordinate; then the slot's shift.
  void place_in_slot(grid_slot* slot) override;
  // Moves the slots with the grid and places the held objects again.
  void set_pos(float x, float y) override;
  // Also every slot's rectangle, in green.
  void draw_debug_outline(bool a, bool b, bool c) override;
};
