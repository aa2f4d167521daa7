#pragma once

// A button placed in a scene ("button", the ship's bell): a text object whose look is a button
// entity with hover and press images and sounds, drawn over its sprite. A click runs the text
// object's click (description, on_click, click sound), then the button's (press image, press
// sound) and on_button_click.

#include "entities/button.h"
#include "objects/obj_text.h"

namespace QM50 {
class TLuaFunction;
}

class obj_button : public obj_text {
 public:
  obj_button();
};

// The button's click callback: runs the function with the object as the current object.
class obj_button_cb : public ent_2d_generic_on_click {
 public:
  void on_click(float dx, float dy) override { call(dx, dy); }
  void call(float x, float y);

  object* mObject = nullptr;
  QM50::TLuaFunction* mFunction = nullptr;
};

class obj_button_2d : public obj_button {
 public:
  // The factory function of kind "button".
  static object* create() { return new obj_button_2d(); }
  ~obj_button_2d() override;

  // "on_button_click", the button's properties, then the text object's.
  void bind_vars(var_bind_callback& cb) override;
  void init() override;
  void update() override;
  void print() override;
  void print_at(float x, float y) override;
  void set_pos(float x, float y) override;
  void on_hover() override;
  void on_hover_end() override;
  void click(float dx, float dy) override;

  button& get_button() { return mButton; }

 private:
  button mButton;
  obj_button_cb mCallback;
};
