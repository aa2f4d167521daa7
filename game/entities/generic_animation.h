#pragma once

// The frame-stepping record of animated entities and game windows: frames per second, looping,
// backward, ping-pong and rewind on stop. The frame shown is the position truncated.

#include <cstdint>

class generic_animation {
 public:
  virtual ~generic_animation() = default;

  // position = last frame when backward, else 0; stopped, not playing.
  void rewind();
  void set_speed(float fps) { mFps = fps; }
  // Starting clears stopped; stopping rewinds when rewind on stop is set.
  void set_playing(bool p);
  // One step of the game frame time.
  void update();

  float mFps = 25.0f;
  bool mPlaying = true;
  bool mBounceReversed = false;
  int32_t mFrameCount = 0;
  float mPosition = 0.0f;
  bool mLooping = false;
  bool mBackward = false;
  bool mRewindOnStop = false;
  bool mStopped = false;
  bool mPingPong = false;
};
