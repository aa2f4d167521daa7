/*
 * Moves a fractional frame position by speed times frame time and handles running off either end
 * by looping, bouncing, rewinding or stopping on the last frame reached.
 */
#include "entities/generic_animation.h"

#include <cmath>

#include "base/game_frame_time.h"

void generic_animation::rewind() {
  mPosition = mBackward ? float(mFrameCount - 1) : 0.0f;
  mStopped = true;
  mPlaying = false;
  mBounceReversed = mBackward;
}

void generic_animation::set_playing(bool p) {
  mPlaying = p;
  if (p)
    mStopped = false;
  else if (mRewindOnStop)
    rewind();
}

void generic_animation::update() {
  if (!mPlaying || mFrameCount == 0) return;
  const bool reversed = mPingPong ? mBounceReversed : mBackward;
  const float step = mFps * game_frame_time();
  mPosition += reversed ? -step : step;
  const float count = float(mFrameCount);
  if (mPosition >= 0.0f && mPosition < count) return;
  if (mLooping) {
    if (mPingPong) {
      // Reflects the overshoot: with 10 frames, 10.5 becomes 9.5 going forward, and -0.5 becomes
      // 0.5 going back.
      mPosition = mBounceReversed ? -mPosition : 2.0f * count - mPosition;
      mBounceReversed = !mBounceReversed;
    } else {
      mPosition = mBackward ? count + mPosition : mPosition - count;
    }
    // A step longer than the whole animation can still be out of range here; this brings it back
    // into 0..count.
    mPosition = std::fmod(mPosition, count);
    if (mPosition < 0.0f) mPosition += count;
    return;
  }
  if (mRewindOnStop) {
    rewind();
    return;
  }
  mPlaying = false;
  mStopped = true;
  mPosition = reversed ? 0.0f : count - 1.0f;
}
