/*
 * Lets scripts fill, query and steer a puzzle grid through msg_grid_target. Scripts count slots
 * from 1 and the target from 0, and the conversion happens here: slot_exists checks the script's
 * number, act then subtracts 1, and slot numbers going back gain 1. The grid_react messages
 * concern an insertion or removal that has just happened: grid_react_get reports it, and the
 * others pass the script's decision back to the grid.
 */
#include "messages/msg_grid.h"

#include "core/script/luatable.h"
#include "objects/msg_targets.h"
#include "objects/object.h"
#include "properties/datatype.h"
#include "properties/var_bind_info.h"

namespace {
// Tests the script's number before 1 is subtracted. With 6 slots, 1 to 6 pass and become 0 to 5,
// while 7 fails, as does 0, which an absent slot argument also gives. An empty grid accepts no
// number. Callers return on failure without logging.
bool slot_exists(msg_grid_target* grid, int32_t slot) { return slot >= 1 && slot <= grid->msg_slot_count(); }
}  // namespace

msg_grid_add_pair::msg_grid_add_pair() {
  declare("grid_add_pair", object::kKindGrid, "Adds the pair (obj, item) to the list of admited pairs in the grid.",
          {{"obj", VT_OBJECT, &mObj}, {"item", VT_OBJECT, &mItem}});
}

// Hands over the links themselves, whereas grid_put_item? resolves its link with get() at the
// moment of the call.
void msg_grid_add_pair::act(msg_grid_target& target) { target.msg_add_pair(mObj, mItem); }

msg_grid_obj_q::msg_grid_obj_q() {
  declare("grid_obj?", object::kKindGrid, "Returns the name of the object part of the pair in a slot.",
          {{"slot", VT_INT, &mSlot}, {"reply", VT_STRING, &mReply}});
}

void msg_grid_obj_q::act(msg_grid_target& target) {
  if (!slot_exists(&target, mSlot)) return;
  mReply = target.msg_slot_object_name(mSlot - 1);
}

msg_grid_item_q::msg_grid_item_q() {
  declare("grid_item?", object::kKindGrid, "Returns the item part of the pair in a slot.",
          {{"slot", VT_INT, &mSlot}, {"reply", VT_STRING, &mReply}});
}

void msg_grid_item_q::act(msg_grid_target& target) {
  if (!slot_exists(&target, mSlot)) return;
  mReply = target.msg_slot_item_name(mSlot - 1);
}

msg_grid_put_item_q::msg_grid_put_item_q() {
  declare("grid_put_item?", object::kKindGrid, "Puts a pair in a slot given the item.",
          {{"slot", VT_INT, &mSlot}, {"item", VT_OBJECT, &mItem}, {"reply", VT_BOOL, &mReply}});
}

void msg_grid_put_item_q::act(msg_grid_target& target) {
  if (!slot_exists(&target, mSlot)) return;
  mReply = target.msg_put_item(mItem.get(), mSlot - 1);
}

msg_grid_slot_clear::msg_grid_slot_clear() {
  declare("grid_slot_clear", object::kKindGrid, "Removes the pair in a slot.", {{"slot", VT_INT, &mSlot}});
}

void msg_grid_slot_clear::act(msg_grid_target& target) {
  if (!slot_exists(&target, mSlot)) return;
  target.msg_clear_slot(mSlot - 1);
}

msg_grid_slot_block::msg_grid_slot_block() {
  declare("grid_slot_block", object::kKindGrid, "Blocks (or not) a slot.",
          {{"slot", VT_INT, &mSlot}, {"block_cmd", VT_BOOL, &mBlockCmd}});
}

void msg_grid_slot_block::act(msg_grid_target& target) {
  if (!slot_exists(&target, mSlot)) return;
  target.msg_set_slot_blocked(mSlot - 1, mBlockCmd);
}

msg_grid_slot_add::msg_grid_slot_add() {
  declare("grid_slot_add", object::kKindGrid,
          "Adds an slot. Table is similar to the configuration one. Check documentation (*).",
          {{"slot_conf", VT_LUATABLE, &mSlotConf}});
}

void msg_grid_slot_add::act(msg_grid_target& target) {
  if (!mSlotConf) return;
  msg_grid_slot s;
  // Keys left out become 0 or empty text, and no value is refused here. The position keeps its
  // fraction as a float, while the sizes go through truncate_number.
  s.x = static_cast<float>(mSlotConf->GetNumber("x", 0.0));
  s.y = static_cast<float>(mSlotConf->GetNumber("y", 0.0));
  s.dx = truncate_number(mSlotConf->GetNumber("dx", 0.0));
  s.dy = truncate_number(mSlotConf->GetNumber("dy", 0.0));
  s.align = mSlotConf->GetString("align", QM50::str());
  s.valign = mSlotConf->GetString("valign", QM50::str());
  target.msg_add_slot(s);
}

msg_grid_reset::msg_grid_reset() {
  declare("grid_reset", object::kKindGrid, "Reset the whole grid, removing any item.");
}

void msg_grid_reset::act(msg_grid_target& target) { target.msg_reset(); }

msg_grid_slot_x_q::msg_grid_slot_x_q() {
  declare("grid_slot_x?", object::kKindGrid, "Returns the x position of the slot.",
          {{"slot", VT_INT, &mSlot}, {"reply", VT_FLOAT, &mReply}});
}

