/*
 * Implements drawable entities that show an image: loading, drawing with scale, rotation, flips
 * and crop, and hit testing against a polygon. Content fills the bound fields first, then init
 * loads the named file and applies the colour, and print_at turns the current fields into one draw
 * call. ent_texture_tirel adds effects that step forward with each print, and ent_masked_sprite
 * adds the polygon. Size follows the texture, and the crop arithmetic relies on that.
 */
#include "objects/ent_texture.h"

#include "core/base/matrix.h"
#include "core/render/texture.h"
#include "flow/fx.h"
#include "objects/texture_get.h"
#include "objects/var_bind_callback.h"

using namespace QM50;

ent_texture::ent_texture() {
  mKind = kKindTexture;
  mClassName = "ent_texture";
}

ent_texture::~ent_texture() = default;

void ent_texture::init() {
  // With no file named, both the load and the colour are skipped, so a texture given through
  // set_texture stays in place.
  if (mFileName.ByteLength() == 0) return;
  load(mFileName);
  set_color(mPackedColor);
}

void ent_texture::load(const str& name) { set_texture(texture_get(name, 0)); }

void ent_texture::set_texture(const std::shared_ptr<TTexture>& texture) {
  mTexture = texture;
  // The size is kept in step with the texture, and dropping the texture resets it to 0 by 0
  // instead of leaving the old image's size behind.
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
  // The corners are in image pixels and leave mWidth and mHeight at the full image size, which
  // crop_calib needs.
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
  // Moves the position from the image's centre to the crop's centre. For an image 100 wide cropped
  // from 20 to 60, (20 + 60 - 100) / 2 gives -10, or -20 at scale 2. Nothing records that the
  // shift was made, so call it once per crop: a second call would shift again.
  cx += float(mCropX1 + mCropX2 - mWidth) / 2.0f * mScaleX;
  cy += float(mCropY1 + mCropY2 - mHeight) / 2.0f * mScaleY;
  set_pos(cx, cy);
}

ent_texture_tirel::ent_texture_tirel() = default;
ent_texture_tirel::~ent_texture_tirel() = default;

void ent_texture_tirel::print_at(float px, float py) {
  // Effects advance before the drawing, so this print already shows their changes, and they
  // advance even with no texture. Their pace follows the number of prints: two prints in one frame
  // are two steps.
  for (auto& e : mEffects) e->advance();
  if (mTexture) ent_texture::print_at(px, py);
}

// Takes ownership; a null effect is ignored. The effect is told its target before it joins the
// list, so print_at never advances one without a target.
void ent_texture_tirel::add_effect(std::unique_ptr<fx> effect) {
  if (!effect) return;
  effect->set_target(this);
  mEffects.push_back(std::move(effect));
}

// The same number as the default of the bound "color" property, 16777215, so init has a defined
// colour even if no properties were read.
ent_sprite::ent_sprite() { mPackedColor = 0xFFFFFF; }

bool ent_masked_sprite::hit_test(float px, float py) {
  if (mDragHidden) return false;
  // Fewer than three vertices enclose no area, so the ordinary test of ent_2d decides.
  if (mPolygon.size() < 3) return ent_2d::hit_test(px, py);
  to_local(&px, &py, true);
  bool inside = false;
  // Counts the edges that a ray from the point towards larger x crosses; an odd count means
  // inside. j trails i and starts at the last vertex, so the closing edge is included. In a square
  // from 0 to 10, the point (5, 5) crosses only the edge at x = 10 and is inside, while (-5, 5)
  // crosses two and is outside.
  for (size_t i = 0, j = mPolygon.size() - 1; i < mPolygon.size(); j = i++) {
    const float xi = mPolygon[i].x + mX, yi = mPolygon[i].y + mY;
    const float xj = mPolygon[j].x + mX, yj = mPolygon[j].y + mY;
    // One end of each edge is included and the other not, so a ray through a shared vertex does
    // not count it twice on a side running straight past. A horizontal edge never spans, which
    // keeps the division below from dividing by zero.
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

void ent_texture::bind_texture_vars(var_bind_callback& cb) {
  cb.bind(var_bind_info(&mFileName, VT_STRING, "Image file.", ""), "filename");
  cb.bind(var_bind_info(&mScaleX, VT_FLOAT, "Scale X.", "1"), "scale_x");
  cb.bind(var_bind_info(&mScaleY, VT_FLOAT, "Scale Y.", "1"), "scale_y");
  cb.bind(var_bind_info(&mRotation, VT_FLOAT, "Rotation in radians.", "0"), "rot");
  cb.bind(var_bind_info(&mAlpha, VT_FLOAT, "Alpha.", "1"), "alpha");
  // Bools read only "true" as true: the default texts "1" and "0" leave them false.
  cb.bind(var_bind_info(&mHFlip, VT_BOOL, "Horizontal flip.", "1"), "hflip");
  cb.bind(var_bind_info(&mVFlip, VT_BOOL, "Vertical flip.", "1"), "vflip");
  cb.bind(var_bind_info(&mBlendMode, VT_INT,
                        "Blend mode. Must be a valid TEffect::EBlendMode number.\n\n0 - Normal\n1 - Opaque\n2 - "
                        "Additive\n3 - Substractive\n4 - Multiplicative",
                        "0"),
          "blend_mode");
  cb.bind(var_bind_info(&mCropEnabled, VT_BOOL, "Crop status.", "0"), "crop");
  cb.bind(var_bind_info(&mCropX1, VT_INT, "Crop x1.", "0"), "crop_x1");
  cb.bind(var_bind_info(&mCropY1, VT_INT, "Crop y1.", "0"), "crop_y1");
  cb.bind(var_bind_info(&mCropX2, VT_INT, "Crop x2.", "0"), "crop_x2");
  cb.bind(var_bind_info(&mCropY2, VT_INT, "Crop y2.", "0"), "crop_y2");
  // print_at draws with mColor, so a value bound here takes effect through the set_color call in
  // init.
  cb.bind(var_bind_info(&mPackedColor, VT_INT, "Color.", "16777215"), "color");
}

void ent_sprite::bind_vars(var_bind_callback& cb) { ent_texture::bind_layout_vars(cb); }

void ent_masked_sprite::bind_vars(var_bind_callback& cb) {
  ent_sprite::bind_vars(cb);
  // Read from content only: a forced (writing) binder skips the polygon.
  if (cb.is_forced() || !cb.enter("poly")) return;
  // Content numbers the vertices from 1 and the first missing number ends the list; vertex n lands
  // in element n - 1. Each successful enter_index needs its leave before the next one, and the
  // last leave closes "poly" itself.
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
