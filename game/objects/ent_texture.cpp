#include "objects/ent_texture.h"

#include "core/base/matrix.h"
#include "core/render/texture.h"
#include "flow/fx.h"
#include "objects/texture_get.h"

using namespace QM50;

ent_texture::ent_texture() {
  mKind = kKindTexture;
  mClassName = "ent_texture";
}

ent_texture::~ent_texture() = default;

void ent_texture::init() {
  if (mFileName.ByteLength() == 0) return;
  load(mFileName);
  set_color(mPackedColor);
}

void ent_texture::load(const str& name) { set_texture(texture_get(name, 0)); }

void ent_texture::set_texture(const std::shared_ptr<TTexture>& texture) {
  mTexture = texture;
  if (texture)
    set_size(int32_t(texture->GetWidth()), int32_t(texture->GetHeight()));
  else
    set_size(0, 0);
}

void ent_texture::print_at(float px, float py) {
  if (!mTexture) return;
  TDrawSpec spec(TVec2(0.0f, 0.0f), 1.0f, 1.0f, 0);
  if (mVFlip) spec.flags |= TDrawSpec::kFlipVertical;
  if (mHFlip) spec.flags |= TDrawSpec::kFlipHorizontal;
  if (mCropEnabled) {
    spec.flags |= TDrawSpec::kSourceRect;
    spec.source = TRect(mCropX1, mCropY1, mCropX2, mCropY2);
  }
  spec.offset = TVec2(0.0f, 0.0f);
  spec.color = mColor;
  // Scaled, then rotated about the centre, then moved to the print point.
  spec.transform.Row(2) = TVec3(px, py, 1.0f);
  spec.transform.Scale(mScaleX, mScaleY);
  spec.transform.Rotate(mRotation);
  spec.alpha = mAlpha;
  spec.blendMode = mBlendMode;
  mTexture->Draw(spec);
}

void ent_texture::set_crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  mCropX1 = x1;
  mCropY1 = y1;
  mCropX2 = x2;
  mCropY2 = y2;
  mCropEnabled = true;
}

void ent_texture::crop_calib() {
  if (!mCropEnabled) return;
  float cx = 0.0f, cy = 0.0f;
  get_pos(&cx, &cy);
  cx += float(mCropX1 + mCropX2 - mWidth) / 2.0f * mScaleX;
  cy += float(mCropY1 + mCropY2 - mHeight) / 2.0f * mScaleY;
  set_pos(cx, cy);
}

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

// Property declarations.
void ent_texture::bind_layout_vars(var_bind_callback& cb) {
  ent_2d::bind_layout_vars(cb);
  bind_texture_vars(cb);
}
void ent_texture::bind_texture_vars(var_bind_callback&) {}
void ent_sprite::bind_vars(var_bind_callback& cb) { ent_texture::bind_layout_vars(cb); }
void ent_masked_sprite::bind_vars(var_bind_callback& cb) { ent_sprite::bind_vars(cb); }
