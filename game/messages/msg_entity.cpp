#include "messages/msg_entity.h"

#include "entities/ent_2d.h"
#include "properties/var_bind_info.h"

msg_pos_set::msg_pos_set() {
  set_identity("pos_set", entity::kKindEnt2d, "Sets the pos of an ent_2d.");
  const msg_field_decl fields[] = {{"x", VT_FLOAT, &mX}, {"y", VT_FLOAT, &mY}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_pos_set::apply(entity* target) {
  auto* t = target_as<ent_2d>(target);
  if (!t) return;
  t->set_pos(mX, mY);
}

msg_pos_corner_set::msg_pos_corner_set() {
  set_identity("pos_corner_set", entity::kKindEnt2d, "Sets the position of the corner of an ent_2d.");
  const msg_field_decl fields[] = {{"x", VT_FLOAT, &mX}, {"y", VT_FLOAT, &mY}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_pos_corner_set::apply(entity* target) {
  auto* t = target_as<ent_2d>(target);
  if (!t) return;
  t->set_corner_pos(mX, mY);
}

msg_print_at::msg_print_at() {
  set_identity("print_at", entity::kKindEnt2d,
               "Asks the entity to be printed in a position in the screen. This doesn't modify the actual x, y values "
               "of the entity.");
  const msg_field_decl fields[] = {{"x", VT_FLOAT, &mX}, {"y", VT_FLOAT, &mY}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_print_at::apply(entity* target) {
  auto* t = target_as<ent_2d>(target);
  if (!t) return;
  t->print_at(mX, mY);
}

msg_alpha_set::msg_alpha_set() {
  set_identity("alpha_set", entity::kKindEnt2d, "Sets the alpha of an ent_2d.");
  const msg_field_decl fields[] = {{"a", VT_FLOAT, &mA}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_alpha_set::apply(entity* target) {
  auto* t = target_as<ent_2d>(target);
  if (!t) return;
  t->set_alpha(mA);
}

msg_scale_set::msg_scale_set() {
  set_identity("scale_set", entity::kKindEnt2d, "Sets the scale of an ent_2d.");
  const msg_field_decl fields[] = {{"s", VT_FLOAT, &mS}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_scale_set::apply(entity* target) {
  auto* t = target_as<ent_2d>(target);
  if (!t) return;
  t->set_scale(mS);
}

msg_scale_xy_set::msg_scale_xy_set() {
  set_identity("scale_xy_set", entity::kKindEnt2d, "Sets the scale of an ent_2d independently.");
  const msg_field_decl fields[] = {{"s_x", VT_FLOAT, &mSX}, {"s_y", VT_FLOAT, &mSY}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_scale_xy_set::apply(entity* target) {
  auto* t = target_as<ent_2d>(target);
  if (!t) return;
  t->set_scale_xy(mSX, mSY);
}

msg_rotation_set::msg_rotation_set() {
  set_identity("rotation_set", entity::kKindEnt2d, "Sets the rotation of an ent_2d.");
  const msg_field_decl fields[] = {{"r", VT_FLOAT, &mR}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_rotation_set::apply(entity* target) {
  auto* t = target_as<ent_2d>(target);
  if (!t) return;
  t->set_rotation(mR);
}

msg_color_set::msg_color_set() {
  set_identity("color_set", entity::kKindEnt2d, "Sets the color of an ent_2d");
  const msg_field_decl fields[] = {{"c", VT_INT, &mC}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_color_set::apply(entity* target) {
  auto* t = target_as<ent_2d>(target);
  if (!t) return;
  t->set_color(mC);
}

msg_x_q::msg_x_q() {
  set_identity("x?", entity::kKindEnt2d, "Returns the x coord of an ent_2d");
  const msg_field_decl fields[] = {{"reply", VT_FLOAT, &mReply}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_x_q::apply(entity* target) {
  auto* t = target_as<ent_2d>(target);
  if (!t) return;
  float y = 0.0f;
  t->get_pos(&mReply, &y);
}

msg_y_q::msg_y_q() {
  set_identity("y?", entity::kKindEnt2d, "Returns the y coord of an ent_2d");
  const msg_field_decl fields[] = {{"reply", VT_FLOAT, &mReply}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_y_q::apply(entity* target) {
  auto* t = target_as<ent_2d>(target);
  if (!t) return;
  float x = 0.0f;
  t->get_pos(&x, &mReply);
}

msg_x_corner_q::msg_x_corner_q() {
  set_identity("x_corner?", entity::kKindEnt2d, "Returns the x coord of an ent_2d's upper left corner");
  const msg_field_decl fields[] = {{"reply", VT_FLOAT, &mReply}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_x_corner_q::apply(entity* target) {
  auto* t = target_as<ent_2d>(target);
  if (!t) return;
  float y = 0.0f;
  t->get_corner(&mReply, &y);
}

msg_y_corner_q::msg_y_corner_q() {
  set_identity("y_corner?", entity::kKindEnt2d, "Returns the y coord of an ent_2d's upper left corner");
  const msg_field_decl fields[] = {{"reply", VT_FLOAT, &mReply}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_y_corner_q::apply(entity* target) {
  auto* t = target_as<ent_2d>(target);
  if (!t) return;
  float x = 0.0f;
  t->get_corner(&x, &mReply);
}

msg_dx_q::msg_dx_q() {
  set_identity("dx?", entity::kKindEnt2d, "Returns the width of an ent_2d");
  const msg_field_decl fields[] = {{"reply", VT_INT, &mReply}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_dx_q::apply(entity* target) {
  auto* t = target_as<ent_2d>(target);
  if (!t) return;
  t->get_size(&mReply, nullptr);
}

msg_dy_q::msg_dy_q() {
  set_identity("dy?", entity::kKindEnt2d, "Returns the height of an ent_2d");
  const msg_field_decl fields[] = {{"reply", VT_INT, &mReply}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_dy_q::apply(entity* target) {
  auto* t = target_as<ent_2d>(target);
  if (!t) return;
  t->get_size(nullptr, &mReply);
}

msg_rotation_q::msg_rotation_q() {
  set_identity("rotation?", entity::kKindEnt2d, "Returns the rotation of an ent_2d");
  const msg_field_decl fields[] = {{"reply", VT_FLOAT, &mReply}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_rotation_q::apply(entity* target) {
  auto* t = target_as<ent_2d>(target);
  if (!t) return;
  mReply = t->get_rotation();
}

msg_alpha_q::msg_alpha_q() {
  set_identity("alpha?", entity::kKindEnt2d, "Returns the alpha of an ent_2d");
  const msg_field_decl fields[] = {{"reply", VT_FLOAT, &mReply}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_alpha_q::apply(entity* target) {
  auto* t = target_as<ent_2d>(target);
  if (!t) return;
  mReply = t->get_alpha();
}

msg_clickable_set::msg_clickable_set() {
  set_identity("clickable_set", entity::kKindEnt2d, "Sets the clickable state of an ent_2d.");
  const msg_field_decl fields[] = {{"clickable", VT_BOOL, &mClickable}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_clickable_set::apply(entity* target) {
  auto* t = target_as<ent_2d>(target);
  if (!t) return;
  t->set_clickable(mClickable);
}

msg_flip_set::msg_flip_set() {
  set_identity("flip_set", entity::kKindEnt2d, "Sets the flip state of an ent_2d.");
  const msg_field_decl fields[] = {{"h", VT_BOOL, &mH}, {"v", VT_BOOL, &mV}, {nullptr, 0, nullptr}};
  set_fields(fields);
}

void msg_flip_set::apply(entity* target) {
  auto* t = target_as<ent_2d>(target);
  if (!t) return;
  t->set_flips(mH, mV);
}
