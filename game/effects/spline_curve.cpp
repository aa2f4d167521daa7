/*
 * Keeps one set of cubic coefficients per pair of neighbouring points, worked out when a point is
 * set, so that evaluate only picks a segment and computes its polynomial.
 */
#include "effects/spline_curve.h"

#include <cmath>

// At u = 0 the polynomial gives a.value; at u = 1 the four coefficients sum to b.value.
spline_curve::segment_coefficients spline_curve::segment(const point& a, const point& b) {
  segment_coefficients s;
  s.k3 = 2.0f * a.value + 3.0f * a.handle - 2.0f * b.value + 3.0f * b.handle;
  s.k2 = -3.0f * a.value - 6.0f * a.handle + 3.0f * b.value - 3.0f * b.handle;
  s.k1 = 3.0f * a.handle;
  s.k0 = a.value;
  return s;
}

void spline_curve::insert_point(size_t n, const point& p) {
  if (n > mPoints.size()) n = mPoints.size();
  if (n > 0) {
    const segment_coefficients to = segment(mPoints[n - 1], p);
    if (n - 1 < mSegments.size())
      mSegments[n - 1] = to;
    else
      mSegments.push_back(to);
  }
  if (n + 1 < mPoints.size() && n < mSegments.size()) mSegments[n] = segment(p, mPoints[n + 1]);
  if (n < mPoints.size())
    mPoints[n] = p;
  else
    mPoints.push_back(p);
}

float spline_curve::evaluate(float t) const {
  const size_t count = mSegments.size();
  if (count == 0) return 0.0f;
  const float s = float(count);
  const float f = std::floor(s * t);
  // At t = 1 (or beyond) the index is past the last segment: the last segment's end.
  if (!(f < s)) {
    // The negated test also brings a NaN here, before the cast to size_t.
    const segment_coefficients& k = mSegments.back();
    return k.k3 + k.k2 + k.k1 + k.k0;
  }
  const size_t i = f < 0.0f ? 0 : size_t(f);
  // With 4 segments, t = 0.6 gives segment 2 and u = 4 * 0.1 = 0.4.
  const float u = s * std::fmod(t, 1.0f / s);
  const segment_coefficients& k = mSegments[i];
  return ((k.k3 * u + k.k2) * u + k.k1) * u + k.k0;
}
