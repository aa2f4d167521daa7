/*
 * Tests the choice of a surface's size and the conversion of 32-bit pixels to and from the texel
 * layouts of Direct3D, all in plain memory without a device. A Level stands in for a locked
 * surface: ConvertToSurface writes into it, Texel reads the raw bits, and ExtractSurface turns
 * them back into pixels. Checking raw texels as well as round trips matters, because two matching
 * mistakes in the conversions would cancel out in a round trip.
 */
#include "platform/dxtexturedata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace QM50;
using namespace host;

namespace {

// Packs a pixel as 0xAARRGGBB, which lies in little-endian memory as blue, green, red, alpha:
// Bgra(17, 99, 201, 255) is 0xFF1163C9.
uint32_t Bgra(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// A level in plain memory, pitch with some slack so that rows are addressed by the pitch.
struct Level {
  // The format must be one that GetFormatMasks knows, since the pitch comes from its bit count:
  // four 24-bit texels give 4 * 3 + 8 = 20 bytes. The 0xAB fill makes texels that were never
  // written recognisable. level.bits points into this object's own memory, so a copy of a Level
  // would still point at the original's.
  Level(D3DFORMAT format, uint32_t width, uint32_t height) {
    TFormatMasks masks;
    GetFormatMasks(format, &masks);
    level.format = format;
    level.width = width;
    level.height = height;
    level.pitch = int32_t(width * uint32_t(masks.bits / 8) + 8);
    memory.assign(size_t(level.pitch) * height, 0xAB);
    level.bits = memory.data();
  }
  // Copies just the texel's bytes, so a 24-bit texel neither reads into its neighbour nor needs
  // alignment; the unread high byte stays 0.
  uint32_t Texel(uint32_t x, uint32_t y, int bits) const {
    uint32_t v = 0;
    std::memcpy(&v, memory.data() + size_t(y) * size_t(level.pitch) + size_t(x) * size_t(bits / 8), size_t(bits / 8));
    return v;
  }
  std::vector<uint8_t> memory;
  TLockedLevel level;
};

TEST(SurfaceSizeTest, PowersOfTwoAndSquaresOnlyWhenTheDeviceAsks) {
  // Each side is rounded up to a power of two, at least 2, so 300x20 becomes 512x32; square then
  // raises both to the larger side. Square without pow2 does nothing, and slow turns both off. A
  // side that already is a power of two stays: 2048 is kept, while 2049 becomes 4096.
  const struct {
    uint32_t width, height;
    bool slow, pow2, square;
    uint32_t surfaceWidth, surfaceHeight;
  } cases[] = {
      {300, 20, false, true, false, 512, 32},   {300, 20, false, true, true, 512, 512},
      {300, 20, true, true, true, 300, 20},     {1, 1, false, true, false, 2, 2},
      {300, 20, false, false, true, 300, 20},   {2048, 2048, false, true, true, 2048, 2048},
      {2049, 3, false, true, false, 4096, 4},
  };
  for (const auto& c : cases) {
    uint32_t w = 0, h = 0;
    ChooseSurfaceSize(c.width, c.height, c.slow, c.pow2, c.square, &w, &h);
    EXPECT_EQ(w, c.surfaceWidth) << c.width << "x" << c.height;
    EXPECT_EQ(h, c.surfaceHeight) << c.width << "x" << c.height;
  }
}

TEST(FormatConversionTest, EveryKnownFormatRoundTripsWithinItsPrecision) {
  // The tolerances are the low bits a channel loses: five bits turn 255 into 248, an error of 7,
  // and four bits turn it into 240, an error of 15.
  const struct {
    D3DFORMAT format;
    int bits;
    int tolerance;  // largest error of a colour channel after the round trip
    bool hasAlpha;
  } cases[] = {
      {D3DFMT_R8G8B8, 24, 0, false},       {D3DFMT_A8R8G8B8, 32, 0, true},     {D3DFMT_X8R8G8B8, 32, 0, false},
      {D3DFMT_R5G6B5, 16, 7, false},       {D3DFMT_X1R5G5B5, 16, 7, false},    {D3DFMT_A1R5G5B5, 16, 7, true},
      {D3DFMT_A4R4G4B4, 16, 15, true},     {kFormatX4R4G4B4, 16, 15, false},   {kFormatA2B10G10R10, 32, 0, true},
      {kFormatA8B8G8R8, 32, 0, true},      {kFormatX8B8G8R8, 32, 0, false},    {kFormatA2R10G10B10, 32, 0, true},
  };
  const std::vector<uint32_t> image = {Bgra(255, 0, 0, 255), Bgra(0, 255, 0, 0), Bgra(0, 0, 255, 200),
                                       Bgra(17, 99, 201, 255)};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.format));
    TFormatMasks masks;
    ASSERT_TRUE(GetFormatMasks(c.format, &masks));
    EXPECT_EQ(masks.bits, c.bits);
    EXPECT_EQ(masks.alpha != 0, c.hasAlpha);
    Level level(c.format, 4, 1);
    ASSERT_TRUE(ConvertToSurface(level.level, 4, 1, true, image.data()));
    std::vector<uint32_t> back(4);
    ASSERT_TRUE(ExtractSurface(level.level, 4, 1, true, back.data()));
    for (size_t i = 0; i < image.size(); ++i) {
      // Alpha is left out, as narrow layouts cannot hold it. The second pixel has alpha 0 and must
      // still keep its green, so colour does not depend on alpha.
      for (int shift : {0, 8, 16}) {
        EXPECT_NEAR(int((back[i] >> shift) & 0xFF), int((image[i] >> shift) & 0xFF), c.tolerance) << i << "/" << shift;
      }
    }
    // Without alpha every alpha bit is set, and reading without alpha gives 255.
    ASSERT_TRUE(ConvertToSurface(level.level, 4, 1, false, image.data()));
    // Pixel 1 is the telling one: its own alpha is 0, so set bits can only come from ignoring it.
    EXPECT_EQ(level.Texel(1, 0, c.bits) & masks.alpha, masks.alpha);
    ASSERT_TRUE(ExtractSurface(level.level, 4, 1, false, back.data()));
    EXPECT_EQ(back[1] >> 24, 255u);
  }
}

