#pragma once

#include <cstdint>

namespace QM50 {

// Integer rectangle of window, clip and texture coordinates.
struct TRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;

  TRect() = default;
  TRect(int32_t l, int32_t t, int32_t r, int32_t b) : left(l), top(t), right(r), bottom(b) {}

  // right - left and bottom - top; either may be negative.
  int32_t Width() const { return Diff(right, left); }
  int32_t Height() const { return Diff(bottom, top); }
  void Clear() { left = top = right = bottom = 0; }
  void Zero() { Clear(); }

 private:
  // Wraps like the machine subtraction instead of overflowing on extreme coordinates.
  static int32_t Diff(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
};

// Integer point: input positions and window coordinates.
struct TPoint {
  int32_t x = 0, y = 0;

  TPoint() = default;
  TPoint(int32_t ax, int32_t ay) : x(ax), y(ay) {}
};

}  // namespace QM50
