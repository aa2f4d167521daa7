/*
 * Lays out and draws a frame of nine images at any size. The setters only store numbers; layout
 * turns them into slice rectangles and a centre size through compute_cells, and the draw methods
 * read what it left. A change of size or borders therefore shows fully only after another layout.
 * The draw methods do not test visibility themselves.
 */
#include "entities/resizable.h"

#include <algorithm>
#include <cmath>

#include "core/render/texture.h"
#include "core/window/window.h"

using QM50::TDrawSpec;
using QM50::TRect;
using QM50::TTexture;
using QM50::TVec2;

namespace {

// The source rectangle of the texture drawn with its top-left corner at (x, y), scaled.
void blit(TTexture& t, float x, float y, const TRect& source, float sx, float sy, float alpha) {
  TDrawSpec spec(TVec2(x, y), alpha, 1.0f, TDrawSpec::kSourceRect | TDrawSpec::kOffsetIsOrigin);
  spec.source = source;
  // The size on screen is the source size times this scale, so callers pass the wanted length
  // divided by the source length.
  spec.transform.Scale(sx, sy);
  t.Draw(spec);
}

// The length of an edge image stretched along the frame: its last pixel is left out, unless it
// is all the image has.
int32_t stretch_length(uint32_t n) { return n > 1 ? int32_t(n) - 1 : int32_t(n); }

}  // namespace

// The order carries the geometry: slice i stands in column i % 3 and row i / 3, so 5 ("_r") is
// column 2, row 1. It has to match the slice enum.
const char* const resizable::kSuffixes[kSlices] = {"_tl", "_t", "_tr", "_l", "_c", "_r", "_bl", "_b", "_br"};

// Drops this frame's share of each texture, last slice first; a texture also held elsewhere lives
// on.
resizable::~resizable() {
  for (int i = kSlices - 1; i >= 0; --i) mSlices[size_t(i)].reset();
}

void resizable::set_size(int32_t w, int32_t h) {
  mWidth = w;
  mHeight = h;
}

void resizable::set_pos(int32_t x, int32_t y) {
  mX = x;
  mY = y;
}

void resizable::set_borders(int32_t top, int32_t left, int32_t right, int32_t bottom) {
  mTop = top;
  mLeft = left;
  mRight = right;
  mBottom = bottom;
}

// Only the four edge images set the borders, the corners have no say. A missing edge image counts
// as 0, so its row or column collapses. The slices are not placed here: layout has to follow.
void resizable::load_pieces(const QM50::str& folder, const QM50::str& name) {
  for (int i = 0; i < kSlices; ++i) mSlices[size_t(i)] = TTexture::Get(folder + name + kSuffixes[i]);
  auto w = [this](int i) { return mSlices[size_t(i)] ? int32_t(mSlices[size_t(i)]->GetWidth()) : 0; };
  auto h = [this](int i) { return mSlices[size_t(i)] ? int32_t(mSlices[size_t(i)]->GetHeight()) : 0; };
  mTop = h(kT);
  mLeft = w(kL);
  mRight = w(kR);
  mBottom = h(kB);
}

// With width 100, left 10 and right 20 the columns start at 0, 10 and 80 and are 10, 70 and 20
// wide. The frame must be at least as large as its two borders together, or the centre size turns
// negative: width 25 gives -5.
void resizable::compute_cells(int32_t col[3], int32_t colw[3], int32_t row[3], int32_t rowh[3]) {
  mCentreW = mWidth - mLeft - mRight;
  mCentreH = mHeight - mTop - mBottom;
  col[0] = 0;
  col[1] = mLeft;
  col[2] = mWidth - mRight;
  colw[0] = mLeft;
  colw[1] = mCentreW;
  colw[2] = mRight;
  row[0] = 0;
  row[1] = mTop;
  row[2] = mHeight - mBottom;
  rowh[0] = mTop;
  rowh[1] = mCentreH;
  rowh[2] = mBottom;
}

// When hidden or without a size, the rectangles of the last layout stay as they were. The new ones
// count from the frame's own corner; drawing adds mX and mY.
void resizable_image_c::layout() {
  if (!mVisible || mWidth <= 0 || mHeight <= 0) return;
  int32_t col[3], colw[3], row[3], rowh[3];
  compute_cells(col, colw, row, rowh);
  for (int i = 0; i < kSlices; ++i) {
    const int c = i % 3, r = i / 3;
    mRects[size_t(i)] = TRect(col[c], row[r], col[c] + colw[c], row[r] + rowh[r]);
  }
}

