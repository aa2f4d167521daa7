#include "effects/sp_interpolator.h"

bool sp_interpolator::try_interval(float t, float* out) const {
  const size_t i = size_t(mCachedInterval);
  const key& k = mKeys[i];
  if (i + 1 < mKeys.size()) {
    const key& next = mKeys[i + 1];
    if (k.time <= t && t <= next.time) {
      // Two keys at one time: the later key's value (a jump), not a division by zero.
      const float span = next.time - k.time;
      *out = interpolate(k, next, span > 0.0f ? (t - k.time) / span : 1.0f);
      return true;
    }
    return false;
  }
  if (t >= k.time) {
    *out = after_last(k, t);
    return true;
  }
  return false;
}

float sp_interpolator::value(float t) {
  if (mKeys.empty()) return mLastValue = 0.0f;
  if (mCachedInterval < 0 || size_t(mCachedInterval) >= mKeys.size()) mCachedInterval = 0;
  float v = 0.0f;
  if (try_interval(t, &v)) return mLastValue = v;
  // Seek the first interval holding t, else the last key.
  mCachedInterval = int(mKeys.size()) - 1;
  for (size_t i = 0; i + 1 < mKeys.size(); ++i) {
    if (mKeys[i].time <= t && t <= mKeys[i + 1].time) {
      mCachedInterval = int(i);
      break;
    }
  }
  if (try_interval(t, &v)) return mLastValue = v;
  // Only before the first key (or between keys listed out of order).
  mCachedInterval = 0;
  return mLastValue = before_first(mKeys.front());
}
