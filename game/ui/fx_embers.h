#pragma once

// The demo's ember effect: sparks rising from the middle of the bottom edge of the screen,
// behind the windows. Loaded once, stepped with the frame's elapsed time, drawn before the
// window tree.

#include <memory>

#include "core/base/vec.h"

namespace QM50 {
class TLuaParticleSystem;
}

class fx_embers {
 public:
  fx_embers();
  ~fx_embers();
  fx_embers(const fx_embers&) = delete;
  fx_embers& operator=(const fx_embers&) = delete;

  // Places the source for a screen of the size; false, with a log line, when the effect cannot
  // be loaded (the game then runs without it).
  bool load(int screen_width, int screen_height);
  // Steps the effect by the elapsed seconds, in fixed ticks; what is left of a tick is carried
  // over to the next frame.
  void update(float elapsed_seconds);
  // Draws the live sparks in a 2D block of its own.
  void draw() const;
  // Drops the effect; done before the device goes away.
  void unload();

  int particle_count() const;

 private:
  std::unique_ptr<QM50::TLuaParticleSystem> system_;
  QM50::TVec3 origin_;
  float carried_ms_ = 0.0f;
};
