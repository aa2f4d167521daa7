/*
 * Keeps a text label in step with the sprite object it is drawn over. Binding fills the label's
 * words, init turns them into text parameters, and from then on each setter passes its value to
 * both the sprite and the label. Drawing prints the sprite first and the label on top of it. The
 * label colour is kept separately, because the shadow pass overwrites the one in the label.
 */
#include "objects/obj_graphic_text.h"

#include "effects/ent_texture_tirel.h"
#include "objects/sprite_manager.h"
#include "properties/var_bind_callback.h"

using QM50::str;

obj_graphic_text::obj_graphic_text() {
  mKind = kKindSprite;
  mClassName = "obj_sprite";
}

void obj_graphic_text::bind_vars(var_bind_callback& cb) {
  cb.bind(var_bind_info(&mEnableShadow, VT_BOOL, "The text has shadow.", "true"), "enable_shadow");
  obj_sprite::bind_vars(cb);
}

int32_t obj_graphic_text_2d::alignment_code(const str& halign, const str& valign) {
  int32_t code = 0;
  if (halign == "center")
    code = 1;
  else if (halign == "right")
    code = 2;
  // The vertical part is added to the horizontal one: "right" with "bottom" gives 2 + 8 = 10, and
  // "center" twice gives 1 + 4 = 5.
  if (valign == "center")
    code += 4;
  else if (valign == "bottom")
    code += 8;
  return code;
}

void obj_graphic_text_2d::bind_vars(var_bind_callback& cb) {
  mLabel.bind_text_vars(cb);
  obj_graphic_text::bind_vars(cb);
}

void obj_graphic_text_2d::init() {
  mText = mLabel.string();
  obj_sprite::init();
  // The object's own position and size are taken only when all four values are zero; a single
  // nonzero one keeps them all as they are.
  if (mX == 0.0f && mY == 0.0f && mWidth == 0 && mHeight == 0) {
    get_pos(&mX, &mY);
    get_size(&mWidth, &mHeight);
  }
  mLabelColour = mLabel.get_packed_color();
  text_params p;
  p.text = mText;
  p.width = mWidth;
  p.height = mHeight;
  p.flags = alignment_code(mLabel.halign(), mLabel.valign());
  p.font = "fonts/cantonia.mvec";
  p.size = mLabel.font_size();
  p.colour = mLabelColour;
  mLabel.set_params(p);
  set_alpha(get_alpha());
  set_size(mWidth, mHeight);
  float rotation = get_rotation();
  // An object rotation of zero counts as unset, so the label follows the current sprite's
  // rotation.
  if (ent_masked_sprite* s = current_sprite(); rotation == 0.0f && s) rotation = s->get_rotation();
  set_rotation(rotation);
  set_text(mText);
}

void obj_graphic_text_2d::set_text(const str& t) {
  mText = t;
  mLabel.set_text(t);
}

void obj_graphic_text_2d::draw_label(float x, float y) {
  // The shadow goes first so that the text covers it. The colour must be restored afterwards, or
  // the text would come out black as well.
  if (mEnableShadow) {
    mLabel.set_color(0);
    mLabel.print_at(x + 1.0f, y + 1.0f);
    mLabel.set_color(mLabelColour);
  }
  mLabel.print_at(x, y);
}

void obj_graphic_text_2d::print() {
  obj_sprite::print();
  if (!mVisible) return;
  float x = 0.0f, y = 0.0f;
  get_pos(&x, &y);
  draw_label(x, y);
}

void obj_graphic_text_2d::print_at(float x, float y) {
  obj_sprite::print_at(x, y);
  draw_label(x, y);
}

void obj_graphic_text_2d::set_size(int32_t w, int32_t h) {
  obj_sprite::set_size(w, h);
  mLabel.set_size(w, h);
}

void obj_graphic_text_2d::set_alpha(float a) {
  obj_sprite::set_alpha(a);
  mLabel.set_alpha(a);
}

void obj_graphic_text_2d::set_scale(float s) {
  obj_sprite::set_scale(s);
  mLabel.set_scale(s);
}

void obj_graphic_text_2d::set_scale_xy(float sx, float sy) {
  obj_sprite::set_scale_xy(sx, sy);
  mLabel.set_scale_xy(sx, sy);
}

void obj_graphic_text_2d::set_rotation(float r) {
  obj_sprite::set_rotation(r);
  mLabel.set_rotation(r);
}

void obj_graphic_text_2d::set_color(int32_t rgb) {
  obj_sprite::set_color(rgb);
  mLabel.set_color(rgb);
  // Remembered too, since the next shadow pass restores the label from this value.
  mLabelColour = rgb;
}
