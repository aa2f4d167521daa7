/*
 * Defines the messages that control animations and those that exchange data with drag callbacks.
 * Each constructor declares a message's name, destination kind and any fields, tying a field's Lua
 * key to the address of a member. Sending fills those members from the argument table first, and
 * act then works on the target with them. Animation messages forward their values to the target,
 * while drag messages read or write the target's msg_drag record, which carries state from one
 * message to the next.
 */
#include "messages/msg_anim_drag.h"

#include "core/script/luatable.h"
#include "objects/msg_targets.h"
#include "objects/object.h"
#include "properties/var_bind_info.h"

msg_speed_set::msg_speed_set() {
  // The key "speed" names the Lua argument, so sending speed = 2 makes act pass 2 to
  // msg_set_speed.
  declare("speed_set", object::kKindAnimationObj, "Sets the speed of the animation.", {{"speed", VT_FLOAT, &mSpeed}});
}

void msg_speed_set::act(msg_animation_target& target) { target.msg_set_speed(mSpeed); }

msg_play_set::msg_play_set() {
  declare("play_set", object::kKindAnimationObj, "Plays or pauses the animation.", {{"play", VT_BOOL, &mPlay}});
}

void msg_play_set::act(msg_animation_target& target) { target.msg_set_play(mPlay); }

msg_backward_set::msg_backward_set() {
  declare("backward_set", object::kKindAnimationObj, "Sets the direction of playing.",
          {{"backward", VT_BOOL, &mBackward}});
}

void msg_backward_set::act(msg_animation_target& target) { target.msg_set_backward(mBackward); }

msg_backward_switch::msg_backward_switch() {
  declare("backward_switch", object::kKindAnimationObj, "Switches the direction of playing.");
}

// Takes no argument: the new direction is the negation of what the target reports, so a reported
// true is set to false.
void msg_backward_switch::act(msg_animation_target& target) { target.msg_set_backward(!target.msg_get_backward()); }

msg_rewind::msg_rewind() { declare("rewind", object::kKindAnimationObj, "Stops and rewinds an animation object."); }

void msg_rewind::act(msg_animation_target& target) { target.msg_rewind(); }

msg_load_anim_gfx::msg_load_anim_gfx() {
  declare("load_anim_gfx", object::kKindAnimationObj, "Reloads the animation's graphics.",
          {{"file", VT_STRING, &mFile}, {"ext", VT_STRING, &mExt}});
}

void msg_load_anim_gfx::act(msg_animation_target& target) { target.msg_load_gfx(mFile, mExt); }

msg_on_drag_begin_info::msg_on_drag_begin_info() {
  declare("on_drag_begin_info", object::kKindDraggable,
          "Returns information about drag that began. x, y information about the clicking pos. dx, dy is "
          "infoirmation YOU set with shift. You might need to call more if you need (x, y) to set (dx, dy)",
          {{"info", VT_LUATABLE, &mInfo}});
}

void msg_on_drag_begin_info::act(msg_draggable_target& target) {
  // The results go into the table the sender supplied, so without one there is nowhere to write
  // them.
  if (!mInfo) return;
  const msg_drag_exchange& d = target.msg_drag();
  mInfo->SetNumber("x", d.x);
  mInfo->SetNumber("y", d.y);
  mInfo->SetNumber("dx", d.dx);
  mInfo->SetNumber("dy", d.dy);
}

msg_on_drag_begin_return_obj::msg_on_drag_begin_return_obj() {
  declare("on_drag_begin_return_obj", object::kKindDraggable, "Returns the object to the drag callback.",
          {{"obj", VT_OBJECT, &mObj}});
}

// Replaces other in the shared record; the end and leave infos take the object's name from that
// field.
void msg_on_drag_begin_return_obj::act(msg_draggable_target& target) { target.msg_drag().other = mObj.get(); }

msg_on_drag_end_info::msg_on_drag_end_info() {
  declare("on_drag_end_info", object::kKindDraggable,
          "Returns information about drag that ended. obj is the object and x, y the place.",
          {{"info", VT_LUATABLE, &mInfo}});
}

void msg_on_drag_end_info::act(msg_draggable_target& target) {
  if (!mInfo) return;
  const msg_drag_exchange& d = target.msg_drag();
  mInfo->SetNumber("x", d.x);
  mInfo->SetNumber("y", d.y);
  // With no object the key is not written, so an obj entry already in the sender's table stays as
  // it was.
  if (d.other) mInfo->SetString("obj", d.other->get_name());
}

msg_on_drag_end_return_obj::msg_on_drag_end_return_obj() {
  declare("on_drag_end_return_obj", object::kKindDraggable, "Returns the object to the drag callback.",
          {{"obj", VT_BOOL, &mObj}});
}

// Here obj is declared as a bool and lands in accept; the leave info reports accepted, a different
// field.
void msg_on_drag_end_return_obj::act(msg_draggable_target& target) { target.msg_drag().accept = mObj; }

msg_on_drag_leave_info::msg_on_drag_leave_info() {
  declare(
      "on_drag_leave_info", object::kKindDraggable,
      "Returns information about leaving message. obj is the object leaving and wanted is a bool that is true if the "
      "object was wanted by the destination, diff_ent is true if the destination entity is different from origin.",
      {{"info", VT_LUATABLE, &mInfo}});
}

void msg_on_drag_leave_info::act(msg_draggable_target& target) {
  if (!mInfo) return;
  const msg_drag_exchange& d = target.msg_drag();
  if (d.other) mInfo->SetString("obj", d.other->get_name());
  mInfo->SetBool("wanted", d.accepted);
  mInfo->SetBool("diff_ent", d.elsewhere);
}
