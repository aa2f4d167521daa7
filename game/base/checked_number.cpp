/*
 * Brings doubles into a range the caller can use and logs each value it replaces; the tests come
 * before the casts because converting NaN or an out-of-range double to an integer is undefined in
 * C++.
 */
#include "base/checked_number.h"

#include <cmath>

#include "core/base/debuglog.h"
#include "core/base/str.h"

using QM50::str;

int32_t checked_int(double value, int32_t lo, int32_t hi, const char* what) {
  if (std::isnan(value)) {
    QM50::DebugLog(str::Printf("%s: not a number; %d is used", what, lo));
    return lo;
  }
  if (value < double(lo)) {
    QM50::DebugLog(str::Printf("%s: %g is below %d; %d is used", what, value, lo, lo));
    return lo;
  }
  // The fraction is cut, so with hi 100 the value 100.7 passes as 100, while 101 is replaced.
  if (value >= double(hi) + 1.0) {
    QM50::DebugLog(str::Printf("%s: %g is above %d; %d is used", what, value, hi, hi));
    return hi;
  }
  return int32_t(value);
}

uint32_t checked_color(double value, const char* what) {
  if (std::isnan(value) || value < 0.0 || value >= 4294967296.0) {
    QM50::DebugLog(str::Printf("%s: %g is no ARGB colour; 0 is used", what, value));
    return 0;
  }
  return uint32_t(value);
}

double finite_or_zero(double value, const char* what) {
  if (std::isfinite(value)) return value;
  QM50::DebugLog(str::Printf("%s: %g cannot be saved; 0 is written", what, value));
  return 0.0;
}
