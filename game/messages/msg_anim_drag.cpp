#include "messages/msg_anim_drag.h"

#include "core/script/luatable.h"
#include "objects/msg_targets.h"
#include "objects/object.h"
#include "properties/var_bind_info.h"

msg_speed_set::msg_speed_set() {
  set_identity("speed_set", object::kKindAnimationObj, "Sets the speed of the animation.");
  const msg_field_decl fields[] = {{"speed", VT_FLOAT, &mSpeed}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_speed_set::apply(entity* target) {
  auto* t = target_as<msg_animation_target>(target);
  if (!t) return;
  t->msg_set_speed(mSpeed);
}

msg_play_set::msg_play_set() {
  set_identity("play_set", object::kKindAnimationObj, "Plays or pauses the animation.");
  const msg_field_decl fields[] = {{"play", VT_BOOL, &mPlay}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_play_set::apply(entity* target) {
  auto* t = target_as<msg_animation_target>(target);
  if (!t) return;
  t->msg_set_play(mPlay);
}

msg_backward_set::msg_backward_set() {
  set_identity("backward_set", object::kKindAnimationObj, "Sets the direction of playing.");
  const msg_field_decl fields[] = {{"backward", VT_BOOL, &mBackward}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_backward_set::apply(entity* target) {
  auto* t = target_as<msg_animation_target>(target);
  if (!t) return;
  t->msg_set_backward(mBackward);
}

msg_backward_switch::msg_backward_switch() {
  set_identity("backward_switch", object::kKindAnimationObj, "Switches the direction of playing.");
}

void msg_backward_switch::apply(entity* target) {
  auto* t = target_as<msg_animation_target>(target);
  if (!t) return;
  t->msg_set_backward(!t->msg_get_backward());
}

msg_rewind::msg_rewind() {
  set_identity("rewind", object::kKindAnimationObj, "Stops and rewinds an animation object.");
}

void msg_rewind::apply(entity* target) {
  auto* t = target_as<msg_animation_target>(target);
  if (!t) return;
  t->msg_rewind();
}

msg_load_anim_gfx::msg_load_anim_gfx() {
  set_identity("load_anim_gfx", object::kKindAnimationObj, "Reloads the animation's graphics.");
  const msg_field_decl fields[] = {{"file", VT_STRING, &mFile}, {"ext", VT_STRING, &mExt}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_load_anim_gfx::apply(entity* target) {
  auto* t = target_as<msg_animation_target>(target);
  if (!t) return;
  t->msg_load_gfx(mFile, mExt);
}

msg_on_drag_begin_info::msg_on_drag_begin_info() {
  set_identity("on_drag_begin_info", object::kKindDraggable,
               "Returns information about drag that began. x, y information about the clicking pos. dx, dy is "
               "infoirmation YOU set with shift. You might need to call more if you need (x, y) to set (dx, dy)");
  const msg_field_decl fields[] = {{"info", VT_LUATABLE, &mInfo}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_on_drag_begin_info::apply(entity* target) {
  auto* t = target_as<msg_draggable_target>(target);
  if (!t) return;
  if (!mInfo) return;
  const msg_drag_exchange& d = t->msg_drag();
  mInfo->SetNumber("x", d.x);
  mInfo->SetNumber("y", d.y);
  mInfo->SetNumber("dx", d.dx);
  mInfo->SetNumber("dy", d.dy);
}

msg_on_drag_begin_return_obj::msg_on_drag_begin_return_obj() {
  set_identity("on_drag_begin_return_obj", object::kKindDraggable, "Returns the object to the drag callback.");
  const msg_field_decl fields[] = {{"obj", VT_OBJECT, &mObj}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_on_drag_begin_return_obj::apply(entity* target) {
  auto* t = target_as<msg_draggable_target>(target);
  if (!t) return;
  t->msg_drag().other = mObj.get();
}

msg_on_drag_end_info::msg_on_drag_end_info() {
  set_identity("on_drag_end_info", object::kKindDraggable,
               "Returns information about drag that ended. obj is the object and x, y the place.");
  const msg_field_decl fields[] = {{"info", VT_LUATABLE, &mInfo}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_on_drag_end_info::apply(entity* target) {
  auto* t = target_as<msg_draggable_target>(target);
  if (!t) return;
  if (!mInfo) return;
  const msg_drag_exchange& d = t->msg_drag();
  mInfo->SetNumber("x", d.x);
  mInfo->SetNumber("y", d.y);
  if (d.other) mInfo->SetString("obj", d.other->get_name());
}

msg_on_drag_end_return_obj::msg_on_drag_end_return_obj() {
  set_identity("on_drag_end_return_obj", object::kKindDraggable, "Returns the object to the drag callback.");
  const msg_field_decl fields[] = {{"obj", VT_BOOL, &mObj}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_on_drag_end_return_obj::apply(entity* target) {
  auto* t = target_as<msg_draggable_target>(target);
  if (!t) return;
  t->msg_drag().accept = mObj;
}

msg_on_drag_leave_info::msg_on_drag_leave_info() {
  set_identity(
      "on_drag_leave_info", object::kKindDraggable,
      "Returns information about leaving message. obj is the object leaving and wanted is a bool that is true if the "
      "object was wanted by the destination, diff_ent is true if the destination entity is different from origin.");
  const msg_field_decl fields[] = {{"info", VT_LUATABLE, &mInfo}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_on_drag_leave_info::apply(entity* target) {
  auto* t = target_as<msg_draggable_target>(target);
  if (!t) return;
  if (!mInfo) return;
  const msg_drag_exchange& d = t->msg_drag();
  if (d.other) mInfo->SetString("obj", d.other->get_name());
  mInfo->SetBool("wanted", d.accepted);
  mInfo->SetBool("diff_ent", d.elsewhere);
}
