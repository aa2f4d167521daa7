#include "effects/ent_texture_tirel.h"

#include "effects/fx.h"
#include "properties/var_bind_callback.h"

ent_texture_tirel::ent_texture_tirel() = default;
ent_texture_tirel::~ent_texture_tirel() = default;

void ent_texture_tirel::print_at(float px, float py) {
  for (auto& e : mEffects) e->advance();
  if (mTexture) ent_texture::print_at(px, py);
}

void ent_texture_tirel::add_effect(std::unique_ptr<fx> effect) {
  if (!effect) return;
  effect->set_target(this);
  mEffects.push_back(std::move(effect));
}

ent_sprite::ent_sprite() { mPackedColor = 0xFFFFFF; }

bool ent_masked_sprite::hit_test(float px, float py) {
  if (mDragHidden) return false;
  if (mPolygon.size() < 3) return ent_2d::hit_test(px, py);
  // Scaled to 0 it draws nothing: only its centre is hit, as for every entity (mapped back, every
  // point would land on the centre, inside the shape).
  if (mScaleX == 0.0f || mScaleY == 0.0f) return px == mX && py == mY;
  to_local(&px, &py, true);
  bool inside = false;
  for (size_t i = 0, j = mPolygon.size() - 1; i < mPolygon.size(); j = i++) {
    const float xi = mPolygon[i].x + mX, yi = mPolygon[i].y + mY;
    const float xj = mPolygon[j].x + mX, yj = mPolygon[j].y + mY;
    const bool spans = (py >= yi && py < yj) || (py >= yj && py < yi);
    if (spans && px < xi + (py - yi) * (xj - xi) / (yj - yi)) inside = !inside;
  }
  return inside;
}

void ent_sprite::bind_vars(var_bind_callback& cb) { ent_texture::bind_layout_vars(cb); }

void ent_masked_sprite::bind_vars(var_bind_callback& cb) {
  ent_sprite::bind_vars(cb);
  // Read from content only: a forced (writing) binder skips the polygon.
  if (cb.is_forced() || !cb.enter("poly")) return;
  for (int n = 1; cb.enter_index(n); ++n) {
    // A deque keeps the addresses of bound vertices when more are appended.
    if (size_t(n) > mPolygon.size()) mPolygon.emplace_back();
    QM50::TVec2& v = mPolygon[size_t(n) - 1];
    cb.bind(var_bind_info(&v.x, VT_FLOAT, "X position.", "0"), "x");
    cb.bind(var_bind_info(&v.y, VT_FLOAT, "Y position.", "0"), "y");
    cb.leave();
  }
  cb.leave();
}
