#pragma once

// The entity that shows one image: drawn with the entity's scale, rotation, alpha, colour,
// flips, blend mode and an optional crop rectangle. The kinds that carry effects are in
// effects/ent_texture_tirel.h.

#include <memory>

#include "core/base/str.h"
#include "entities/ent_2d.h"

namespace QM50 {
class TTexture;
}

class ent_texture : public ent_2d {
 public:
  // Blend modes of the render effects.
  enum : int32_t { kBlendNormal = 0, kBlendOpaque = 1, kBlendAdditive = 2, kBlendSubtractive = 3, kBlendMultiplicative = 4 };

  ent_texture();
  ~ent_texture() override;

  // Loads the bound file name (when not empty), then refreshes the float colour.
  void init() override;
  void bind_layout_vars(var_bind_callback& cb) override;
  void print_at(float px, float py) override;
  // Stores the rectangle and enables cropping.
  void set_crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
  // Moves the entity so the cropped part shows where it lay in the whole image.
  void crop_calib() override;

  void load(const QM50::str& name);
  // Width and height become the texture's (0 and 0 for none).
  void set_texture(const std::shared_ptr<QM50::TTexture>& texture);
  const std::shared_ptr<QM50::TTexture>& get_texture() const { return mTexture; }
  void set_blend_mode(int32_t mode) { mBlendMode = mode; }
  int32_t get_blend_mode() const { return mBlendMode; }
  void set_crop_enabled(bool on) { mCropEnabled = on; }
  const QM50::str& get_file_name() const { return mFileName; }
  void set_file_name(const QM50::str& name) { mFileName = name; }

 protected:
  // The texture properties after the ent_2d layout ones.
  void bind_texture_vars(var_bind_callback& cb);

  int32_t mCropX1 = 0, mCropY1 = 0, mCropX2 = 0, mCropY2 = 0;
  bool mCropEnabled = false;
  int32_t mBlendMode = 0;
  QM50::str mFileName;
  std::shared_ptr<QM50::TTexture> mTexture;
};
