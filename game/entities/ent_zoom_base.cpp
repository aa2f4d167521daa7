/*
 * Maps points between a world and a screen box through a movable, scalable view rectangle.
 * set_world fixes the bounds and the smallest scale, set_zoom derives scale and view size from
 * them, and the view movers all end in clamp. The conversions read this state, so their results
 * hold until the next change of box, view or zoom. Call set_world again after resizing the box,
 * because set_size refreshes just the frame offset.
 */
#include "entities/ent_zoom_base.h"

#include <algorithm>
#include <cmath>

#include "core/base/debuglog.h"

using QM50::str;

ent_zoom_base::ent_zoom_base() { mClassName = "ent_zoom_base"; }

void ent_zoom_base::update_frame_offset() {
  // The halves are integer divisions, as the box's size is.
  mFrameX = mX - float(mWidth / 2);
  mFrameY = mY - float(mHeight / 2);
}

void ent_zoom_base::set_pos(float x, float y) {
  ent_2d::set_pos(x, y);
  update_frame_offset();
}

void ent_zoom_base::set_size(int32_t w, int32_t h) {
  ent_2d::set_size(w, h);
  update_frame_offset();
}

void ent_zoom_base::set_world(float w, float h) {
  mWorldLeft = 0.0f;
  mWorldTop = 0.0f;
  mWorldRight = w;
  mWorldBottom = h;
  mViewX = (w - float(mWidth)) / 2.0f;
  mViewY = (h - float(mHeight)) / 2.0f;
  mZoom = 0.0f;
  mScale = 1.0f;
  const float fx = mWidth > 0 ? (mWorldRight - mWorldLeft) / float(mWidth) : 0.0f;
  const float fy = mHeight > 0 ? (mWorldBottom - mWorldTop) / float(mHeight) : 0.0f;
  // The smaller ratio keeps the view within the world on both axes. A 2000 by 1000 world in a 500
  // by 500 box gives ratios 4 and 2, so the smallest scale is 0.5 and the view there is 1000 by
  // 1000.
  const float fit = std::min(fx, fy);
  if (fit > 0.0f && std::isfinite(fit)) {
    mMinScale = 1.0f / fit;
  } else {
    // No box or no world: nothing to fit, the map stays at scale 1.
    mMinScale = 1.0f;
  }
}

void ent_zoom_base::set_zoom(float z) {
  // The centre is taken before the view size changes, so the zoom stays on the same world point
  // until clamp moves it.
  const float cx = mViewX + mViewW / 2.0f, cy = mViewY + mViewH / 2.0f;
  mZoom = z;
  const float scale = 1.0f - z * (1.0f - mMinScale);
  // The conversions divide by mScale, so it must stay positive and finite. With a smallest scale
  // of 0.5, zoom 0.5 gives 0.75.
  if (scale > 0.0f && std::isfinite(scale)) {
    mScale = scale;
    mViewW = float(mWidth) / mScale;
    mViewH = float(mHeight) / mScale;
  } else {
    QM50::DebugLog(str::Format("ent_zoom_base::set_zoom: zoom %f gives no positive scale; the view keeps its scale", z));
  }
  center_view(cx, cy);
}

void ent_zoom_base::center_view(float cx, float cy) {
  mViewX = cx - mViewW / 2.0f;
  mViewY = cy - mViewH / 2.0f;
  clamp();
}

void ent_zoom_base::set_view_pos(float x, float y) {
  mViewX = x;
  mViewY = y;
  clamp();
}

void ent_zoom_base::clamp() {
  if (mWorldLeft > mViewX) mViewX = mWorldLeft;
  // Tested after the left edge, so it wins: a view 150 wide in a world of 0..100 ends at x = -50.
  if (mWorldRight < mViewX + mViewW) mViewX = mWorldRight - mViewW;
  if (mWorldTop > mViewY) mViewY = mWorldTop;
  if (mWorldBottom < mViewY + mViewH) mViewY = mWorldBottom - mViewH;
}

void ent_zoom_base::get_view_pos(float* x, float* y) const {
  if (x) *x = mViewX;
  if (y) *y = mViewY;
}

void ent_zoom_base::get_view_size(float* w, float* h) const {
  if (w) *w = mViewW;
  if (h) *h = mViewH;
}

void ent_zoom_base::get_frame_offset(float* x, float* y) const {
  if (x) *x = mFrameX;
  if (y) *y = mFrameY;
}

void ent_zoom_base::world_to_view(float* x, float* y) const {
  *x = (*x - mViewX) * mScale;
  *y = (*y - mViewY) * mScale;
}

// With view x 100, scale 0.5 and frame x 20, world x 300 becomes 100 in the view and 120 on
// screen.
void ent_zoom_base::world_to_screen(float* x, float* y) const {
  world_to_view(x, y);
  *x += mFrameX;
  *y += mFrameY;
}

void ent_zoom_base::view_to_world(float* x, float* y) const {
  *x = *x / mScale + mViewX;
  *y = *y / mScale + mViewY;
}

// Undoes world_to_screen in reverse order, so the frame offset goes before the division.
void ent_zoom_base::screen_to_world(float* x, float* y) const {
  *x -= mFrameX;
  *y -= mFrameY;
  view_to_world(x, y);
}

// For distances, which take no offset: 10 screen pixels at scale 0.5 are 20 world units.
void ent_zoom_base::unscale(float* x, float* y) const {
  *x /= mScale;
  *y /= mScale;
}
