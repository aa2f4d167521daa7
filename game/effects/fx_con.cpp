/*
 * Forwards an effect's value to one setter of the target entity. The target is a plain pointer
 * that the connector does not own, and it is tested on each write, so an effect can run before
 * set_target.
 */
#include "effects/fx_con.h"

#include "entities/ent_2d.h"

using namespace QM50;

void fx_con_x::set_value(float v) {
  if (!mTarget) return;
  float x = 0.0f, y = 0.0f;
  // The setter takes both coordinates, so the current y is read back first; writing a stored one
  // would undo another effect that moves y.
  mTarget->get_pos(&x, &y);
  mTarget->set_pos(v, y);
}

void fx_con_y::set_value(float v) {
  if (!mTarget) return;
  float x = 0.0f, y = 0.0f;
  mTarget->get_pos(&x, &y);
  mTarget->set_pos(x, v);
}

void fx_con_rotation::set_value(float v) {
  if (mTarget) mTarget->set_rotation(v);
}

void fx_con_scale::set_value(float v) {
  if (mTarget) mTarget->set_scale(v);
}

void fx_con_scale_x::set_value(float v) {
  if (!mTarget) return;
  float sx = 1.0f, sy = 1.0f;
  mTarget->get_scale(&sx, &sy);
  mTarget->set_scale_xy(v, sy);
}

void fx_con_scale_y::set_value(float v) {
  if (!mTarget) return;
  float sx = 1.0f, sy = 1.0f;
  mTarget->get_scale(&sx, &sy);
  mTarget->set_scale_xy(sx, v);
}

void fx_con_alpha::set_value(float v) {
  if (mTarget) mTarget->set_alpha(v);
}

void fx_con_color::set_color(int32_t c) {
  if (mTarget) mTarget->set_color(c);
}

std::unique_ptr<fx_con> fx_create_connector(const str& word) {
  if (word == "x") return std::make_unique<fx_con_x>();
  if (word == "y") return std::make_unique<fx_con_y>();
  if (word == "rotation") return std::make_unique<fx_con_rotation>();
  if (word == "scale") return std::make_unique<fx_con_scale>();
  if (word == "scale_x") return std::make_unique<fx_con_scale_x>();
  if (word == "scale_y") return std::make_unique<fx_con_scale_y>();
  if (word == "alpha") return std::make_unique<fx_con_alpha>();
  if (word == "color") return std::make_unique<fx_con_color>();
  // An unknown word is not logged here; fx::apply skips a null connector.
  return nullptr;
}
