/*
 * Computes the numbers an effect writes over time by turning t into a value. The linear, periodic
 * and binary curves depend on t and the min and amplitude pair alone, while the random ones keep
 * state between calls and the spline evaluates a separate object. A curve is picked by
 * fx_create_curve and then loaded; until their points exist, the interpolated random curve gives
 * its stored last value and the spline gives 0.
 */
#include "effects/fx_f.h"

#include <cmath>

#include "base/checked_number.h"
#include "base/game_random.h"
#include "core/base/debuglog.h"
#include "core/script/luatable.h"
#include "effects/spline_curve.h"

using namespace QM50;

namespace {
constexpr float kPi = 3.1415927f;
}

void fx_f::load(const TLuaTable& table) {
  mMinValue = float(table.GetNumber("min_value", 0.0));
  mAmplitude = float(table.GetNumber("amplitude", 1.0));
}

float fx_linear::value(float t) { return (1.0f - t) * mMinValue + t * (mMinValue + mAmplitude); }

// Starts halfway up, peaks at t = 0.25 and bottoms at 0.75: with min 2 and amplitude 4 the values
// there are 4, 6 and 2.
float fx_sin::value(float t) { return (std::sin(2.0f * kPi * t) * 0.5f + 0.5f) * mAmplitude + mMinValue; }

float fx_cos::value(float t) { return (std::cos(2.0f * kPi * t) * 0.5f + 0.5f) * mAmplitude + mMinValue; }

float fx_binary::value(float t) { return t <= 0.5f ? mMinValue + mAmplitude : mMinValue; }

float fx_parabolic::value(float t) { return mA * t * t + mB * t + mC; }

void fx_parabolic::load(const TLuaTable& table) {
  mA = float(table.GetNumber("a", 1.0));
  mB = float(table.GetNumber("b", 1.0));
  mC = float(table.GetNumber("c", 1.0));
}

float fx_random::value(float t) {
  // Asking again at the same t returns the same number and leaves the game's generator untouched.
  // The initial mLastT of -1 lies outside [0, 1], so the first call draws.
  if (t != mLastT) {
    mLastValue = random_unit() * mAmplitude + mMinValue;
    mLastT = t;
  }
  return mLastValue;
}

float fx_random_interpolated::value(float t) {
  if (mIntervals <= 0 || mPoints.size() < size_t(mIntervals) + 1) return mLastValue;
  const float f = std::floor(float(mIntervals) * t);
  // Catches t = 1, where the floor equals mIntervals and no segment follows, and also a NaN t, for
  // which the comparison is false.
  if (!(f < float(mIntervals))) return mLastValue;
  const int i = f < 0.0f ? 0 : int(f);
  const float a = mPoints[size_t(i)], b = mPoints[size_t(i) + 1];
  // With 4 intervals and t = 0.6, i is 2 and the result lies (0.6 - 0.5) / 0.25 = 0.4 of the way
  // from point 2 to point 3.
  return a + (b - a) * (t - float(i) * mIntervalWidth) / mIntervalWidth;
}

namespace {

// A random curve keeps one point per interval: more than a frame could ever show is refused.
constexpr int32_t kMaxIntervals = 4096;

}  // namespace

void fx_random_interpolated::load(const TLuaTable& table) {
  // The range comes first, because generate_points scales its draws by min and amplitude.
  fx_f::load(table);
  mIntervals = checked_int(table.GetNumber("intervals", 1.0), 1, kMaxIntervals, "fx random_interpolated: intervals");
  mLastValue = float(table.GetNumber("last_value", 1.0));
  generate_points();
}

void fx_random_interpolated::set_intervals(int intervals, float last_value) {
  mIntervals = intervals;
  mLastValue = last_value;
  generate_points();
}

void fx_random_interpolated::generate_points() {
  // Fewer than one interval would leave no line to follow: one interval is kept instead.
  if (mIntervals < 1) {
    DebugLog(str::Format("fx_random_interpolated: %i intervals; using 1.", mIntervals));
    mIntervals = 1;
  }
  // One more point than intervals, as neighbours share a boundary: 4 intervals need 5.
  mPoints.assign(size_t(mIntervals) + 1, 0.0f);
  for (float& p : mPoints) p = random_unit() * mAmplitude + mMinValue;
  mIntervalWidth = 1.0f / float(mIntervals);
}

fx_spline::fx_spline() = default;
fx_spline::~fx_spline() = default;

float fx_spline::value(float t) { return mSpline ? mSpline->evaluate(t) : 0.0f; }

void fx_spline::load(const TLuaTable& table) {
  std::unique_ptr<TLuaTable> points(table.GetTable("control_points"));
  if (!points) return;
  // A spline needs two control points; fewer leave no spline (the curve then gives 0).
  auto read = [&](int n, spline_curve::point* out) {
    std::unique_ptr<TLuaTable> entry(points->GetTableAt(n));
    if (!entry) return false;
    out->value = float(entry->GetNumberAt(1, 0.0));
    out->handle = float(entry->GetNumberAt(2, 0.0));
    return true;
  };
  // Dropped before reading, so a short list leaves no spline rather than the previous one.
  mSpline.reset();
  spline_curve::point a, b;
  if (!read(1, &a) || !read(2, &b)) {
    DebugLog("fx_spline: \"control_points\" holds fewer than two points; the curve has no spline.");
    return;
  }
  mSpline = std::make_unique<spline_curve>();
  mSpline->add_point(a);
  mSpline->add_point(b);
  spline_curve::point p;
  // Stops at the first index that holds no table, so a gap ends the list.
  for (int n = 3; read(n, &p); ++n) mSpline->add_point(p);
}

std::unique_ptr<fx_f> fx_create_curve(const str& word) {
  if (word == "linear") return std::make_unique<fx_linear>();
  if (word == "sin") return std::make_unique<fx_sin>();
  if (word == "cos") return std::make_unique<fx_cos>();
  if (word == "parabolic") return std::make_unique<fx_parabolic>();
  if (word == "binary") return std::make_unique<fx_binary>();
  if (word == "random") return std::make_unique<fx_random>();
  if (word == "random_interpolated") return std::make_unique<fx_random_interpolated>();
  if (word == "spline") return std::make_unique<fx_spline>();
  return nullptr;
}
