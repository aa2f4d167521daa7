#pragma once

// The messages to grids: admitted pairs, slots and their contents, and the reaction to an
// insertion or removal in progress. Slot numbers are 1-based; a number outside the grid does
// nothing, so a query then keeps its previous reply.

#include <cstdint>

#include "core/base/str.h"
#include "messages/msg_base.h"
#include "properties/object_link.h"

namespace QM50 {
class TLuaTable;
}

class msg_grid_add_pair : public message {
 public:
  msg_grid_add_pair();
  void apply(entity* target) override;

  object_link mObj;
  object_link mItem;
};

class msg_grid_obj_q : public message {
 public:
  msg_grid_obj_q();
  void apply(entity* target) override;

  int32_t mSlot = 0;
  QM50::str mReply;
};

class msg_grid_item_q : public message {
 public:
  msg_grid_item_q();
  void apply(entity* target) override;

  int32_t mSlot = 0;
  QM50::str mReply;
};

class msg_grid_put_item_q : public message {
 public:
  msg_grid_put_item_q();
  void apply(entity* target) override;

  int32_t mSlot = 0;
  object_link mItem;
  bool mReply = false;
};

class msg_grid_slot_clear : public message {
 public:
  msg_grid_slot_clear();
  void apply(entity* target) override;

  int32_t mSlot = 0;
};

class msg_grid_slot_block : public message {
 public:
  msg_grid_slot_block();
  void apply(entity* target) override;

  int32_t mSlot = 0;
  bool mBlockCmd = false;
};

class msg_grid_slot_add : public message {
 public:
  msg_grid_slot_add();
  void apply(entity* target) override;

  QM50::TLuaTable* mSlotConf = nullptr;
};

class msg_grid_reset : public message {
 public:
  msg_grid_reset();
  void apply(entity* target) override;
};

class msg_grid_slot_x_q : public message {
 public:
  msg_grid_slot_x_q();
  void apply(entity* target) override;

  int32_t mSlot = 0;
  float mReply = 0.0f;
};

class msg_grid_slot_y_q : public message {
 public:
  msg_grid_slot_y_q();
  void apply(entity* target) override;

  int32_t mSlot = 0;
  float mReply = 0.0f;
};

class msg_grid_react_get : public message {
 public:
  msg_grid_react_get();
  void apply(entity* target) override;

  QM50::TLuaTable* mInfo = nullptr;
};

class msg_grid_react_allow : public message {
 public:
  msg_grid_react_allow();
  void apply(entity* target) override;

  bool mAllowCmd = false;
};

class msg_grid_react_choose_obj : public message {
 public:
  msg_grid_react_choose_obj();
  void apply(entity* target) override;

  QM50::str mObj;
};

class msg_grid_react_shift : public message {
 public:
  msg_grid_react_shift();
  void apply(entity* target) override;

  float mX = 0.0f;
  float mY = 0.0f;
};

class msg_grid_slot_q : public message {
 public:
  msg_grid_slot_q();
  void apply(entity* target) override;

  float mX = 0.0f;
  float mY = 0.0f;
  int32_t mReply = 0;
};

class msg_grid_paint_set : public message {
 public:
  msg_grid_paint_set();
  void apply(entity* target) override;

  bool mPaintSet = false;
};
