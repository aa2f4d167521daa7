/*
 * Paints the whole loading screen afresh for each progress report. loader::update passes the
 * fraction on while the loader is active and the renderer is in a draw, and progress_bar::update
 * prints backdrop, holder, bar and message in that order, back to front. init has to come first,
 * as nothing is drawn without the message box.
 */
#include "board/loader.h"

#include <cmath>

#include "base/game_text.h"
#include "base/screen_size.h"
#include "core/render/renderer.h"
#include "entities/ent_text.h"
#include "entities/ent_texture.h"

using QM50::str;

namespace {
constexpr float kBarX = 512.0f;
constexpr float kBarY = 500.0f;
constexpr float kMessageY = 420.0f;
}  // namespace

// Defined here, where ent_texture and ent_text are complete types, which unique_ptr needs in order
// to delete them.
progress_bar::progress_bar() = default;
progress_bar::~progress_bar() = default;

void progress_bar::create() {
  mMessage = std::make_unique<ent_text>();
  text_params p;
  p.width = 400;
  p.height = 200;
  p.flags = 5;
  p.font = "fonts/cantonia.mvec";
  p.size = 20;
  p.colour = 0xFFFFFF;
  mMessage->set_params(p);
}

// The pictures are read when the bar is first drawn: the screen-sized backdrop alone is 3 MiB of
// pixels, held for nothing by a game that never shows the loading screen.
void progress_bar::make_pictures() {
  mBackdrop = std::make_unique<ent_texture>();
  mBackdrop->load("misc/bar/darkener.png");
  mBackdrop->set_pos(half_screen_width(), half_screen_height());
  mHolder = std::make_unique<ent_texture>();
  mHolder->load("misc/bar/progress_holder.jpg");
  mHolder->set_pos(kBarX, kBarY);
  mBar = std::make_unique<ent_texture>();
  mBar->load("misc/bar/progress_bar.jpg");
  mBar->set_pos(kBarX, kBarY);
}

void progress_bar::set_message(const str& text) {
  if (mMessage) mMessage->set_text(text);
}

// Moves the centre left by half the part cut off, so the left edge stays put. Width 400 at
// fraction 0.25 gives crop 100 and x 362; the left edge is 312, as for the full bar.
void progress_bar::bar_geometry(int32_t bar_width, float fraction, int32_t* crop_width, float* x) {
  if (!(fraction >= 0.0f)) fraction = 0.0f;  // also NaN
  if (fraction > 1.0f) fraction = 1.0f;
  *crop_width = int32_t(std::trunc(float(bar_width) * fraction));
  *x = kBarX - float(bar_width) * (1.0f - fraction) * 0.5f;
}

void progress_bar::update(float fraction) {
  QM50::TRenderer* renderer = QM50::TRenderer::Instance();
  if (!renderer || !mMessage) return;
  QM50::T2dScope guard;
  guard.active = renderer->Begin2d();
  if (!guard.active) return;
  if (!mBar) make_pictures();
  mBackdrop->print();
  mHolder->print();
  int32_t width = 0, height = 0;
  // The last draw may have left a crop switched on, and the width wanted is that of the whole
  // picture.
  mBar->set_crop_enabled(false);
  mBar->get_size(&width, &height);
  int32_t crop = 0;
  float x = kBarX;
  bar_geometry(width, fraction, &crop, &x);
  // A small fraction truncates to 0 pixels, and then only the holder shows.
  if (crop > 0) {
    mBar->set_crop(0, 0, crop, height);
    mBar->set_pos(x, kBarY);
    mBar->print();
  }
  mMessage->set_pos(half_screen_width(), kMessageY);
  mMessage->print();
}

void loader::init() {
  mBar.create();
  mActive = true;
}

void loader::update(float fraction) {
  QM50::TRenderer* renderer = QM50::TRenderer::Instance();
  if (mActive && renderer && renderer->IsInDraw()) mBar.update(fraction);
}

void loader::set_message(const str& label) { mBar.set_message(game_text(label)); }
