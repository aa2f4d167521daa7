/*
 * Checks the conversions between packed 32-bit colours, 8-bit channels, float RGBA vectors and
 * HSL. Expected words are written in hex with alpha in the top byte, then red, green and blue. The
 * float tests pin down truncation and the lack of clamping, and the HSL test compares a table of
 * known colours within a small tolerance.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/base/color.h"

using namespace QM50;

TEST(Color, PacksAndUnpacksChannels) {
  EXPECT_EQ(TColor().GetValue(), 0u);
  EXPECT_EQ(TColor(0x12345678u).GetValue(), 0x12345678u);

  // Arguments run red, green, blue, alpha, while the word starts with alpha: 64, 255, 128, 0
  // become 40 FF 80 00.
  const TColor c(255, 128, 0, 64);
  EXPECT_EQ(c.GetValue(), 0x40FF8000u);
  EXPECT_EQ(c.GetAlpha(), 64);
  EXPECT_EQ(c.GetRed(), 255);
  EXPECT_EQ(c.GetGreen(), 128);
  EXPECT_EQ(c.GetBlue(), 0);
  // Only the low 8 bits of each argument count.
  EXPECT_EQ(TColor(0x1FF, -1, 256, 0x101).GetValue(), 0x01FFFF00u);

  // The in-memory layout is blue, green, red, alpha.
  const uint32_t word = c.GetValue();
  // Copying the word out byte by byte shows its order in memory, which is blue first only on a
  // little-endian machine.
  uint8_t bytes[4];
  std::memcpy(bytes, &word, 4);
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[1], 0x80);
  EXPECT_EQ(bytes[2], 0xFF);
  EXPECT_EQ(bytes[3], 0x40);

  TColor d(0xFF123456u);
  d.SetAlpha(0);
  EXPECT_EQ(d.GetValue(), 0x00123456u);
  d.SetAlpha(0xAB);
  EXPECT_EQ(d.GetValue(), 0xAB123456u);
}

TEST(Color, FromFloatRgba) {
  struct Case {
    TVec4 rgba;
    uint32_t expected;
  };
  // Channels are scaled by 255 and cut: 0.5 gives 127.5, stored as 0x7F, and 0.999 gives 254.745,
  // stored as 0xFE.
  const Case cases[] = {
      {TVec4(1, 0, 0, 1), 0xFFFF0000u},
      {TVec4(0, 0, 1, 0.5f), 0x7F0000FFu},
      {TVec4(0.999f, 0, 0, 0), 0x00FE0000u},  // truncation, not rounding
      {TVec4(0, 0, 0, 0), 0u},
      // Unclamped: blue 2.0 gives 510 = 0x1FE, whose high bit spills into green.
      {TVec4(0, 0, 2.0f, 1), 0xFF0001FEu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.expected);
    EXPECT_EQ(TColor(c.rgba).GetValue(), c.expected);
  }
}

TEST(Color, ToFloatRgba) {
  const TVec4 v(TColor(0x80FF0000u));
  EXPECT_EQ(v.x, 1.0f);
  EXPECT_EQ(v.y, 0.0f);
  EXPECT_EQ(v.z, 0.0f);
  EXPECT_FLOAT_EQ(v.w, 128.0f / 255.0f);
  // Every byte survives the round trip through floats.
  for (int b = 0; b < 256; ++b) {
    // Because the conversion back truncates, a float product landing just below b would lose one,
    // so all 256 values are tried.
    const TColor c(b, 255 - b, b, 255 - b);
    EXPECT_EQ(TColor(TVec4(c)).GetValue(), c.GetValue()) << b;
  }
}

TEST(HslToRgb, StandardModel) {
  struct Case {
    float h, s, l;
    TVec4 rgb;
  };
  // At saturation 1, lightness 0.25 puts the channels between 0 and 0.5, and 0.75 puts them
  // between 0.5 and 1. At saturation 0 the hue has no effect.
  const Case cases[] = {
      {0.0f, 1, 0.5f, TVec4(1, 0, 0, 1)},
      {1.0f / 3.0f, 1, 0.5f, TVec4(0, 1, 0, 1)},
      {2.0f / 3.0f, 1, 0.5f, TVec4(0, 0, 1, 1)},
      {1.0f, 1, 0.5f, TVec4(1, 0, 0, 1)},  // hue 1 is hue 0
      {0.25f, 0, 0.5f, TVec4(0.5f, 0.5f, 0.5f, 1)},
      {0.9f, 0, 0.5f, TVec4(0.5f, 0.5f, 0.5f, 1)},
      {1.0f / 6.0f, 1, 0.5f, TVec4(1, 1, 0, 1)},  // yellow
      {0.5f, 1, 0.25f, TVec4(0, 0.5f, 0.5f, 1)},  // dark cyan
      {0.0f, 1, 0.75f, TVec4(1, 0.5f, 0.5f, 1)},  // light red: l >= 0.5 branch
      {0.3f, 0.4f, 1.0f, TVec4(1, 1, 1, 1)},
      {0.3f, 0.4f, 0.0f, TVec4(0, 0, 0, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.h << " " << c.s << " " << c.l);
    const TVec4 got = HslToRgb(c.h, c.s, c.l, 1.0f);
    EXPECT_NEAR(got.x, c.rgb.x, 1e-6f);
    EXPECT_NEAR(got.y, c.rgb.y, 1e-6f);
    EXPECT_NEAR(got.z, c.rgb.z, 1e-6f);
    EXPECT_EQ(got.w, 1.0f);
  }
  EXPECT_EQ(HslToRgb(0.2f, 0.5f, 0.5f, 0.25f).w, 0.25f);
  // Hue wraps here too, with saturation and lightness away from their extremes.
  const TVec4 h0 = HslToRgb(0, 0.8f, 0.4f, 1), h1 = HslToRgb(1, 0.8f, 0.4f, 1);
  EXPECT_NEAR(h0.x, h1.x, 1e-6f);
  EXPECT_NEAR(h0.y, h1.y, 1e-6f);
  EXPECT_NEAR(h0.z, h1.z, 1e-6f);
}
