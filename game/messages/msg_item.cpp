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

msg_make_use::msg_make_use() { set_identity("make_use", object::kKindItem, "Uses one item."); }

void msg_make_use::apply(entity* target) {
  auto* t = target_as<msg_item_target>(target);
  if (!t) return;
  t->msg_spend_use();
}

msg_uses_q::msg_uses_q() {
  set_identity("uses?", object::kKindItem, "Gets the current number of uses of an item.");
  const msg_field_decl fields[] = {{"reply", VT_INT, &mReply}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_uses_q::apply(entity* target) {
  auto* t = target_as<msg_item_target>(target);
  if (!t) return;
  mReply = t->msg_get_current_uses();
}

msg_set_uses::msg_set_uses() {
  set_identity("set_uses", object::kKindItem, "Sets the number of uses.");
  const msg_field_decl fields[] = {{"uses", VT_INT, &mUses}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_set_uses::apply(entity* target) {
  auto* t = target_as<msg_item_target>(target);
  if (!t) return;
  t->msg_set_current_uses(mUses);
}

msg_restore_uses::msg_restore_uses() {
  set_identity("restore_uses", object::kKindItem, "Restores the original number of usages of an item.");
}

void msg_restore_uses::apply(entity* target) {
  auto* t = target_as<msg_item_target>(target);
  if (!t) return;
  t->msg_restore_uses();
}

msg_add_use::msg_add_use() { set_identity("add_use", object::kKindItem, "Adds a use to an item."); }

void msg_add_use::apply(entity* target) {
  auto* t = target_as<msg_item_target>(target);
  if (!t) return;
  const int32_t uses = t->msg_get_current_uses();
  if (uses < INT32_MAX) t->msg_set_current_uses(uses + 1);
}

msg_add_item_reject::msg_add_item_reject() {
  set_identity("add_item_reject", object::kKindItem,
               "Adds a rejection for the item that will happen when no other rejections do apply (low prio).");
  const msg_field_decl fields[] = {{"text", VT_STRING, &mText}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_add_item_reject::apply(entity* target) {
  auto* t = target_as<msg_item_target>(target);
  if (!t) return;
  t->msg_add_reject_text(mText);
}

msg_hard_return::msg_hard_return() {
  set_identity("hard_return", object::kKindGet, "Adjust the hard_return parameter.");
}

void msg_hard_return::apply(entity* target) {
  auto* t = target_as<msg_get_target>(target);
  if (!t) return;
  t->msg_hard_return();
}

msg_usable_allow_use::msg_usable_allow_use() {
  set_identity("usable_allow_use", object::kKindUsable, "Allows or not the usage of a usable.");
  const msg_field_decl fields[] = {{"allow", VT_BOOL, &mAllow}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_usable_allow_use::apply(entity* target) {
  auto* t = target_as<msg_usable_target>(target);
  if (!t) return;
  t->msg_set_use_allowed(mAllow);
}

msg_usable_reject::msg_usable_reject() {
  set_identity("usable_reject", object::kKindUsable,
               "Allows or not the reject of the usable. Only applies when use is not allowed.");
  const msg_field_decl fields[] = {{"reject", VT_BOOL, &mReject}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_usable_reject::apply(entity* target) {
  auto* t = target_as<msg_usable_target>(target);
  if (!t) return;
  t->msg_set_reject_allowed(mReject);
}

msg_usable_no_deactivate::msg_usable_no_deactivate() {
  set_identity("usable_no_deactivate", object::kKindUsable, "Avoids deactivation of an usable after using it.");
}

void msg_usable_no_deactivate::apply(entity* target) {
  auto* t = target_as<msg_usable_target>(target);
  if (!t) return;
  t->msg_set_deactivate_after_use(false);
}

msg_usable_used_by_q::msg_usable_used_by_q() {
  set_identity("usable_used_by?", object::kKindUsable, "Gets the item the usable was used by.");
  const msg_field_decl fields[] = {{"reply", VT_STRING, &mReply}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_usable_used_by_q::apply(entity* target) {
  auto* t = target_as<msg_usable_target>(target);
  if (!t) return;
  mReply = t->msg_used_by_name();
}

msg_state_q::msg_state_q() {
  set_identity("state?", object::kKindSwitch, "Return the state of the switch.");
  const msg_field_decl fields[] = {{"reply", VT_INT, &mReply}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_state_q::apply(entity* target) {
  auto* t = target_as<msg_switch_target>(target);
  if (!t) return;
  mReply = t->msg_get_state();
}

msg_state_set::msg_state_set() {
  set_identity("state_set", object::kKindSwitch, "Sets the state of the switch.");
  const msg_field_decl fields[] = {{"state", VT_INT, &mState}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_state_set::apply(entity* target) {
  auto* t = target_as<msg_switch_target>(target);
  if (!t) return;
  t->msg_set_state(mState);
}

msg_spin_arrive::msg_spin_arrive() {
  set_identity("spin_arrive", object::kKindSwitch, "Forces the switch to reach its destination when spinning.");
}

void msg_spin_arrive::apply(entity* target) {
  auto* t = target_as<msg_switch_target>(target);
  if (!t) return;
  t->msg_spin_arrive();
}

msg_angles_set::msg_angles_set() {
  set_identity("angles_set", object::kKindSwitch,
               "Sets the angles table of the switch. Table is just a set of angles.");
  const msg_field_decl fields[] = {{"angles", VT_LUATABLE, &mAngles}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_angles_set::apply(entity* target) {
  auto* t = target_as<msg_switch_target>(target);
  if (!t) return;
  if (!mAngles) return;
  const int32_t n = t->msg_rot_divisions();
  if (n > kMaxSwitchAngles) {
    report_bad_argument(target, "more rotation divisions than a switch can have");
    return;
  }
  std::vector<float> angles;
  for (int32_t i = 1; i <= n; ++i)
    angles.push_back(std::fmod(static_cast<float>(mAngles->GetNumberAt(i, 0.0)), kTwoPi));
  t->msg_append_angles(angles);
}
