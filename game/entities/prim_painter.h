#pragma once

// Untextured primitives for debug views and simple panels, in screen pixels: filled
// rectangles, rectangle borders, lines, arrows and closed polygon outlines, in explicit colours
// or in a fixed ten-colour palette.

#include <vector>

#include "core/base/vec.h"

// True when the renderer is in its 2D state, else the result of entering it.
bool ensure_2d();

class prim_painter {
 public:
  static constexpr int kPaletteSize = 10;

  prim_painter();
  virtual ~prim_painter() {}

  // Orthographic projection with near 0 and far 10; callers call it before drawing.
  void begin();

  void draw_filled_rect(float x1, float y1, float x2, float y2, const QM50::TVec4& colour);
  void draw_line(float x1, float y1, float x2, float y2, const QM50::TVec4& colour);
  void draw_arrow(float x1, float y1, float x2, float y2, float head_length, float head_half_width,
                  const QM50::TVec4& colour);
  // Four bars of width w inside the rectangle.
  void rect_outline_worker(float x1, float y1, float x2, float y2, float w, const QM50::TVec4& colour);
  void polygon_worker(const std::vector<QM50::TVec2>& vertices, float ox, float oy, const QM50::TVec4& colour);

  // Palette forms (an index outside the palette draws nothing).
  void fill_rect(float x1, float y1, float x2, float y2, int index);
  void rect_outline(float x1, float y1, float x2, float y2, float width, int index);
  void line(float x1, float y1, float x2, float y2, int index);
  void arrow(float x1, float y1, float x2, float y2, int index);
  void polygon(const std::vector<QM50::TVec2>& vertices, float ox, float oy, int index);
  void fill_rect_rgba(float x1, float y1, float x2, float y2, const QM50::TVec4& colour);

  // The three corners of an arrow head at (x2, y2) for a line from (x1, y1).
  static void arrow_head(float x1, float y1, float x2, float y2, float head_length, float head_half_width,
                         QM50::TVec2 out[3]);
  const QM50::TVec4& palette(int index) const { return mPalette[index]; }

 private:
  const QM50::TVec4* colour_of(int index) const;

  QM50::TVec4 mPalette[kPaletteSize];
};
