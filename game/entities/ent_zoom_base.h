#pragma once

// A window onto a larger world: the entity's box on screen shows a view rectangle of the world
// at a scale between 1 (one world pixel per screen pixel, zoom 0) and the smallest scale at which
// the whole world fits the box (zoom 1). It converts points between world, view and screen and
// keeps the view inside the world.

#include <cstdint>

#include "entities/ent_2d.h"

class ent_zoom_base : public ent_2d {
 public:
  ent_zoom_base();

  // Each moves or sizes the box, then recomputes the frame offset (its upper-left corner).
  void set_pos(float x, float y) override;
  void set_size(int32_t w, int32_t h) override;

  // World (0, 0, w, h), the view centred on it at scale 1 (zoom 0). A box or world without
  // extent cannot be fitted: its smallest scale is 1.
  void set_world(float w, float h);
  // Scale 1 - z (1 - min scale) about the current view centre. A zoom whose scale would not be
  // positive is kept as the zoom level while the view keeps its last scale and size.
  void set_zoom(float z);
  void center_view(float cx, float cy);
  // The world point at the box's upper-left corner, clamped.
  void set_view_pos(float x, float y);

  float get_zoom() const { return mZoom; }
  float get_scale_factor() const { return mScale; }
  float get_min_scale() const { return mMinScale; }
  void get_view_pos(float* x, float* y) const;
  void get_view_size(float* w, float* h) const;
  void get_frame_offset(float* x, float* y) const;

  // Point conversions in place.
  void world_to_view(float* x, float* y) const;
  void world_to_screen(float* x, float* y) const;
  void view_to_world(float* x, float* y) const;
  void screen_to_world(float* x, float* y) const;
  void unscale(float* x, float* y) const;

 protected:
  // Keeps the view inside the world; a view wider than the world ends at its right edge.
  void clamp();
  void update_frame_offset();

  float mZoom = 0.0f;
  float mMinScale = 1.0f;
  float mWorldLeft = 0.0f, mWorldTop = 0.0f, mWorldRight = 0.0f, mWorldBottom = 0.0f;
  float mScale = 1.0f;
  float mFrameX = 0.0f, mFrameY = 0.0f;
  float mViewX = 0.0f, mViewY = 0.0f;
  float mViewW = 0.0f, mViewH = 0.0f;
};
