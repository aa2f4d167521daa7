/*
 * Loads one image and draws it with the entity's transform and colour. After the properties are
 * bound, init loads the file through texture_get, and set_texture takes the entity's size from the
 * result. print_at gathers the current state into a fresh TDrawSpec on each call, so changes to
 * flips, crop or blend mode show at the next draw without a rebuild.
 */
#include "entities/ent_texture.h"

#include "core/base/matrix.h"
#include "core/render/texture.h"
#include "entities/texture_get.h"
#include "properties/var_bind_callback.h"

using namespace QM50;

ent_texture::ent_texture() {
  mKind = kKindTexture;
  mClassName = "ent_texture";
}

ent_texture::~ent_texture() = default;

void ent_texture::init() {
  if (mFileName.ByteLength() == 0) return;
  load(mFileName);
  // Binding writes mPackedColor directly, while print_at draws with mColor, so the colour has to
  // go through set_color once.
  set_color(mPackedColor);
}

void ent_texture::load(const str& name) { set_texture(texture_get(name, 0)); }

// A null texture is accepted: the size becomes 0 by 0 and print_at draws nothing.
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
  // The corners reach the draw only with the flag set; otherwise the whole image is drawn,
  // whatever the crop fields hold.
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

// Shifts the position by the distance from the image centre to the crop centre, times the scale. A
// 100 wide image cropped to x 0..40 at scale 2 moves by (0 + 40 - 100) / 2 * 2 = -60. This relies
// on mWidth still being the full image width, which set_crop leaves alone. The shift is added to
// the current position, so a second call moves the entity again.
void ent_texture::crop_calib() {
  if (!mCropEnabled) return;
  float cx = 0.0f, cy = 0.0f;
  get_pos(&cx, &cy);
  cx += float(mCropX1 + mCropX2 - mWidth) / 2.0f * mScaleX;
  cy += float(mCropY1 + mCropY2 - mHeight) / 2.0f * mScaleY;
  set_pos(cx, cy);
}

// Property declarations.
void ent_texture::bind_layout_vars(var_bind_callback& cb) {
  ent_2d::bind_layout_vars(cb);
  bind_texture_vars(cb);
}

void ent_texture::bind_texture_vars(var_bind_callback& cb) {
  cb.bind(content_file_info(&mFileName, "Image file.", true), "filename");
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
  // Binding the corners does not enable cropping as set_crop does; this property has to be true as
  // well.
  cb.bind(var_bind_info(&mCropEnabled, VT_BOOL, "Crop status.", "0"), "crop");
  cb.bind(var_bind_info(&mCropX1, VT_INT, "Crop x1.", "0"), "crop_x1");
  cb.bind(var_bind_info(&mCropY1, VT_INT, "Crop y1.", "0"), "crop_y1");
  cb.bind(var_bind_info(&mCropX2, VT_INT, "Crop x2.", "0"), "crop_x2");
  cb.bind(var_bind_info(&mCropY2, VT_INT, "Crop y2.", "0"), "crop_y2");
  cb.bind(var_bind_info(&mPackedColor, VT_INT, "Color.", "16777215"), "color");
}
