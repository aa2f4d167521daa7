#pragma once

// An entity with a 2D placement: centre position, integer size, scale, rotation, alpha, colour
// and flips, the mouse operations the entity handler and the drag controller call, and the
// printing entry points every drawable kind overrides (a kind overrides print_at only).

#include "core/base/vec.h"
#include "entities/entity.h"

// What an entity calls when it is clicked; not owned by the entity.
class ent_2d_generic_on_click {
 public:
  virtual ~ent_2d_generic_on_click() = default;
  virtual void on_click(float dx, float dy) = 0;
};

class ent_2d : public entity {
 public:
  ent_2d();

  void bind_vars(var_bind_callback& cb) override;
  // Rectangle test in the entity's own frame, inclusive on the border; false while drag-hidden.
  bool hit_test(float px, float py) override;
  void print() override;

  virtual void set_pos(float x, float y);
  virtual void set_size(int32_t w, int32_t h);
  // Places the upper-left corner (through set_pos).
  virtual void set_corner_pos(float x, float y);
  virtual void set_alpha(float a);
  virtual void set_scale_xy(float sx, float sy);
  virtual void set_scale(float s);
  virtual void set_rotation(float r);
  // 0xRRGGBB; the float colour is each byte / 256 with alpha 1.
  virtual void set_color(int32_t rgb);
  // The ent_2d properties plus "dx", "dy", "x", "y" (used by the layout builder).
  virtual void bind_layout_vars(var_bind_callback& cb);
  // Draws with the centre at (x, y) without moving the entity.
  virtual void print_at(float x, float y);
  virtual void on_hover() {}
  virtual void on_hover_end() {}
  virtual void get_pos(float* x, float* y);
  // Either output may be null.
  virtual void get_size(int32_t* w, int32_t* h);
  virtual float get_alpha();
  virtual void get_scale(float* sx, float* sy);
  // Crop rectangle in texture pixels; kinds without a texture ignore it.
  virtual void set_crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  virtual void crop_calib() {}
  // Press point relative to the centre; returns the entity to drag (itself) or null to refuse.
  virtual ent_2d* drag_begin(float dx, float dy, float* grab_x, float* grab_y);
  virtual bool drag_drop(ent_2d* dragged, float dx, float dy);
  virtual void drag_leave(ent_2d* dragged, bool accepted, bool other_target);
  // Click position relative to the centre; calls the click callback when one is attached.
  virtual void click(float dx, float dy);
  virtual QM50::str get_tooltip();

  // Maps a point between the parent frame and the entity frame about the centre; inverse true
  // maps into the entity frame (as the hit test does).
  void to_local(float* x, float* y, bool inverse) const;
  void get_corner(float* x, float* y);

  void set_clickable(bool c) { mClickable = c; }
  bool is_clickable() const { return mClickable; }
  // A panel (a lock, a note) lies over what is beneath it while it is clickable: the entity
  // handler shows no hover of the rest of its layer, nor of the layers beneath.
  void set_panel(bool p) { mPanel = p; }
  bool is_open_panel() const { return mPanel && mClickable; }
  void set_drag_hidden(bool h) { mDragHidden = h; }
  bool is_drag_hidden() const { return mDragHidden; }
  void set_on_click(ent_2d_generic_on_click* cb) { mOnClick = cb; }
  void set_flips(bool horizontal, bool vertical) {
    mHFlip = horizontal;
    mVFlip = vertical;
  }
  bool get_hflip() const { return mHFlip; }
  bool get_vflip() const { return mVFlip; }
  float get_rotation() const { return mRotation; }
  int32_t get_packed_color() const { return mPackedColor; }
  const QM50::TVec4& get_color() const { return mColor; }
  int32_t get_pointer_id() const { return mPointerId; }
  void set_tooltip(const QM50::str& t) { mTooltip = t; }

 protected:
  // The ent_2d declarations alone (bind_layout_vars uses them, not a kind's override).
  void bind_2d_vars(var_bind_callback& cb);

  float mX = 0.0f, mY = 0.0f;
  int32_t mWidth = 0, mHeight = 0;
  QM50::TVec4 mColor{1.0f, 1.0f, 1.0f, 1.0f};
  int32_t mPackedColor = 0xFFFFFF;
  bool mDragHidden = false;
  bool mClickable = false;
  bool mPanel = false;
  float mAlpha = 1.0f;
  float mScaleX = 1.0f, mScaleY = 1.0f;
  float mRotation = 0.0f;
  bool mHFlip = false, mVFlip = false;
  QM50::str mTooltip;
  int32_t mPointerId = 1;
  ent_2d_generic_on_click* mOnClick = nullptr;
};