TEST(FormatConversionTest, NarrowAlphaAndChannelsKeepTheirHighBits) {
  Level level(D3DFMT_A1R5G5B5, 2, 1);
  // A one-bit alpha keeps the byte's top bit, so 128 sets it and 127 clears it. Reading back fills
  // the lost low bits with zeros: red returns as 248 and alpha as 128, not 255.
  const uint32_t image[2] = {Bgra(255, 0, 0, 128), Bgra(0, 0, 0, 127)};
  ASSERT_TRUE(ConvertToSurface(level.level, 2, 1, true, image));
  EXPECT_EQ(level.Texel(0, 0, 16), 0x8000u | 0x7C00u);
  EXPECT_EQ(level.Texel(1, 0, 16), 0u);
  uint32_t back[2];
  ASSERT_TRUE(ExtractSurface(level.level, 2, 1, true, back));
  EXPECT_EQ(back[0], Bgra(248, 0, 0, 128));

  // A two-bit alpha takes the top two bits of the byte: 128 is 2 of 3, not lost.
  Level wide(kFormatA2R10G10B10, 1, 1);
  const uint32_t half = Bgra(255, 128, 1, 128);
  ASSERT_TRUE(ConvertToSurface(wide.level, 1, 1, true, &half));
  EXPECT_EQ(wide.Texel(0, 0, 32) >> 30, 2u);
  // Ten-bit channels hold the byte shifted up by two: red 255 becomes 0x3FC and blue 1 becomes 4.
  EXPECT_EQ((wide.Texel(0, 0, 32) >> 20) & 0x3FF, 0x3FCu);
  EXPECT_EQ(wide.Texel(0, 0, 32) & 0x3FF, 0x004u);
}

