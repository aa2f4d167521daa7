#pragma once

// A text label drawn over a sprite ("graphic_text", the ship's name plate): the label takes the
// object's size (or its sprite's), its alignment words and colour, and optionally a black shadow
// one pixel right and down.

#include "entities/ent_text.h"
#include "objects/obj_sprite.h"

class obj_graphic_text : public obj_sprite {
 public:
  obj_graphic_text();

  // "enable_shadow", then the sprite object's properties.
  void bind_vars(var_bind_callback& cb) override;
  void set_text(const QM50::str& t) override { mText = t; }
  QM50::str get_text() override { return mText; }
  bool shadow_enabled() const { return mEnableShadow; }

 protected:
  QM50::str mText;
  bool mEnableShadow = true;
};

class obj_graphic_text_2d : public obj_graphic_text {
 public:
  // The factory function of kind "graphic_text".
  static object* create() { return new obj_graphic_text_2d(); }

  // The label's text properties first ("string", "halign", "valign", "font_size", "font_type",
  // "color"), then the graphic text's.
  void bind_vars(var_bind_callback& cb) override;
  void init() override;
  void set_text(const QM50::str& t) override;
  void print() override;
  void print_at(float x, float y) override;
  void print_extra() override { print(); }
  void set_size(int32_t w, int32_t h) override;
  void set_alpha(float a) override;
  void set_scale(float s) override;
  void set_scale_xy(float sx, float sy) override;
  void set_rotation(float r) override;
  void set_color(int32_t rgb) override;
  void draw_debug_outline(bool a, bool b, bool c) override { object::draw_debug_outline(a, b, c); }

  // The label's alignment code for its words: left 0, center 1, right 2 (any other word left),
  // plus 4 for a vertically centred and 8 for a bottom text.
  static int32_t alignment_code(const QM50::str& halign, const QM50::str& valign);

  class label_text : public ent_text {
   public:
    using ent_text::bind_text_vars;
    const QM50::str& string() const { return mString; }
    const QM50::str& halign() const { return mHAlign; }
    const QM50::str& valign() const { return mVAlign; }
    int32_t font_size() const { return mFontSize; }
  };
  label_text& label() { return mLabel; }

 private:
  // The label (and its shadow) centred on (x, y).
  void draw_label(float x, float y);

  label_text mLabel;
  int32_t mLabelColour = 0xFFFFFF;
};
