#pragma once

// A frame of any size built from nine images: four corners drawn as they are, four edges
// stretched along the frame and a centre tiled or stretched. resizable_image_c takes its images
// from files; resizable_image_lua from nine image windows of a window script, which it lays out.
// Slices are in the order tl, t, tr, l, c, r, bl, b, br; a missing one leaves a gap.

#include <array>
#include <cstdint>
#include <memory>

#include "core/base/rect.h"
#include "core/base/str.h"

namespace QM50 {
class TTexture;
class TWindow;
}  // namespace QM50

class resizable {
 public:
  static constexpr int kSlices = 9;
  enum slice { kTL, kT, kTR, kL, kC, kR, kBL, kB, kBR };
  // The name suffixes of the slices, in slice order.
  static const char* const kSuffixes[kSlices];

  virtual ~resizable();

  virtual void set_size(int32_t w, int32_t h);
  virtual void set_pos(int32_t x, int32_t y);
  virtual void set_visible(bool on) { mVisible = on; }
  // Places the slices; only while visible with a width and a height above 0.
  virtual void layout() = 0;

  // Each slice's texture is folder + name + its suffix; the border sizes come from the edges.
  void load_pieces(const QM50::str& folder, const QM50::str& name);
  // Draws with a tiled centre inset by the margins, then the borders (inside a 2D pass the
  // caller opens).
  void draw(int32_t margin_x, int32_t margin_y);
  // Draws with the centre stretched over its cell, then the borders.
  void draw_scaled();
  void set_alpha(float a) { mAlpha = a; }

  const QM50::TRect& slice_rect(int i) const { return mRects[size_t(i)]; }
  const std::shared_ptr<QM50::TTexture>& slice_texture(int i) const { return mSlices[size_t(i)]; }
  void set_slice_texture(int i, std::shared_ptr<QM50::TTexture> t) { mSlices[size_t(i)] = std::move(t); }
  void set_borders(int32_t top, int32_t left, int32_t right, int32_t bottom);
  int32_t centre_width() const { return mCentreW; }
  int32_t centre_height() const { return mCentreH; }
  int32_t width() const { return mWidth; }
  int32_t height() const { return mHeight; }
  bool visible() const { return mVisible; }
  float alpha() const { return mAlpha; }

 protected:
  // The columns and rows of the frame (from the origin 0, 0), with the centre's size.
  void compute_cells(int32_t col[3], int32_t colw[3], int32_t row[3], int32_t rowh[3]);
  void draw_borders();

  std::array<std::shared_ptr<QM50::TTexture>, kSlices> mSlices;
  std::array<QM50::TRect, kSlices> mRects;
  int32_t mTop = 0, mLeft = 0, mRight = 0, mBottom = 0;
  int32_t mCentreW = 0, mCentreH = 0;
  int32_t mX = 0, mY = 0;
  int32_t mWidth = 0, mHeight = 0;
  float mAlpha = 1.0f;
  bool mVisible = false;
};

class resizable_image_c : public resizable {
 public:
  void layout() override;
};

class resizable_image_lua : public resizable {
 public:
  // Shows or hides the piece windows too.
  void set_visible(bool on) override;
  // Moves (and, edges and centre, sizes) the piece windows to their cells offset by the origin,
  // then takes the slice rectangles from them. Missing pieces are left out.
  void layout() override;

  std::array<QM50::TWindow*, kSlices> mPieces{};
};