// Changes only the visible bit and keeps the windows' other flags. Showing does not lay out: since
// layout does nothing while hidden, a size set meanwhile needs a layout call afterwards.
void resizable_image_lua::set_visible(bool on) {
  resizable::set_visible(on);
  for (QM50::TWindow* w : mPieces) {
    if (!w) continue;
    const uint32_t flags = w->GetFlags();
    w->SetFlags(on ? (flags | QM50::TWindow::kVisible) : (flags & ~uint32_t(QM50::TWindow::kVisible)));
  }
}

void resizable_image_lua::layout() {
  if (!mVisible || mWidth <= 0 || mHeight <= 0) return;
  int32_t col[3], colw[3], row[3], rowh[3];
  compute_cells(col, colw, row, rowh);
  for (int i = 0; i < kSlices; ++i) {
    QM50::TWindow* w = mPieces[size_t(i)];
    if (!w) continue;  // a missing piece leaves a gap
    const int c = i % 3, r = i / 3;
    w->SetPosition(mX + col[c], mY + row[r]);
    // The corners keep their size; the edges and the centre fill their cells.
    if (c == 1 || r == 1) w->SetSize(colw[c], rowh[r]);
    // Read back after the move and resize, so a corner's rectangle has its window's own size, not
    // the cell's.
    mRects[size_t(i)] = w->GetRect();
  }
}

void resizable::draw_borders() {
  for (int i = 0; i < kSlices; ++i) {
    if (i == kC || !mSlices[size_t(i)]) continue;
    TTexture& t = *mSlices[size_t(i)];
    const TRect& r = mRects[size_t(i)];
    const float x = float(mX + r.left), y = float(mY + r.top);
    const int32_t tw = int32_t(t.GetWidth()), th = int32_t(t.GetHeight());
    // Keeps the divisions below from a zero length: from 1 upwards stretch_length gives at least
    // 1.
    if (tw <= 0 || th <= 0) continue;
    if (i == kT || i == kB) {
      const int32_t sw = stretch_length(uint32_t(tw));
      // A 64 pixel wide image gives a source width of 63; over a centre 126 wide it is scaled by
      // 2.
      blit(t, x, y, TRect(0, 0, sw, th), float(mCentreW) / float(sw), 1.0f, mAlpha);
    } else if (i == kL || i == kR) {
      const int32_t sh = stretch_length(uint32_t(th));
      blit(t, x, y, TRect(0, 0, tw, sh), 1.0f, float(mCentreH) / float(sh), mAlpha);
    } else {
      blit(t, x, y, TRect(0, 0, tw, th), 1.0f, 1.0f, mAlpha);
    }
  }
}

// The tiled area comes from the frame size and the margins, not from the centre cell, so it may
// reach under the borders, which are drawn over it.
void resizable::draw(int32_t margin_x, int32_t margin_y) {
  const std::shared_ptr<TTexture>& centre = mSlices[kC];
  const int32_t tw = centre ? int32_t(centre->GetWidth()) : 0, th = centre ? int32_t(centre->GetHeight()) : 0;
  const int32_t aw = mWidth - 2 * margin_x, ah = mHeight - 2 * margin_y;
  // Without a centre image (or with an empty one) the centre stays a gap.
  if (tw > 0 && th > 0 && aw > 0 && ah > 0) {
    // Rounded up, so a part tile fills the rest: 100 pixels with 32 pixel tiles give 4 columns,
    // the last one cropped to 4 pixels.
    const int32_t cols = (aw + tw - 1) / tw, rows = (ah + th - 1) / th;
    const float sx = float(mX + margin_x), sy = float(mY + margin_y);
    for (int32_t i = 0; i < rows; ++i) {
      for (int32_t j = 0; j < cols; ++j) {
        const int32_t cw = std::min(aw - j * tw, tw), ch = std::min(ah - i * th, th);
        blit(*centre, sx + float(tw * j), sy + float(th * i), TRect(0, 0, cw, ch), 1.0f, 1.0f, mAlpha);
      }
    }
  }
  draw_borders();
}

// Uses the centre cell and size of the last layout, unlike the tiled form.
void resizable::draw_scaled() {
  const std::shared_ptr<TTexture>& centre = mSlices[kC];
  if (centre && centre->GetWidth() > 0 && centre->GetHeight() > 0) {
    const int32_t sw = stretch_length(centre->GetWidth()), sh = stretch_length(centre->GetHeight());
    const TRect& r = mRects[kC];
    blit(*centre, float(mX + r.left), float(mY + r.top), TRect(0, 0, sw, sh), float(mCentreW) / float(sw),
         float(mCentreH) / float(sh), mAlpha);
  }
  draw_borders();
}
