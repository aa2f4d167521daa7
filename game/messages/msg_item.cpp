/*
 * Carries out the messages for items, gets, usables and switches. Each constructor declares a
 * script name, the kind of entity addressed, a help text and the addresses of the argument fields;
 * act then forwards those fields to one method of the target, or stores the target's answer in
 * mReply. The state itself stays in the target, so these classes hold nothing but arguments.
 * Adding a use and setting angles are the two that compute something on the way.
 */
#include "messages/msg_item.h"

#include <cmath>
#include <vector>

#include "core/script/luatable.h"
#include "objects/msg_targets.h"
#include "objects/object.h"
#include "properties/var_bind_info.h"

namespace {
// A whole turn as the switch computes it.
constexpr float kTwoPi = 6.2831855f;
// More angles than any switch could show one by one; a larger count is a content error.
constexpr int32_t kMaxSwitchAngles = 4096;
}  // namespace

msg_make_use::msg_make_use() { declare("make_use", object::kKindItem, "Uses one item."); }

void msg_make_use::act(msg_item_target& target) { target.msg_spend_use(); }

msg_uses_q::msg_uses_q() {
  declare("uses?", object::kKindItem, "Gets the current number of uses of an item.", {{"reply", VT_INT, &mReply}});
}

void msg_uses_q::act(msg_item_target& target) { mReply = target.msg_get_current_uses(); }

msg_set_uses::msg_set_uses() {
  declare("set_uses", object::kKindItem, "Sets the number of uses.", {{"uses", VT_INT, &mUses}});
}

// Replaces the count with the given number as it stands; any limit on it is up to the target.
void msg_set_uses::act(msg_item_target& target) { target.msg_set_current_uses(mUses); }

msg_restore_uses::msg_restore_uses() {
  declare("restore_uses", object::kKindItem, "Restores the original number of usages of an item.");
}

void msg_restore_uses::act(msg_item_target& target) { target.msg_restore_uses(); }

msg_add_use::msg_add_use() { declare("add_use", object::kKindItem, "Adds a use to an item."); }

void msg_add_use::act(msg_item_target& target) {
  // There is no increment call on the target, so the count is read, raised and written back: 3
  // becomes 4. A count already at INT32_MAX is left alone, because adding 1 would overflow a
  // signed integer.
  const int32_t uses = target.msg_get_current_uses();
  if (uses < INT32_MAX) target.msg_set_current_uses(uses + 1);
}

msg_add_item_reject::msg_add_item_reject() {
  declare("add_item_reject", object::kKindItem,
          "Adds a rejection for the item that will happen when no other rejections do apply (low prio).",
          {{"text", VT_STRING, &mText}});
}

void msg_add_item_reject::act(msg_item_target& target) { target.msg_add_reject_text(mText); }

msg_hard_return::msg_hard_return() { declare("hard_return", object::kKindGet, "Adjust the hard_return parameter."); }

void msg_hard_return::act(msg_get_target& target) { target.msg_hard_return(); }

msg_usable_allow_use::msg_usable_allow_use() {
  declare("usable_allow_use", object::kKindUsable, "Allows or not the usage of a usable.",
          {{"allow", VT_BOOL, &mAllow}});
}

void msg_usable_allow_use::act(msg_usable_target& target) { target.msg_set_use_allowed(mAllow); }

msg_usable_reject::msg_usable_reject() {
  declare("usable_reject", object::kKindUsable,
          "Allows or not the reject of the usable. Only applies when use is not allowed.",
          {{"reject", VT_BOOL, &mReject}});
}

void msg_usable_reject::act(msg_usable_target& target) { target.msg_set_reject_allowed(mReject); }

msg_usable_no_deactivate::msg_usable_no_deactivate() {
  declare("usable_no_deactivate", object::kKindUsable, "Avoids deactivation of an usable after using it.");
}

// One-way: the message has no argument, and no other message in this file passes true again.
void msg_usable_no_deactivate::act(msg_usable_target& target) { target.msg_set_deactivate_after_use(false); }

msg_usable_used_by_q::msg_usable_used_by_q() {
  declare("usable_used_by?", object::kKindUsable, "Gets the item the usable was used by.",
          {{"reply", VT_STRING, &mReply}});
}

void msg_usable_used_by_q::act(msg_usable_target& target) { mReply = target.msg_used_by_name(); }

msg_state_q::msg_state_q() {
  declare("state?", object::kKindSwitch, "Return the state of the switch.", {{"reply", VT_INT, &mReply}});
}

void msg_state_q::act(msg_switch_target& target) { mReply = target.msg_get_state(); }

msg_state_set::msg_state_set() {
  declare("state_set", object::kKindSwitch, "Sets the state of the switch.", {{"state", VT_INT, &mState}});
}

void msg_state_set::act(msg_switch_target& target) { target.msg_set_state(mState); }

msg_spin_arrive::msg_spin_arrive() {
  declare("spin_arrive", object::kKindSwitch, "Forces the switch to reach its destination when spinning.");
}

void msg_spin_arrive::act(msg_switch_target& target) { target.msg_spin_arrive(); }

msg_angles_set::msg_angles_set() {
  declare("angles_set", object::kKindSwitch, "Sets the angles table of the switch. Table is just a set of angles.",
          {{"angles", VT_LUATABLE, &mAngles}});
}

// Takes the entity itself instead of a converted target, because report_bad_argument needs it.
// That is why the cast is done here; an entity of another type, or a missing table, ends the call
// with nothing changed.
void msg_angles_set::apply(entity* target) {
  auto* t = target_as<msg_switch_target>(target);
  if (!t) return;
  if (!mAngles) return;
  const int32_t n = t->msg_rot_divisions();
  // Checked before the list is built, so an absurd count costs neither memory nor time, and the
  // switch keeps the angles it has.
  if (n > kMaxSwitchAngles) {
    report_bad_argument(target, "more rotation divisions than a switch can have");
    return;
  }
  std::vector<float> angles;
  // The switch decides how many angles are read, not the table: with 4 divisions and 3 entries the
  // fourth angle is the default 0, and a fifth entry would be ignored. fmod brings each angle
  // within one turn but keeps its sign, so 7.0 becomes about 0.717 and -7.0 about -0.717. A count
  // of zero or less skips the loop and passes on an empty list.
  for (int32_t i = 1; i <= n; ++i)
    angles.push_back(std::fmod(static_cast<float>(mAngles->GetNumberAt(i, 0.0)), kTwoPi));
  t->msg_append_angles(angles);
}
