// Private to core/text: what the files of the text graphic (textgraphic*.cpp) share.

#pragma once

#include <climits>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "core/text/vecfont.h"

namespace QM50::textgraphic {

constexpr const char* kDefaultFontFile = "fonts/default.mvec";
constexpr const char* kBuiltinFontName = "__DEFAULT";

// A float truncated toward zero into int32, saturating instead of overflowing (absurd sizes
// from markup or callers must not make undefined conversions).
inline int32_t ClampToInt(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return int32_t(v);
}

// A quarter-pixel value as whole pixels: rounded half away from zero, then divided by 4
// truncating toward zero.
inline int32_t QuarterToPixel(float quarters) { return ClampToInt(std::round(quarters)) / 4; }

inline int32_t SaturatingAdd(int32_t a, int64_t b) {
  const int64_t sum = int64_t(a) + b;
  return sum > INT32_MAX ? INT32_MAX : (sum < INT32_MIN ? INT32_MIN : int32_t(sum));
}

// What a tag did, as seen by the line breaker.
enum : int32_t {
  kTagEndsLine = 1,
  kTagAlignment = 2,
  kTagCursor = 4,
  kTagCountsAsGlyph = 8,
  kTagTab = 16,
};

// Carets drawn per font, kept because the drawer caches rasterised programs by address (the
// font cache lets a font's caret go with the font).
std::map<const TVecFont*, std::vector<uint8_t>>& CaretPrograms();

}  // namespace QM50::textgraphic
