/*
 * Declares the messages a grid understands, each a small class whose public fields carry the
 * arguments and, for a query, the answer. A sender fills the fields, the message is applied to an
 * entity, and the private act override does the work on the msg_grid_target it is handed. The
 * generic set keeps one instance of each class as a prototype, so the fields outlive a single send
 * and the next sender finds the old values in them.
 */
#pragma once

// The messages to grids: admitted pairs, slots and their contents, and the reaction to an
// insertion or removal in progress. Slot numbers are 1-based; a number outside the grid does
// nothing, so a query then keeps its previous reply.

#include <cstdint>

#include "core/base/str.h"
#include "messages/msg_base.h"
#include "objects/msg_targets.h"
#include "properties/object_link.h"

namespace QM50 {
// Only pointers to the table are stored here, so this declaration is enough; code that reads or
// fills a table has to include its header.
class TLuaTable;
}

class msg_grid_add_pair : public message_to<msg_grid_target> {
 public:
  msg_grid_add_pair();

  object_link mObj;
  object_link mItem;

 private:
  void act(msg_grid_target& target) override;
};

class msg_grid_obj_q : public message_to<msg_grid_target> {
 public:
  msg_grid_obj_q();

  // The initial 0 names no slot, because numbering starts at 1.
  int32_t mSlot = 0;
  QM50::str mReply;

 private:
  void act(msg_grid_target& target) override;
};

class msg_grid_item_q : public message_to<msg_grid_target> {
 public:
  msg_grid_item_q();

  int32_t mSlot = 0;
  QM50::str mReply;

 private:
  void act(msg_grid_target& target) override;
};

class msg_grid_put_item_q : public message_to<msg_grid_target> {
 public:
  msg_grid_put_item_q();

  int32_t mSlot = 0;
  object_link mItem;
  // Read it only for a slot known to exist: after a true for slot 3, a query for slot 0 still
  // shows true.
  bool mReply = false;

 private:
  void act(msg_grid_target& target) override;
};

class msg_grid_slot_clear : public message_to<msg_grid_target> {
 public:
  msg_grid_slot_clear();

  int32_t mSlot = 0;

 private:
  void act(msg_grid_target& target) override;
};

class msg_grid_slot_block : public message_to<msg_grid_target> {
 public:
  msg_grid_slot_block();

  int32_t mSlot = 0;
  bool mBlockCmd = false;

 private:
  void act(msg_grid_target& target) override;
};

class msg_grid_slot_add : public message_to<msg_grid_target> {
 public:
  msg_grid_slot_add();

  // Borrowed: the class has no destructor to free the table, and the pointer is null until the
  // argument is filled.
  QM50::TLuaTable* mSlotConf = nullptr;

 private:
  void act(msg_grid_target& target) override;
};

class msg_grid_reset : public message_to<msg_grid_target> {
 public:
  msg_grid_reset();

 private:
  void act(msg_grid_target& target) override;
};

class msg_grid_slot_x_q : public message_to<msg_grid_target> {
 public:
  msg_grid_slot_x_q();

  int32_t mSlot = 0;
  float mReply = 0.0f;

 private:
  void act(msg_grid_target& target) override;
};

class msg_grid_slot_y_q : public message_to<msg_grid_target> {
 public:
  msg_grid_slot_y_q();

  int32_t mSlot = 0;
  float mReply = 0.0f;

 private:
  void act(msg_grid_target& target) override;
};

class msg_grid_react_get : public message_to<msg_grid_target> {
 public:
  msg_grid_react_get();

  QM50::TLuaTable* mInfo = nullptr;

 private:
  void act(msg_grid_target& target) override;
};

class msg_grid_react_allow : public message_to<msg_grid_target> {
 public:
  msg_grid_react_allow();

  bool mAllowCmd = false;

 private:
  void act(msg_grid_target& target) override;
};

class msg_grid_react_choose_obj : public message_to<msg_grid_target> {
 public:
  msg_grid_react_choose_obj();

  // Plain text, unlike the object_link fields of msg_grid_add_pair, so this message holds no link
  // to an object.
  QM50::str mObj;

 private:
  void act(msg_grid_target& target) override;
};

class msg_grid_react_shift : public message_to<msg_grid_target> {
 public:
  msg_grid_react_shift();

  float mX = 0.0f;
  float mY = 0.0f;

 private:
  void act(msg_grid_target& target) override;
};

class msg_grid_slot_q : public message_to<msg_grid_target> {
 public:
  msg_grid_slot_q();

  float mX = 0.0f;
  float mY = 0.0f;
  // Slots count from 1, so the initial 0 cannot be mistaken for a real slot.
  int32_t mReply = 0;

 private:
  void act(msg_grid_target& target) override;
};

class msg_grid_paint_set : public message_to<msg_grid_target> {
 public:
  msg_grid_paint_set();

  bool mPaintSet = false;

 private:
  void act(msg_grid_target& target) override;
};
