/*
 * Changes of position, alpha and rotation go to both the base object and the particle entity
 * mParts, so the two stay in step. init loads the system first and then hands over the position
 * and active state, since the setters pass on only later changes.
 */
#include "objects/obj_particles.h"

#include "entities/prim_painter.h"
#include "properties/var_bind_callback.h"

obj_particles::obj_particles() {
  mKind = kKindParticles;
  mClassName = "obj_particles";
}

void obj_particles::bind_vars(var_bind_callback& cb) {
  object::bind_vars(cb);
  bind_center_vars(cb);
  cb.bind(content_file_info(&mConfFile, "The configuration file path.", false), "conf_file");
}

void obj_particles::init() {
  object::init();
  // Activation switches the emitter itself; a fade would only dim the particles.
  mFade.set_target(nullptr);
  mParts.load_system(mConfFile);
  set_pos(mX, mY);
  mParts.set_active(mActive);
}

void obj_particles::update() {
  object::update();
  mParts.update();
}

void obj_particles::print() {
  object::print();
  mParts.print();
}

void obj_particles::print_at(float x, float y) {
  object::print_at(x, y);
  mParts.print_at(x, y);
}

void obj_particles::set_pos(float x, float y) {
  object::set_pos(x, y);
  mParts.set_pos(x, y);
}

void obj_particles::set_alpha(float a) {
  object::set_alpha(a);
  mParts.set_alpha(a);
}

void obj_particles::set_rotation(float r) {
  object::set_rotation(r);
  mParts.set_rotation(r);
}

void obj_particles::set_active(bool active) {
  // The comparison has to come before the base call, which may update mActive; after it, a real
  // switch could look like no change and the emitter would keep its old state.
  if (active != mActive) mParts.set_active(active);
  object::set_active(active);
}

void obj_particles::draw_debug_outline(bool, bool, bool c) {
  prim_painter painter;
  painter.begin();
  painter.rect_outline(mX - 10.0f, mY - 10.0f, mX + 10.0f, mY + 10.0f, 5.0f, c ? 6 : 9);
}
