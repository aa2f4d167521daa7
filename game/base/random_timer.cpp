/*
 * Counts a randomly drawn duration down by frame time, once per restart.
 */
#include "base/random_timer.h"

#include "base/game_frame_time.h"
#include "base/game_random.h"

void random_timer::restart() {
  const float d = mBase + random_centered(mSpread);
  mDuration = d;
  mRemaining = d;
  mFired = false;
}

bool random_timer::update() {
  // A finished or reset timer stops here, so the end is reported once.
  if (mRemaining <= 0.0f) return false;
  mRemaining -= game_frame_time();
  if (mRemaining > 0.0f) return false;
  mFired = true;
  return true;
}
