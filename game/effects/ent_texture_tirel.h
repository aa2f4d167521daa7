#pragma once

// Image entities that carry effects: ent_texture_tirel owns effects that advance every print;
// ent_sprite binds the whole layout set through bind_vars; ent_masked_sprite is hit inside a
// polygon.

#include <deque>
#include <memory>
#include <vector>

#include "core/base/vec.h"
#include "entities/ent_texture.h"

class fx;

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
