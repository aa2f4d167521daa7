#pragma once

#include <memory>

#include "core/render/animation.h"

namespace QM50 {

// One animation playing on a model: its time, speed, weight and whether it loops.
//
// The code that plays animations owns its tracks and the list it hands to TModel::Draw each
// frame; a track is shared, so one may sit in the lists of several models. Advance (from the
// game's update) adds time; the skeleton calls Update once per blend, which takes the added
// time in and wraps it: a looping track wraps into [0, duration), a track that plays once
// stops at its ends. Every model that blends the track in one frame thus samples it at the
// same time.
class TAnimationTrack {
 public:
  explicit TAnimationTrack(const std::shared_ptr<TAnimation>& animation = {}, float weight = 1.0f, bool loop = true);
  virtual ~TAnimationTrack();

  // Takes the advanced time in and wraps it into the animation's duration.
  virtual void Update();
  virtual float GetTime() const { return mTime; }

  // Adds seconds, times the speed, to take in at the next Update.
  void Advance(float seconds) { mPending += seconds * mSpeed; }
  // Sets the time directly (wrapped at the next Update) and drops time not taken in yet.
  void SetTime(float seconds) {
    mTime = seconds;
    mPending = 0.0f;
  }

  const std::shared_ptr<TAnimation>& GetAnimation() const { return mAnimation; }
  void SetAnimation(const std::shared_ptr<TAnimation>& animation) { mAnimation = animation; }
  // Weight 0 (or no animation) makes the track inactive.
  float GetWeight() const { return mWeight; }
  void SetWeight(float weight) { mWeight = weight; }
  float GetSpeed() const { return mSpeed; }
  void SetSpeed(float speed) { mSpeed = speed; }
  bool GetLoop() const { return mLoop; }
  void SetLoop(bool loop) { mLoop = loop; }
  bool IsActive() const { return mAnimation && mWeight != 0.0f; }

 private:
  std::shared_ptr<TAnimation> mAnimation;
  float mWeight;
  float mSpeed = 1.0f;
  float mTime = 0.0f;
  float mPending = 0.0f;
  bool mLoop;
};

}  // namespace QM50
