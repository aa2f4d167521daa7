/*
 * Gathers the slice windows once in PostChildrenInit, takes the frame's borders and textures from
 * them, and leaves Draw to paint the finished frame before the base class draws, so the frame lies
 * underneath.
 */
#include "ui/win_resizable.h"

#include "core/render/renderer.h"
#include "core/window/image.h"
#include "core/window/windowstyle.h"

using QM50::str;

void win_resizable::PostChildrenInit(QM50::TWindowStyle& style) {
  win_base_fx::PostChildrenInit(style);
  const str prefix = style.GetString("prefix", str());
  for (int i = 0; i < resizable::kSlices; ++i)
    mFrame.mPieces[size_t(i)] = FindChildWindow(prefix + resizable::kSuffixes[i], -1);
  // A slice the script lacks counts as 0 pixels, which makes the border measured from it 0 as
  // well.
  auto w = [this](int i) { return mFrame.mPieces[size_t(i)] ? mFrame.mPieces[size_t(i)]->GetWidth() : 0; };
  auto h = [this](int i) { return mFrame.mPieces[size_t(i)] ? mFrame.mPieces[size_t(i)]->GetHeight() : 0; };
  mFrame.set_borders(h(resizable::kT), w(resizable::kL), w(resizable::kR), h(resizable::kB));
  for (int i = 0; i < resizable::kSlices; ++i)
    if (QM50::TImage* image = QM50::TImage::Cast(mFrame.mPieces[size_t(i)]))
      mFrame.set_slice_texture(i, image->GetTexture());
  mFrame.set_size(style.GetInt("w", 0), style.GetInt("h", 0));
  mFrame.set_visible(true);
  mFrame.layout();
  // The slices are hidden again after the layout, because Draw paints their textures through
  // mFrame and they must not show as windows too.
  mFrame.set_visible(false);
  mScaled = style.GetBool("scaled", false);
}

void win_resizable::Draw() {
  if (QM50::TRenderer* renderer = QM50::TRenderer::Instance()) {
    QM50::T2dScope scope;
    scope.active = renderer->Begin2d();
    if (mScaled)
      mFrame.draw_scaled();
    else
      mFrame.draw(20, 20);
  }
  win_base_fx::Draw();
}

void win_resizable::set_alpha(float a) {
  mAlpha = a;
  mFrame.set_alpha(a);
}
