/*
 * Gives a scene object its picture through a sprite manager, mSprites, which is made on first
 * binding or, failing that, in init. Setters of placement and look store the value in the object's
 * own ent_2d part and pass it to the current sprite, while the getters prefer the sprite's value
 * and use the object's own only without one. Only the current sprite is told, so the other sprites
 * of the manager do not receive these changes.
 */
#include "objects/obj_sprite.h"

#include "base/game_random.h"
#include "effects/ent_texture_tirel.h"
#include "effects/fx.h"
#include "objects/object_board.h"
#include "properties/var_bind_callback.h"

obj_sprite::obj_sprite() {
  mKind = kKindSprite;
  mClassName = "obj_sprite";
}

obj_sprite::~obj_sprite() = default;

void obj_sprite::bind_vars(var_bind_callback& cb) {
  // The board supplies the manager, with a plain 2D one when there is no board. A repeated bind
  // keeps the existing manager and its sprites. It has to exist before bind_sprite_vars, which
  // uses mSprites without a null check.
  if (!mSprites) {
    mSprites = mBoard ? mBoard->create_sprite_manager() : std::make_unique<sprite_manager_2d>();
    mSprites->set_realm(mRealm);
  }
  object::bind_vars(cb);
  bind_sprite_vars(cb);
}

void obj_sprite::bind_sprite_vars(var_bind_callback& cb) {
  // The index is bound in place, so a restored value does not go through select; init applies it
  // afterwards.
  cb.bind(var_bind_info(&mSprites->current_index(), VT_INT, "Sprite selected (for persistence)", ""), "sprite_idx");
  cb.bind(var_bind_info(&mSpriteSelected, VT_BOOL, "Sprite is already selected (for persistence).", "false"),
          "sprite_selected");
  mSprites->bind_vars(cb);
}

void obj_sprite::init() {
  object::init();
  // Covers an object that was never bound; load and select below need a manager.
  if (!mSprites) mSprites = std::make_unique<sprite_manager_2d>();
  mSprites->load();
  const bool random = mBoard && mBoard->random_sprites();
  // With no sprites there is nothing to pick (and no modulo by zero).
  if (random && !mSpriteSelected && mSprites->count() > 0) {
    mSprites->select(random_int(mSprites->count()), true);
    mSpriteSelected = true;
  } else {
    mSprites->select(mSprites->current_index(), true);
  }
}

ent_masked_sprite* obj_sprite::current_sprite() const { return mSprites ? mSprites->current() : nullptr; }

bool obj_sprite::hit_test(float x, float y) {
  // While the drag controller carries the object it is not under the pointer in its place.
  if (mDragHidden) return false;
  ent_masked_sprite* s = current_sprite();
  return s ? s->hit_test(x, y) : false;
}

void obj_sprite::print() {
  object::print();
  // A carried object is drawn only at the pointer (through print_at).
  if (mVisible && mSprites && !mDragHidden) mSprites->print();
}

void obj_sprite::set_pos(float x, float y) {
  // Goes straight to ent_2d, so the object keeps the value even when there is no sprite to take
  // it.
  ent_2d::set_pos(x, y);
  if (ent_masked_sprite* s = current_sprite()) s->set_pos(x, y);
}

void obj_sprite::set_size(int32_t w, int32_t h) {
  ent_2d::set_size(w, h);
  if (ent_masked_sprite* s = current_sprite()) s->set_size(w, h);
}

void obj_sprite::set_corner_pos(float x, float y) {
  // The object's own corner placement goes through its set_pos, which forwards already; the
  // sprite then takes its own corner placement as the operation says.
  ent_2d::set_corner_pos(x, y);
  if (ent_masked_sprite* s = current_sprite()) s->set_corner_pos(x, y);
}

void obj_sprite::set_alpha(float a) {
  ent_2d::set_alpha(a);
  if (ent_masked_sprite* s = current_sprite()) s->set_alpha(a);
}

void obj_sprite::set_scale_xy(float sx, float sy) {
  ent_2d::set_scale_xy(sx, sy);
  if (ent_masked_sprite* s = current_sprite()) s->set_scale_xy(sx, sy);
}

void obj_sprite::set_scale(float v) {
  ent_2d::set_scale(v);
  if (ent_masked_sprite* s = current_sprite()) s->set_scale(v);
}

void obj_sprite::set_rotation(float r) {
  ent_2d::set_rotation(r);
  if (ent_masked_sprite* s = current_sprite()) s->set_rotation(r);
}

void obj_sprite::set_color(int32_t rgb) {
  ent_2d::set_color(rgb);
  if (ent_masked_sprite* s = current_sprite()) s->set_color(rgb);
}

// Tests neither mVisible nor mDragHidden, since a carried object is drawn this way while print
// leaves it out.
void obj_sprite::print_at(float x, float y) {
  if (mSprites) mSprites->print_at(x, y);
}

// The sprite's position comes first because it can differ from the one stored in the object, for
// instance before set_pos has been called.
void obj_sprite::get_pos(float* x, float* y) {
  if (ent_masked_sprite* s = current_sprite())
    s->get_pos(x, y);
  else
    ent_2d::get_pos(x, y);
}

void obj_sprite::get_size(int32_t* w, int32_t* h) {
  if (ent_masked_sprite* s = current_sprite())
    s->get_size(w, h);
  else
    ent_2d::get_size(w, h);
}

float obj_sprite::get_alpha() {
  ent_masked_sprite* s = current_sprite();
  return s ? s->get_alpha() : ent_2d::get_alpha();
}

void obj_sprite::get_scale(float* sx, float* sy) {
  if (ent_masked_sprite* s = current_sprite())
    s->get_scale(sx, sy);
  else
    ent_2d::get_scale(sx, sy);
}

void obj_sprite::set_crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // Unlike the setters above, the object keeps no copy of the crop; without a current sprite the
  // call has no effect.
  if (ent_masked_sprite* s = current_sprite()) s->set_crop(x1, y1, x2, y2);
}

void obj_sprite::crop_calib() {
  if (ent_masked_sprite* s = current_sprite()) s->crop_calib();
}

void obj_sprite::draw_debug_outline(bool a, bool b, bool c) {
  if (mSprites) mSprites->draw_debug(a, b, c);
}

void obj_sprite::print_extra() {
  // Hands over to print_all whatever mVisible and mDragHidden say, unlike print.
  if (mSprites) mSprites->print_all();
}

object* obj_sprite_2d::create() { return new obj_sprite_2d(); }
