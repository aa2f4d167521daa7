/*
 * Couples a scene object with an inner button entity. Position, hover, drawing and clicks go to
 * the object first and then to the button, so both must be kept in step. The button reports its
 * click to mCallback, which runs the script function on behalf of the object.
 */
#include "objects/obj_button.h"

#include "core/script/luafunction.h"
#include "properties/var_bind_callback.h"

obj_button::obj_button() {
  mKind = kKindButtonObj;
  mClassName = "obj_button";
}

void obj_button_cb::call(float, float) {
  if (mObject && mFunction) mObject->run_function(mFunction);
}

obj_button_2d::~obj_button_2d() {
  // The callback record is destroyed before mButton, being declared after it, so the button must
  // let go of it first.
  mButton.set_on_click(nullptr);
  delete mCallback.mFunction;
}

void obj_button_2d::bind_vars(var_bind_callback& cb) {
  bind_owned_callback(cb, mCallback.mFunction, "Function executed when the button is clicked.", "on_button_click");
  mButton.bind_vars(cb);
  obj_text::bind_vars(cb);
}

void obj_button_2d::init() {
  obj_sprite::init();
  mCallback.mObject = this;
  // The record is the button's click callback, so a click runs on_button_click.
  mButton.set_on_click(&mCallback);
  mButton.init();
  int32_t w = 0, h = 0;
  get_size(&w, &h);
  // The label takes the object's size, and is rebuilt only once size and position are set.
  mButton.label().set_size(w, h);
  float x = 0.0f, y = 0.0f;
  get_pos(&x, &y);
  mButton.set_pos(x, y);
  mButton.rebuild_label();
}

void obj_button_2d::update() {
  object::update();
  // The button gets the clickable flag even while inactive, when its own update is skipped.
  mButton.set_clickable(mClickable);
  if (mActive) mButton.update();
}

void obj_button_2d::print() {
  obj_sprite::print();
  if (mVisible) mButton.print();
}

void obj_button_2d::print_at(float x, float y) {
  obj_sprite::print_at(x, y);
  if (mVisible) mButton.print_at(x, y);
}

void obj_button_2d::set_pos(float x, float y) {
  obj_sprite::set_pos(x, y);
  mButton.set_pos(x, y);
}

void obj_button_2d::on_hover() {
  object::on_hover();
  mButton.on_hover();
}

void obj_button_2d::on_hover_end() {
  object::on_hover_end();
  mButton.on_hover_end();
}

void obj_button_2d::click(float dx, float dy) {
  obj_text::click(dx, dy);
  mButton.click(dx, dy);
}
