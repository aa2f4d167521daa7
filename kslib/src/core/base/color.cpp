/*
 * Converts float colours to packed 32-bit ARGB, and HSL to float RGBA. Packing scales the channels
 * and drops fractions without clamping. HslToRgb derives two levels, p and q, from saturation and
 * lightness, then has HueChannel blend them at three hue positions a third of a turn apart.
 */
#include "core/base/color.h"

#include <cmath>

namespace QM50 {

namespace {
// Truncates toward zero to a 64-bit integer. NaN and values beyond the 64-bit range (which
// have no meaning as a colour and would be undefined to convert) give 0.
int64_t TruncToInt64(double v) {
  // The negated comparison also catches NaN, for which a plain >= test would be false.
  if (!(std::fabs(v) < 9.0e18)) return 0;
  return static_cast<int64_t>(v);
}
}  // namespace

TColor::TColor(const TVec4& rgba) {
  const float channels[4] = {rgba.w, rgba.x, rgba.y, rgba.z};  // alpha, red, green, blue
  uint32_t acc = 0;
  for (float c : channels) acc = (acc << 8) | static_cast<uint32_t>(TruncToInt64(double(c) * 255.0));
  mValue = acc;
}

uint32_t color_floats_to_argb(float r, float g, float b, float a) {
  // Each factor is 255 already shifted into the channel's place, and the mask cuts the fraction
  // bits below it: red 0.5 gives 0x7F8000, masked to 0x7F0000.
  const uint64_t packed = (uint64_t(TruncToInt64(double(a) * 4278190080.0)) & 0xFF000000u) +
                          (uint64_t(TruncToInt64(double(r) * 16711680.0)) & 0x00FF0000u) +
                          (uint64_t(TruncToInt64(double(g) * 65280.0)) & 0x0000FF00u) +
                          (uint64_t(TruncToInt64(double(b) * 255.0)) & 0x000000FFu);
  return static_cast<uint32_t>(packed);
}

namespace {
constexpr double kThird = double(1.0f / 3.0f);       // 0.33333334f
constexpr double kSixth = double(1.0f / 6.0f);       // 0.16666667f
constexpr double kTwoThirds = double(2.0f / 3.0f);   // 0.6666667f

double HueChannel(double p, double q, float t) {
  double tt = t;
  // One wrap is enough, since a hue in 0..1 is moved by only a third.
  if (tt < 0.0) {
    tt += 1.0;
  } else if (tt > 1.0) {
    tt -= 1.0;
  }
  // Rises from p to q, stays at q until one half, then falls back to p. With p 0 and q 1, position
  // 0.1 gives about 0.6.
  if (tt < kSixth) return p + (q - p) * 6.0 * tt;
  if (tt < 0.5) return q;
  if (tt < kTwoThirds) return p + (q - p) * 6.0 * (kTwoThirds - tt);
  return p;
}
}  // namespace

TVec4 HslToRgb(float hue, float saturation, float lightness, float alpha) {
  const double l = lightness, s = saturation;
  const float q = static_cast<float>(l < 0.5 ? l * (1.0 + s) : l + s - l * s);
  const float p = static_cast<float>(2.0 * l - double(q));
  const float tr = static_cast<float>(double(hue) + kThird);
  const float tg = hue;
  const float tb = static_cast<float>(double(hue) - kThird);
  return TVec4(static_cast<float>(HueChannel(p, q, tr)), static_cast<float>(HueChannel(p, q, tg)),
               static_cast<float>(HueChannel(p, q, tb)), alpha);
}

}  // namespace QM50
