#pragma once

// Effect curves: each maps an effect's position t in [0, 1] to the value its connector
// writes. Plain effects built from Lua pick a curve kind by name and the curve reads its
// parameters from the same table.

#include <memory>
#include <vector>

#include "core/base/str.h"

namespace QM50 {
class TLuaTable;
}

class spline_curve;

class fx_f {
 public:
  virtual ~fx_f() = default;
  virtual float value(float t) = 0;
  // Reads "min_value" (default 0) and "amplitude" (default 1).
  virtual void load(const QM50::TLuaTable& table);

  float mMinValue = 0.0f;
  float mAmplitude = 1.0f;
};

class fx_linear : public fx_f {
 public:
  float value(float t) override;
};

class fx_sin : public fx_f {
 public:
  float value(float t) override;
};

class fx_cos : public fx_f {
 public:
  float value(float t) override;
};

// min + amplitude up to the middle, min after it.
class fx_binary : public fx_f {
 public:
  float value(float t) override;
};

// a t^2 + b t + c.
class fx_parabolic : public fx_f {
 public:
  float value(float t) override;
  void load(const QM50::TLuaTable& table) override;

  float mA = 1.0f;
  float mB = 1.0f;
  float mC = 1.0f;
};

// One random value per distinct t, drawn from the game's generator.
class fx_random : public fx_f {
 public:
  float value(float t) override;

  float mLastValue = 0.0f;
  float mLastT = -1.0f;
};

// Straight lines between random points, one point per interval boundary; t = 1 gives the last
// value instead of the last point.
class fx_random_interpolated : public fx_f {
 public:
  float value(float t) override;
  void load(const QM50::TLuaTable& table) override;
  void set_intervals(int intervals, float last_value);
  void generate_points();

  std::vector<float> mPoints;
  int mIntervals = 1;
  float mIntervalWidth = 1.0f;
  float mLastValue = 1.0f;
};

// A chain of cubic segments through the control points of "control_points"; 0 without one.
class fx_spline : public fx_f {
 public:
  fx_spline();
  ~fx_spline() override;
  float value(float t) override;
  void load(const QM50::TLuaTable& table) override;

  std::unique_ptr<spline_curve> mSpline;
};

// The curve named by a plain effect's "f" word, or null for an unknown word.
std::unique_ptr<fx_f> fx_create_curve(const QM50::str& word);
