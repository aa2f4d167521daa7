#pragma once

// A countdown of a base duration plus or minus a random spread; it fires once per restart.

class random_timer {
 public:
  void set(float base, float spread) {
    mBase = base;
    mSpread = spread;
  }
  // A new run: base + random_centered(spread).
  void restart();
  // Stops without firing; base, spread and duration stay.
  void reset() {
    mRemaining = 0.0f;
    mFired = false;
  }
  // Counts the game frame time down; true on the update that ends the run.
  bool update();
  bool take_fired() {
    const bool fired = mFired;
    mFired = false;
    return fired;
  }
  bool is_running() const { return mRemaining > 0.0f; }
  float fraction_left() const { return mDuration > 0.0f ? mRemaining / mDuration : 0.0f; }
  float remaining() const { return mRemaining; }
  float duration() const { return mDuration; }

 private:
  float mRemaining = 0.0f;
  float mBase = 0.0f;
  float mSpread = 0.0f;
  float mDuration = 0.0f;
  bool mFired = false;
};
