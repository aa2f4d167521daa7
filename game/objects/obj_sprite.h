#pragma once

// A game object whose look is one of several sprites, held by a sprite manager. Placement,
// hit test and drawing go to the current sprite, so the object is placed, hit and drawn exactly
// like it; without a current sprite it is never hit and draws nothing. While the drag controller
// carries it (drag-hidden) it is neither hit nor drawn in its place, only at the pointer.

#include <memory>

#include "objects/object.h"
#include "objects/sprite_manager.h"

class obj_sprite : public object {
 public:
  obj_sprite();
  ~obj_sprite() override;

  // Creates the manager on the first call (from the board), then declares "sprite_idx",
  // "sprite_selected" and the manager's "sprites" after the object's properties.
  void bind_vars(var_bind_callback& cb) override;
  // Loads the sprites and selects the saved index, or a random one once when the board's
  // random-sprite switch is on.
  void init() override;
  bool hit_test(float x, float y) override;
  void print() override;
  void set_pos(float x, float y) override;
  void set_size(int32_t w, int32_t h) override;
  void set_corner_pos(float x, float y) override;
  void set_alpha(float a) override;
  void set_scale_xy(float sx, float sy) override;
  void set_scale(float s) override;
  void set_rotation(float r) override;
  void set_color(int32_t rgb) override;
  void print_at(float x, float y) override;
  void get_pos(float* x, float* y) override;
  void get_size(int32_t* w, int32_t* h) override;
  float get_alpha() override;
  void get_scale(float* sx, float* sy) override;
  void set_crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
  void crop_calib() override;
  void draw_debug_outline(bool a, bool b, bool c) override;
  void print_extra() override;

  // The manager (null before the first binding).
  sprite_manager* get_sprite_manager() const { return mSprites.get(); }
  bool is_sprite_selected() const { return mSpriteSelected; }

 protected:
  // Declares the sprite properties without the object's (kinds that bind in another order).
  void bind_sprite_vars(var_bind_callback& cb);
  ent_masked_sprite* current_sprite() const;

  std::unique_ptr<sprite_manager> mSprites;
  bool mSpriteSelected = false;
};

class obj_sprite_2d : public obj_sprite {
 public:
  // The factory function of kind "sprite".
  static object* create();
};
