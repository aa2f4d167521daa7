/*
 * Folds the time gathered by Advance into the track's time, then loops or clamps it to the
 * duration.
 */
#include "core/models/animationtrack.h"

#include <cmath>

namespace QM50 {

TAnimationTrack::TAnimationTrack(const std::shared_ptr<TAnimation>& animation, float weight, bool loop)
    : mAnimation(animation), mWeight(weight), mLoop(loop) {}

TAnimationTrack::~TAnimationTrack() = default;

void TAnimationTrack::Update() {
  float time = mTime + mPending;
  mPending = 0.0f;
  const float duration = mAnimation ? mAnimation->GetDuration() : 0.0f;
  if (!std::isfinite(time) || !(duration > 0.0f) || !std::isfinite(duration)) {
    mTime = 0.0f;
    return;
  }
  if (mLoop) {
    time = std::fmod(time, duration);
    // fmod keeps the sign of the time: with a duration of 2, -2.5 gives -0.5, which becomes 1.5
    // here.
    if (time < 0.0f) time += duration;
    if (time >= duration) time = 0.0f;  // rounding of a value just below 0
  } else {
    time = time < 0.0f ? 0.0f : time > duration ? duration : time;
  }
  mTime = time;
}

}  // namespace QM50
