/*
 * Ties a frame animation named in the window style to the button's state. Init loads the frames
 * and leaves them stopped at position 0, OnStateChange picks a direction and starts playback, and
 * Draw paints the animation over the base button.
 */
#include "ui/button_animated.h"

#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "core/window/windowstyle.h"
#include "entities/texture_get.h"

using QM50::str;

void button_animated::Init(QM50::TWindowStyle& style) {
  QM50::TButton::Init(style);
  mAnimFile = style.GetString("animfile", str());
  mAnimExt = style.GetString("animext", str());
  if (mAnimFile.NotEmpty() && mAnimExt.NotEmpty()) mAnim.load_frames(mAnimFile, mAnimExt);
  // Looping and rewind are off so that a run ends on its last position and a change of direction
  // carries on from there.
  generic_animation& a = mAnim.mAnimation;
  a.set_speed(25.0f);
  a.mLooping = false;
  a.mRewindOnStop = false;
  a.mBackward = false;
  a.mPosition = 0.0f;
  a.mPlaying = false;
  a.mStopped = true;
}

void button_animated::PostChildrenInit(QM50::TWindowStyle& style) {
  QM50::TButton::PostChildrenInit(style);
  const str mask = style.GetString("click_mask", str());
  if (mask.NotEmpty()) SetHitMask(texture_get(mask, 0));
}

void button_animated::Draw() {
  QM50::TButton::Draw();
  if (mAnim.get_num_frames() == 0) return;
  QM50::TRenderer* renderer = QM50::TRenderer::Instance();
  const bool began = renderer && renderer->Begin2d();
  mAnim.print_at(float(GetWidth() / 2), float(GetHeight() / 2));
  // End2d is called just when the Begin2d above succeeded, which keeps the two paired.
  if (began) renderer->End2d();
}

void button_animated::OnStateChange(int32_t newState, int32_t oldState) {
  QM50::TButton::OnStateChange(newState, oldState);
  if (newState == oldState || (newState != kNormal && newState != kHover)) return;
  generic_animation& a = mAnim.mAnimation;
  a.mBackward = newState == kNormal;
  a.set_playing(true);
}