void msg_grid_slot_x_q::act(msg_grid_target& target) {
  if (!slot_exists(&target, mSlot)) return;
  float x = 0.0f, y = 0.0f;
  int32_t dx = 0, dy = 0;
  target.msg_slot_rect(mSlot - 1, &x, &y, &dx, &dy);
  // Answers the slot's centre, not its left edge. The halving is done in integers, so an odd width
  // loses its half: x = 100 and dx = 51 give 100 + 25 = 125.
  mReply = x + static_cast<float>(dx / 2);
}

msg_grid_slot_y_q::msg_grid_slot_y_q() {
  declare("grid_slot_y?", object::kKindGrid, "Returns the y position of the slot.",
          {{"slot", VT_INT, &mSlot}, {"reply", VT_FLOAT, &mReply}});
}

void msg_grid_slot_y_q::act(msg_grid_target& target) {
  if (!slot_exists(&target, mSlot)) return;
  float x = 0.0f, y = 0.0f;
  int32_t dx = 0, dy = 0;
  target.msg_slot_rect(mSlot - 1, &x, &y, &dx, &dy);
  // The vertical centre, found in the same way: y = 40 and dy = 30 give 55.
  mReply = y + static_cast<float>(dy / 2);
}

msg_grid_react_get::msg_grid_react_get() {
  declare("grid_react_get", object::kKindGrid,
          "Fills the table info with info about the insertion \t\t    or removal just happened. The table has the "
          "following fields. \t\t    slot: Slot number, obj: Object inserted or removed, \t\t    item: Item "
          "inserted or removed",
          {{"info", VT_LUATABLE, &mInfo}});
}

void msg_grid_react_get::act(msg_grid_target& target) {
  if (!mInfo) return;
  int32_t slot = 0;
  QM50::str obj, item;
  // With no reaction to describe, the script's table stays as it was, so one passed in empty comes
  // back without a slot key.
  if (!target.msg_reaction(&slot, &obj, &item)) return;
  // Returns to the script's count: internal slot 0 is written as 1, a number the other grid
  // messages accept directly.
  mInfo->SetNumber("slot", static_cast<double>(slot) + 1.0);
  mInfo->SetString("obj", obj);
  mInfo->SetString("item", item);
}

msg_grid_react_allow::msg_grid_react_allow() {
  declare("grid_react_allow", object::kKindGrid, "Reacts to the insertion of an item by allowing it or not.",
          {{"allow_cmd", VT_BOOL, &mAllowCmd}});
}

void msg_grid_react_allow::act(msg_grid_target& target) { target.msg_react_allow(mAllowCmd); }

msg_grid_react_choose_obj::msg_grid_react_choose_obj() {
  declare("grid_react_choose_obj", object::kKindGrid,
          "Selects the object you want to be put in the slot. It doesn't check stuff.", {{"obj", VT_STRING, &mObj}});
}

// The name goes on as text. Being a string field, it isn't resolved to an object on the way.
void msg_grid_react_choose_obj::act(msg_grid_target& target) { target.msg_react_choose(mObj); }

msg_grid_react_shift::msg_grid_react_shift() {
  declare("grid_react_shift", object::kKindGrid,
          "Shift the object after position is set. Coordinates are relative to object's center.",
          {{"x", VT_FLOAT, &mX}, {"y", VT_FLOAT, &mY}});
}

// An absent x or y reads as 0, which here simply means no shift on that axis.
void msg_grid_react_shift::act(msg_grid_target& target) { target.msg_react_shift(mX, mY); }

msg_grid_slot_q::msg_grid_slot_q() {
  declare("grid_slot?", object::kKindGrid,
          "Gets the slot number based on 'click' coordinates or zero if there isn't any.",
          {{"x", VT_FLOAT, &mX}, {"y", VT_FLOAT, &mY}, {"reply", VT_INT, &mReply}});
}

void msg_grid_slot_q::act(msg_grid_target& target) {
  // Set first, because the object is reused and the loop may find nothing; the slot of an earlier
  // click would otherwise be answered.
  mReply = 0;
  const int32_t n = target.msg_slot_count();
  for (int32_t i = 0; i < n; ++i) {
    float x = 0.0f, y = 0.0f;
    int32_t dx = 0, dy = 0;
    target.msg_slot_rect(i, &x, &y, &dx, &dy);
    // All four edges belong to the slot, and the first match wins. With slot 1 at x = 0, dx = 50
    // and slot 2 at x = 50 in the same row, a click at x = 50 answers 1, not 2.
    if (x <= mX && mX <= x + static_cast<float>(dx) && y <= mY && mY <= y + static_cast<float>(dy)) {
      mReply = i + 1;
      return;
    }
  }
}

msg_grid_paint_set::msg_grid_paint_set() {
  declare("grid_paint_set", object::kKindGrid, "Tells the grid to print its objects",
          {{"paint_set", VT_BOOL, &mPaintSet}});
}

// An absent paint_set reads as false, so a script has to send true explicitly to ask for painting.
void msg_grid_paint_set::act(msg_grid_target& target) { target.msg_set_paint(mPaintSet); }