// Exact texels of one pixel (alpha 0x80, red 0x11, green 0x22, blue 0xF3) in each layout, with
// and without the pixel's alpha: the 8-bit layouts keep, set or clear the alpha byte, the others
// keep each channel's high bits.
TEST(FormatConversionTest, TexelsOfAPixelInEachLayout) {
  const uint32_t pixel = Bgra(0x11, 0x22, 0xF3, 0x80);
  const struct {
    D3DFORMAT format;
    int bits;
    uint32_t withAlpha, withoutAlpha;
  } cases[] = {
      {D3DFMT_A8R8G8B8, 32, 0x801122F3u, 0xFF1122F3u}, {D3DFMT_X8R8G8B8, 32, 0x001122F3u, 0x001122F3u},
      {kFormatA8B8G8R8, 32, 0x80F32211u, 0xFFF32211u}, {D3DFMT_R8G8B8, 24, 0x1122F3u, 0x1122F3u},
      {D3DFMT_R5G6B5, 16, 0x111Eu, 0x111Eu},           {D3DFMT_A1R5G5B5, 16, 0x889Eu, 0x889Eu},
      {D3DFMT_A4R4G4B4, 16, 0x812Fu, 0xF12Fu},         {kFormatA2R10G10B10, 32, 0x844223CCu, 0xC44223CCu},
  };
  // In R5G6B5, for example, red 0x11 >> 3 is 2, green 0x22 >> 2 is 8 and blue 0xF3 >> 3 is 30,
  // which pack to 0x111E. A1R5G5B5 gives the same texel both ways, because alpha 0x80 already sets
  // its single bit.
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.format));
    Level level(c.format, 1, 1);
    ASSERT_TRUE(ConvertToSurface(level.level, 1, 1, true, &pixel));
    EXPECT_EQ(level.Texel(0, 0, c.bits), c.withAlpha);
    ASSERT_TRUE(ConvertToSurface(level.level, 1, 1, false, &pixel));
    EXPECT_EQ(level.Texel(0, 0, c.bits), c.withoutAlpha);
  }
}

TEST(FormatConversionTest, UploadRepeatsTheLastColumnAndRowOnce) {
  Level level(D3DFMT_A8R8G8B8, 4, 4);
  const uint32_t image[6] = {1, 2, 3, 4, 5, 6};  // 3 by 2
  ASSERT_TRUE(ConvertToSurface(level.level, 3, 2, true, image));
  // The repeated row is only as wide as the image, so the corner at (3, 2) keeps its fill, as does
  // everything more than one texel beyond the image.
  const uint32_t untouched = 0xABABABABu;
  const uint32_t expected[4][4] = {
      {1, 2, 3, 3},
      {4, 5, 6, 6},
      {4, 5, 6, untouched},
      {untouched, untouched, untouched, untouched},
  };
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(level.Texel(x, y, 32), expected[y][x]) << x << "," << y;
  }
}

TEST(FormatConversionTest, UnknownFormatsAreLeftAloneOrRefused) {
  Level level(D3DFMT_A8R8G8B8, 1, 1);
  // The format is switched after construction, so the memory and pitch remain those of a 32-bit
  // texel. Writing an unknown format reports success but changes nothing; only reading reports
  // failure, so a successful upload does not prove that texels were written.
  level.level.format = kFormatA8R3G3B2;
  const uint32_t pixel = 0x12345678;
  EXPECT_TRUE(ConvertToSurface(level.level, 1, 1, true, &pixel));
  EXPECT_EQ(level.Texel(0, 0, 32), 0xABABABABu);
  uint32_t back = 0;
  EXPECT_FALSE(ExtractSurface(level.level, 1, 1, true, &back));
  EXPECT_FALSE(GetFormatMasks(D3DFMT_A8, nullptr));
}

}  // namespace
