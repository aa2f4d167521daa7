#pragma once

// One key track of a keyframe sprite: keys of (time, value) in ascending time. Linear tracks
// interpolate between keys and hold the last value; spin tracks turn value x 2 pi across each
// key interval, starting again from 0 at each key.

#include <cstddef>
#include <vector>

class sp_interpolator {
 public:
  struct key {
    float time = 0.0f;
    float value = 0.0f;
  };

  virtual ~sp_interpolator() = default;
  virtual void add_key(float time, float value) { mKeys.push_back({time, value}); }
  virtual float interpolate(const key& a, const key& b, float f) const = 0;
  virtual float after_last(const key& last, float t) const = 0;
  // Before the first key: the track's value at its first key.
  virtual float before_first(const key& first) const = 0;

  // The value at t (0 without keys), also kept as the last value.
  float value(float t);
  const std::vector<key>& keys() const { return mKeys; }
  float last_value() const { return mLastValue; }

 protected:
  std::vector<key> mKeys;
  int mCachedInterval = 0;
  float mLastValue = 0.0f;

 private:
  bool try_interval(float t, float* out) const;
};

class sp_int_linear : public sp_interpolator {
 public:
  float interpolate(const key& a, const key& b, float f) const override { return (1.0f - f) * a.value + f * b.value; }
  float after_last(const key& last, float) const override { return last.value; }
  float before_first(const key& first) const override { return first.value; }
};

class sp_int_spin : public sp_interpolator {
 public:
  float interpolate(const key& a, const key&, float f) const override { return f * a.value * 6.2831855f; }
  float after_last(const key&, float) const override { return 0.0f; }
  float before_first(const key&) const override { return 0.0f; }
};
