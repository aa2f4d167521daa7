/*
 * Connects script message names to the setters and getters of ent_2d. A set message is filled by
 * read_args, and its act makes one call on the target; a query, whose name ends in a question
 * mark, has just a reply field that act fills. The target is the entity class itself and not a
 * message interface, so the cast in apply accepts whatever derives from ent_2d. No value is
 * clamped or checked before the call.
 */
#include "messages/msg_entity.h"

#include "entities/ent_2d.h"
#include "properties/var_bind_info.h"

msg_pos_set::msg_pos_set() {
  // Both coordinates are passed on every time: with x = 30 and no y, the call is set_pos(30, 0).
  declare("pos_set", entity::kKindEnt2d, "Sets the pos of an ent_2d.", {{"x", VT_FLOAT, &mX}, {"y", VT_FLOAT, &mY}});
}

void msg_pos_set::act(ent_2d& target) { target.set_pos(mX, mY); }

msg_pos_corner_set::msg_pos_corner_set() {
  declare("pos_corner_set", entity::kKindEnt2d, "Sets the position of the corner of an ent_2d.",
          {{"x", VT_FLOAT, &mX}, {"y", VT_FLOAT, &mY}});
}

// Works on the corner and not on the point pos_set moves; the matching queries are x_corner? and
// y_corner?, not x? and y?.
void msg_pos_corner_set::act(ent_2d& target) { target.set_corner_pos(mX, mY); }

msg_print_at::msg_print_at() {
  declare("print_at", entity::kKindEnt2d,
          "Asks the entity to be printed in a position in the screen. This doesn't modify the actual x, y values "
          "of the entity.",
          {{"x", VT_FLOAT, &mX}, {"y", VT_FLOAT, &mY}});
}

void msg_print_at::act(ent_2d& target) { target.print_at(mX, mY); }

msg_alpha_set::msg_alpha_set() {
  // An absent a reads as 0, so an empty argument table asks for alpha 0, not for no change.
  declare("alpha_set", entity::kKindEnt2d, "Sets the alpha of an ent_2d.", {{"a", VT_FLOAT, &mA}});
}

void msg_alpha_set::act(ent_2d& target) { target.set_alpha(mA); }

msg_scale_set::msg_scale_set() {
  declare("scale_set", entity::kKindEnt2d, "Sets the scale of an ent_2d.", {{"s", VT_FLOAT, &mS}});
}

void msg_scale_set::act(ent_2d& target) { target.set_scale(mS); }

msg_scale_xy_set::msg_scale_xy_set() {
  declare("scale_xy_set", entity::kKindEnt2d, "Sets the scale of an ent_2d independently.",
          {{"s_x", VT_FLOAT, &mSX}, {"s_y", VT_FLOAT, &mSY}});
}

// A missing factor becomes 0, not 1: s_x = 2 alone calls set_scale_xy(2, 0).
void msg_scale_xy_set::act(ent_2d& target) { target.set_scale_xy(mSX, mSY); }

msg_rotation_set::msg_rotation_set() {
  declare("rotation_set", entity::kKindEnt2d, "Sets the rotation of an ent_2d.", {{"r", VT_FLOAT, &mR}});
}

void msg_rotation_set::act(ent_2d& target) { target.set_rotation(mR); }

msg_color_set::msg_color_set() {
  // The color travels as one whole number and is passed on undivided.
  declare("color_set", entity::kKindEnt2d, "Sets the color of an ent_2d", {{"c", VT_INT, &mC}});
}

void msg_color_set::act(ent_2d& target) { target.set_color(mC); }

msg_x_q::msg_x_q() {
  declare("x?", entity::kKindEnt2d, "Returns the x coord of an ent_2d", {{"reply", VT_FLOAT, &mReply}});
}

void msg_x_q::act(ent_2d& target) {
  float y = 0.0f;
  // get_pos delivers both coordinates in one call, so the unwanted y goes into a local while x is
  // written straight into the reply member.
  target.get_pos(&mReply, &y);
}

msg_y_q::msg_y_q() {
  declare("y?", entity::kKindEnt2d, "Returns the y coord of an ent_2d", {{"reply", VT_FLOAT, &mReply}});
}

void msg_y_q::act(ent_2d& target) {
  float x = 0.0f;
  target.get_pos(&x, &mReply);
}

msg_x_corner_q::msg_x_corner_q() {
  declare("x_corner?", entity::kKindEnt2d, "Returns the x coord of an ent_2d's upper left corner",
          {{"reply", VT_FLOAT, &mReply}});
}

void msg_x_corner_q::act(ent_2d& target) {
  float y = 0.0f;
  target.get_corner(&mReply, &y);
}

msg_y_corner_q::msg_y_corner_q() {
  declare("y_corner?", entity::kKindEnt2d, "Returns the y coord of an ent_2d's upper left corner",
          {{"reply", VT_FLOAT, &mReply}});
}

void msg_y_corner_q::act(ent_2d& target) {
  float x = 0.0f;
  target.get_corner(&x, &mReply);
}

msg_dx_q::msg_dx_q() {
  declare("dx?", entity::kKindEnt2d, "Returns the width of an ent_2d", {{"reply", VT_INT, &mReply}});
}

// The dimension not wanted is passed as null, so no spare local is needed here. The reply is an
// integer, and its text has no decimals.
void msg_dx_q::act(ent_2d& target) { target.get_size(&mReply, nullptr); }

msg_dy_q::msg_dy_q() {
  declare("dy?", entity::kKindEnt2d, "Returns the height of an ent_2d", {{"reply", VT_INT, &mReply}});
}

void msg_dy_q::act(ent_2d& target) { target.get_size(nullptr, &mReply); }

msg_rotation_q::msg_rotation_q() {
  declare("rotation?", entity::kKindEnt2d, "Returns the rotation of an ent_2d", {{"reply", VT_FLOAT, &mReply}});
}

void msg_rotation_q::act(ent_2d& target) { mReply = target.get_rotation(); }

msg_alpha_q::msg_alpha_q() {
  declare("alpha?", entity::kKindEnt2d, "Returns the alpha of an ent_2d", {{"reply", VT_FLOAT, &mReply}});
}

void msg_alpha_q::act(ent_2d& target) { mReply = target.get_alpha(); }

msg_clickable_set::msg_clickable_set() {
  declare("clickable_set", entity::kKindEnt2d, "Sets the clickable state of an ent_2d.",
          {{"clickable", VT_BOOL, &mClickable}});
}

void msg_clickable_set::act(ent_2d& target) { target.set_clickable(mClickable); }

msg_flip_set::msg_flip_set() {
  declare("flip_set", entity::kKindEnt2d, "Sets the flip state of an ent_2d.",
          {{"h", VT_BOOL, &mH}, {"v", VT_BOOL, &mV}});
}

// Both axes are set together: h = true without v calls set_flips(true, false), which asks for no
// vertical flip even if one was set before.
void msg_flip_set::act(ent_2d& target) { target.set_flips(mH, mV); }
