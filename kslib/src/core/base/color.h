#pragma once

#include <cstdint>

#include "core/base/vec.h"

namespace QM50 {

// A colour packed in one 32-bit word, A<<24 | R<<16 | G<<8 | B: in little-endian memory the
// bytes read blue, green, red, alpha.
class TColor {
 public:
  TColor() = default;  // transparent black
  TColor(uint32_t packed) : mValue(packed) {}
  // Each argument is used through its low 8 bits.
  TColor(int r, int g, int b, int a)
      : mValue((uint32_t(a) & 0xFFu) << 24 | (uint32_t(r) & 0xFFu) << 16 |
               (uint32_t(g) & 0xFFu) << 8 | (uint32_t(b) & 0xFFu)) {}
  // Each channel * 255 truncated toward zero; channels are not clamped, so a value outside
  // 0..1 spills its extra bits into the neighbouring channels.
  explicit TColor(const TVec4& rgba);

  uint32_t GetValue() const { return mValue; }

  uint8_t GetAlpha() const { return uint8_t(mValue >> 24); }
  uint8_t GetRed() const { return uint8_t(mValue >> 16); }
  uint8_t GetGreen() const { return uint8_t(mValue >> 8); }
  uint8_t GetBlue() const { return uint8_t(mValue); }
  void SetAlpha(uint8_t a) { mValue = (mValue & 0x00FFFFFFu) | uint32_t(a) << 24; }

 private:
  uint32_t mValue = 0;
};

// HSL (each 0..1) to float RGBA; alpha is passed through.
TVec4 HslToRgb(float hue, float saturation, float lightness, float alpha);

}  // namespace QM50
