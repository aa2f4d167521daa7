#pragma once

// An effect changes a property of an entity over time: a position t in [0, 1] advances with the
// game frame time, the curve is evaluated at t and the connector writes the value into the
// target. A new effect is completed and not playing until restarted.

#include <cstdint>
#include <memory>

#include "core/base/str.h"

namespace QM50 {
class TLuaTable;
}

class ent_2d;
class fx_con;
class fx_f;
class var_bind_callback;

class fx {
 public:
  fx();
  fx(const fx&) = delete;
  fx& operator=(const fx&) = delete;
  virtual ~fx();

  // completed = false, t at the start of the direction, playing; does not apply.
  virtual void restart();
  // Game objects call it on each attached effect every print; nothing here.
  virtual void on_print() {}
  // Reads the kind's own keys from a Lua table.
  virtual void load(const QM50::TLuaTable&) {}
  virtual void on_restart() {}
  // connector value = curve value at t, when both exist.
  virtual void apply();
  virtual void declare_properties(var_bind_callback& cb);
  virtual void set_target(ent_2d* target);

  void set_playing(bool p);
  // speed = 1 / d for d > 0, else 0 (the next advance jumps to the end).
  void set_duration(float d);
  void set_direction(int d) { mDir = d; }
  void set_looping(bool b) { mLooping = b; }
  void set_enabled(bool b) { mEnabled = b; }
  // Position in the effect's direction, clamped to [0, 1]; applies when enabled.
  void set_t(float v);
  // Jumps to the end and completes; applies when enabled.
  void finish();
  // One frame of the game frame time.
  void advance();

  void set_speed(float s) { mSpeed = s; }
  void set_name(const QM50::str& n) { mName = n; }
  // Where a timed programme writes the local position of the entry it runs.
  void set_timed_sink(float* sink) { mTimedSink = sink; }
  // A curve and connector that the effect owns (plain effects built from Lua).
  void own_curve(std::unique_ptr<fx_f> curve);
  void own_connector(std::unique_ptr<fx_con> connector);

  float get_t() const { return mT; }
  int get_dir() const { return mDir; }
  float get_speed() const { return mSpeed; }
  bool is_completed() const { return mCompleted; }
  bool is_playing() const { return mPlaying; }
  bool is_looping() const { return mLooping; }
  bool is_enabled() const { return mEnabled; }
  const QM50::str& get_name() const { return mName; }
  fx_f* get_curve() const { return mCurve; }
  fx_con* get_connector() const { return mConnector; }

 protected:
  int32_t mDir = 1;
  float mT = 0.0f;
  float mSpeed = 1.0f;
  bool mEnabled = true;
  float mDuration = 1.0f;
  fx_f* mCurve = nullptr;
  fx_con* mConnector = nullptr;
  QM50::str mName;
  float* mTimedSink = nullptr;
  bool mCompleted = true;
  bool mPlaying = false;
  bool mLooping = false;

 private:
  std::unique_ptr<fx_f> mOwnedCurve;
  std::unique_ptr<fx_con> mOwnedConnector;
};
