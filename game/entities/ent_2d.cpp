/*
 * Holds the position, size, scale, rotation and colour shared by 2D entities, with default
 * behaviour for subclasses to override. The position is the entity's centre, and the corner and
 * hit-test code works outward from it with the scaled size. Drawing goes from print to print_at,
 * which is empty here. The drag and click methods are the defaults that containers and buttons
 * build on.
 */
#include "entities/ent_2d.h"

#include <cmath>

#include "properties/var_bind_callback.h"

using namespace QM50;

ent_2d::ent_2d() {
  mKind = kKindEnt2d;
  mClassName = "entity_2d";
}

void ent_2d::print() { print_at(mX, mY); }

void ent_2d::set_pos(float x, float y) {
  mX = x;
  mY = y;
}

void ent_2d::set_size(int32_t w, int32_t h) {
  mWidth = w;
  mHeight = h;
}

void ent_2d::set_corner_pos(float x, float y) {
  // A corner at 10 with width 100 and scale 2 puts the centre at 110. Size and scale must be set
  // first; rotation is not considered. Going through set_pos lets an override move its own parts
  // too.
  set_pos(x + float(mWidth) * mScaleX / 2.0f, y + float(mHeight) * mScaleY / 2.0f);
}

void ent_2d::set_alpha(float a) { mAlpha = a; }

void ent_2d::set_scale_xy(float sx, float sy) {
  mScaleX = sx;
  mScaleY = sy;
}

void ent_2d::set_scale(float s) { set_scale_xy(s, s); }

void ent_2d::set_rotation(float r) { mRotation = r; }

void ent_2d::set_color(int32_t rgb) {
  mPackedColor = rgb;
  // Dividing by 256 keeps channels just below 1: 0xFF8000 gives about 0.996, 0.5 and 0. The alpha
  // here stays 1, apart from mAlpha.
  mColor = TVec4(float((rgb >> 16) & 0xFF) / 256.0f, float((rgb >> 8) & 0xFF) / 256.0f, float(rgb & 0xFF) / 256.0f,
                 1.0f);
}

void ent_2d::print_at(float, float) {}

void ent_2d::get_pos(float* x, float* y) {
  if (x) *x = mX;
  if (y) *y = mY;
}

void ent_2d::get_size(int32_t* w, int32_t* h) {
  if (w) *w = mWidth;
  if (h) *h = mHeight;
}

float ent_2d::get_alpha() { return mAlpha; }

void ent_2d::get_scale(float* sx, float* sy) {
  if (sx) *sx = mScaleX;
  if (sy) *sy = mScaleY;
}

void ent_2d::set_crop(int32_t, int32_t, int32_t, int32_t) {}

// By default the entity hands out itself and leaves the grab offsets untouched, so the caller must
// set them beforehand.
ent_2d* ent_2d::drag_begin(float, float, float*, float*) { return this; }

// Refuses the drop, so the source's drag_leave hears that it was not accepted.
bool ent_2d::drag_drop(ent_2d*, float, float) { return false; }

void ent_2d::drag_leave(ent_2d*, bool, bool) {}

void ent_2d::click(float dx, float dy) {
  if (mOnClick) mOnClick->on_click(dx, dy);
}

str ent_2d::get_tooltip() { return mTooltip; }

void ent_2d::to_local(float* px, float* py, bool inverse) const {
  float dx = *px - mX, dy = *py - mY;
  // Rotation first, then scale: inverse undoes the drawing order (scale, rotate, translate).
  if (mRotation != 0.0f) {
    // With a rotation of a quarter turn and scale 2, the inverse takes an offset of (0, 40) to
    // (40, 0) and then to (20, 0).
    const float r = inverse ? -mRotation : mRotation;
    const float c = std::cos(r), s = std::sin(r);
    const float rx = dx * c - dy * s, ry = dx * s + dy * c;
    dx = rx;
    dy = ry;
  }
  if (mScaleX != 1.0f || mScaleY != 1.0f) {
    // A zero scale has no inverse; collapsing to the centre avoids the division by zero.
    if (mScaleX == 0.0f || mScaleY == 0.0f) {
      dx = 0.0f;
      dy = 0.0f;
    } else if (inverse) {
      dx /= mScaleX;
      dy /= mScaleY;
    } else {
      dx *= mScaleX;
      dy *= mScaleY;
    }
  }
  *px = dx + mX;
  *py = dy + mY;
}

bool ent_2d::hit_test(float px, float py) {
  if (mDragHidden) return false;
  // A zero scale draws nothing: only the centre itself is hit (mapping every point onto the
  // centre would make the invisible entity take every click).
  if (mScaleX == 0.0f || mScaleY == 0.0f) return px == mX && py == mY;
  // Works on the parameter copies. At width 100 and scale 2, a point 90 right of the centre maps
  // to 45, inside the half width of 50.
  to_local(&px, &py, true);
  // Integer halves, rounded toward zero (a width of 5 gives 2); the border counts.
  return std::fabs(px - mX) <= float(mWidth / 2) && std::fabs(py - mY) <= float(mHeight / 2);
}

void ent_2d::get_corner(float* x, float* y) {
  float cx = 0.0f, cy = 0.0f;
  int32_t w = 0, h = 0;
  // Read through the getters so that a subclass's own position and size count; the result reverses
  // set_corner_pos.
  get_pos(&cx, &cy);
  get_size(&w, &h);
  if (x) *x = cx - float(w) * mScaleX / 2.0f;
  if (y) *y = cy - float(h) * mScaleY / 2.0f;
}

void ent_2d::bind_vars(var_bind_callback& cb) { bind_2d_vars(cb); }

void ent_2d::bind_2d_vars(var_bind_callback& cb) {
  entity::bind_vars(cb);
  cb.bind(var_bind_info(&mTooltip, VT_GAME_STRING, "Tooltip of the object.", ""), "tooltip");
  cb.bind(var_bind_info(&mPointerId, VT_INT, "Pointer id. See documentation for the id's.", "1"), "pointer_id");
  cb.bind(var_bind_info(&mClickable, VT_BOOL, "Clickable.", "false"), "clickable");
}

void ent_2d::bind_layout_vars(var_bind_callback& cb) {
  // Calling bind_vars here would run a subclass's override, which may bind its properties a second
  // time, as with the button.
  bind_2d_vars(cb);
  cb.bind(var_bind_info(&mWidth, VT_INT, "Width.", ""), "dx");
  cb.bind(var_bind_info(&mHeight, VT_INT, "Height.", ""), "dy");
  cb.bind(var_bind_info(&mX, VT_FLOAT, "Position in X.", ""), "x");
  cb.bind(var_bind_info(&mY, VT_FLOAT, "Position in Y.", ""), "y");
}
