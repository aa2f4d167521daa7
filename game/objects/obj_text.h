#pragma once

// A sprite object with a description text that the board shows when the object is clicked;
// the base of gets, usables, switches and buttons.

#include "objects/obj_sprite.h"

class obj_text : public obj_sprite {
 public:
  obj_text();

  // Declares "string", then the sprite object's properties.
  void bind_vars(var_bind_callback& cb) override;
  // Shows the text, counts a useful click, then the object's click.
  void click(float dx, float dy) override;
  QM50::str get_text() override { return mString; }

 protected:
  QM50::str mString;
};

class obj_text_2d : public obj_text {
 public:
  // The factory function of kind "text".
  static object* create();
};
