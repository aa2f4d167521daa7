#pragma once

// The entity that shows one image: drawn with the entity's scale, rotation, alpha, colour,
// flips, blend mode and an optional crop rectangle. ent_texture_tirel adds owned effects that
// advance every print; ent_sprite binds the whole layout set through bind_vars;
// ent_masked_sprite is hit inside a polygon.

#include <deque>
#include <memory>
#include <vector>

#include "core/base/str.h"
#include "objects/ent_2d.h"

namespace QM50 {
class TTexture;
}

class fx;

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

class ent_texture_tirel : public ent_texture {
 public:
  ent_texture_tirel();
  ~ent_texture_tirel() override;
  // Advances every attached effect one frame, then draws.
  void print_at(float px, float py) override;
  // Takes ownership; the effect's target becomes this entity.
  void add_effect(std::unique_ptr<fx> effect);
  const std::vector<std::unique_ptr<fx>>& get_effects() const { return mEffects; }

 protected:
  std::vector<std::unique_ptr<fx>> mEffects;
};

class ent_sprite : public ent_texture_tirel {
 public:
  ent_sprite();
  // The whole texture layout set, so a sprite bound this way reads its position, size and image.
  void bind_vars(var_bind_callback& cb) override;
};

class ent_masked_sprite : public ent_sprite {
 public:
  void bind_vars(var_bind_callback& cb) override;
  // Even-odd polygon test in the entity frame; the rectangle test with fewer than 3 vertices.
  bool hit_test(float px, float py) override;

  // Vertices relative to the entity centre.
  std::deque<QM50::TVec2> mPolygon;
};
