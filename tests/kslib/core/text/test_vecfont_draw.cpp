#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/file/fileindex.h"
#include "core/text/ksminivecdraw.h"
#include "core/render/renderer.h"
#include "core/file/settings.h"
#include "core/render/texture.h"
#include "core/text/textgraphic.h"
#include "support/file_tree.h"
#include "support/vecfont_fixture.h"

using QM50::str;
using QM50::TKsMiniVecDraw;
using QM50::TKsVecDrawBackend;
using QM50::TKsVecVertex;
using QM50::TTextGraphic;
using QM50::TVec2;
using QM50::TVec4;
namespace fx = vecfont_fixture;

namespace {

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;

// A 40 x 30 pixel target drawn in copy mode, so every pixel shows exactly what was written.
class DrawerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drawer.copyMode = true;
    drawer.SetColorSlot(1, TVec4(1, 0, 0, 1), 1.0f);
    drawer.scaleX = drawer.scaleY = 4.0f;  // one pixel per font unit
  }
  void Draw(const std::vector<uint8_t>& program, int32_t x, int32_t y, float penX = 10,
            float penY = 20) {
    drawer.BeginTextOnPixels(penX, penY, pixels.data(), 40, 30, 40);
    drawer.DrawGlyph(program.data(), x, y);
    drawer.Flush();
  }
  uint32_t At(int x, int y) const { return pixels[size_t(y * 40 + x)]; }
  int Alpha(int x, int y) const { return int(At(x, y) >> 24); }

  TKsMiniVecDraw drawer;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(40 * 30, 0);
  const std::vector<uint8_t> box = fx::Box(0, -8, 8, 0);
};

TEST_F(DrawerTest, FillsGlyphsWithQuarterPixelCoverage) {
  Draw(box, 0, 0);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      const bool inside = x >= 10 && x <= 17 && y >= 12 && y <= 19;
      ASSERT_EQ(At(x, y), inside ? kRed : 0u) << x << "," << y;
    }
  }
  // Half a pixel to the right: the edge columns are half covered.
  std::fill(pixels.begin(), pixels.end(), 0u);
  Draw(box, 2, 0);
  EXPECT_EQ(Alpha(10, 15), 127);
  EXPECT_EQ(At(11, 15), kRed);
  EXPECT_EQ(At(17, 15), kRed);
  EXPECT_EQ(Alpha(18, 15), 127);
  EXPECT_EQ(At(19, 15), 0u);
}

TEST_F(DrawerTest, TurnsAndSlants) {
  // A quarter turn maps (x, y) to (-y, x): the box above the baseline now lies below it.
  drawer.cos = 0.0f;
  drawer.sin = 1.0f;
  Draw(box, 0, 0);
  EXPECT_EQ(At(10, 20), kRed);
  EXPECT_EQ(At(17, 27), kRed);
  EXPECT_EQ(At(10, 19), 0u);
  EXPECT_EQ(At(12, 15), 0u);
  // Slanted, the top of the box leans right by a third of its height.
  std::fill(pixels.begin(), pixels.end(), 0u);
  drawer.cos = 1.0f;
  drawer.sin = 0.0f;
  drawer.italic = true;
  Draw(box, 0, 0);
  EXPECT_EQ(At(11, 19), kRed);
  EXPECT_EQ(At(10, 12), 0u);
  EXPECT_EQ(At(19, 12), kRed);
  EXPECT_EQ(At(20, 19), 0u);
}

TEST_F(DrawerTest, OutlineShowsOnlyOutsideTheFill) {
  drawer.strokeWidth[0] = 1.0f;
  drawer.SetColorSlot(255, TVec4(0, 1, 0, 1), 1.0f);
  Draw(box, 0, 0);
  for (int x = 10; x <= 17; ++x) EXPECT_EQ(At(x, 15), kRed) << x;
  EXPECT_EQ(At(9, 15), kGreen);
  EXPECT_EQ(At(18, 15), kGreen);
  EXPECT_EQ(At(14, 11), kGreen);
  EXPECT_EQ(At(14, 20), kGreen);
  EXPECT_EQ(At(7, 15), 0u);
}

TEST_F(DrawerTest, CachesPerQuarterPixelPhase) {
  const std::vector<uint8_t> space = {8};
  Draw(space, 0, 0);
  EXPECT_EQ(drawer.GetCachedGlyphCount(), 1);
  EXPECT_EQ(drawer.GetCacheEntryCount(), 1);  // just the end mark
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p == 0; }));

  Draw(box, 0, 0);
  const std::vector<uint32_t> fresh = pixels;
  const int32_t entries = drawer.GetCacheEntryCount();
  std::fill(pixels.begin(), pixels.end(), 0u);
  Draw(box, 4, 0, 9, 20);  // the same phase one pixel on: replayed
  EXPECT_EQ(drawer.GetCachedGlyphCount(), 2);
  EXPECT_EQ(drawer.GetCacheEntryCount(), entries);
  EXPECT_EQ(pixels, fresh);
  Draw(box, 1, 0);  // another quarter-pixel phase: rasterised again
  EXPECT_EQ(drawer.GetCachedGlyphCount(), 3);
  drawer.strokeWidth[1] = 0.5f;  // another stroke: another key
  Draw(box, 0, 0);
  EXPECT_EQ(drawer.GetCachedGlyphCount(), 4);
}

TEST_F(DrawerTest, OddProgramsDrawSafely) {
  // An unknown op ends the program; a program far outside the coverage window is clipped.
  std::vector<uint8_t> odd = {4, 0, 0, 0, 0, 2, 1, 9, 5, 0, 4, 0, 4, 8};
  Draw(odd, 0, 0);
  std::vector<uint8_t> far = fx::Box(0, -8, 8, 0);
  drawer.scaleX = 5000.0f;
  Draw(far, 0, 0);
  SUCCEED();
}

// Text drawn through the graphic, with the renderer replaced by a recorder of line lists.
std::vector<TKsVecVertex> gRecorded;
void Record(const TKsVecVertex* vertices, int32_t count) {
  gRecorded.insert(gRecorded.end(), vertices, vertices + count);
}

class TextDrawTest : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    const std::vector<uint8_t> font = fx::Build(fx::FourGlyphs());
    Put("assets/fonts/fixture.mvec", std::string(font.begin(), font.end()));
    QM50::FileIndexBuild();
    TTextGraphic::FreeFontCache();
    TKsMiniVecDraw::Instance();  // made (and calibrated) before the recorder goes in
    TKsVecDrawBackend backend;
    backend.drawLines = Record;
    TKsMiniVecDraw::SetBackend(backend);
    gRecorded.clear();
  }
  void TearDown() override {
    TKsMiniVecDraw::SetBackend(TKsVecDrawBackend());
    TKsMiniVecDraw::DestroyInstance();
    TTextGraphic::FreeFontCache();
    FileTreeTest::TearDown();
  }
};

TEST_F(TextDrawTest, DrawsGlyphSpansWhereTheLayoutPutsThem) {
  TTextGraphic g(str("<a id=\"x\" color=\"00ff00\">W</a>"), 200, 100, 0,
                 str("fonts/fixture.mvec"), 20, TVec4(1, 1, 1, 1));
  g.Draw(TVec2(0, 0), 100, 1.0f, 1.0f, nullptr);
  ASSERT_FALSE(gRecorded.empty());
  ASSERT_EQ(gRecorded.size() % 2, 0u);
  // 'W' is the box (1, -20)-(14, 0) at 2.56 quarter pixels per unit. The line starts at 0.86
  // pixels (first glyph offset (4 - 2.56) / 4 and half a pixel), the baseline 63 quarter pixels
  // down: ink from 5.56 to 38.84 quarter pixels across, -48.2 to 3 from pixel row 15.
  float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
  for (size_t i = 0; i < gRecorded.size(); i += 2) {
    left = std::min(left, gRecorded[i].x - TKsMiniVecDraw::Instance()->lineOffsetX1);
    right = std::max(right, gRecorded[i + 1].x - TKsMiniVecDraw::Instance()->lineOffsetX2);
    top = std::min(top, gRecorded[i].y);
    bottom = std::max(bottom, gRecorded[i].y);
    EXPECT_EQ(gRecorded[i].colour & 0x00FFFFFFu, 0x00FFFFFFu);  // white until highlighted
  }
  EXPECT_EQ(left, 1.0f);
  EXPECT_EQ(right, 9.0f);
  EXPECT_EQ(top - TKsMiniVecDraw::Instance()->lineOffsetY, 3.0f);
  EXPECT_EQ(bottom - TKsMiniVecDraw::Instance()->lineOffsetY, 15.0f);

  // Steady text replays the cache; a highlighted link draws in its link colour.
  const int32_t keys = TKsMiniVecDraw::Instance()->GetCachedGlyphCount();
  const TVec2 onLink(5, 5);
  ASSERT_TRUE(g.SetHotLinkAt(&onLink));
  gRecorded.clear();
  g.Draw(TVec2(0, 0), 100, 1.0f, 1.0f, nullptr);
  EXPECT_EQ(TKsMiniVecDraw::Instance()->GetCachedGlyphCount(), keys);
  ASSERT_FALSE(gRecorded.empty());
  for (const TKsVecVertex& v : gRecorded) EXPECT_EQ(v.colour & 0x00FFFFFFu, 0x0000FF00u);

  // Into a texture: the same spans land in its pixels, and the texture is unlocked after.
  g.SetHotLinkAt(nullptr);
  const std::shared_ptr<QM50::TTexture> texture = QM50::TTexture::Create(32, 24, 0, 2);
  g.Draw(TVec2(0, 0), 100, 1.0f, 1.0f, texture);
  uint32_t* pixels = nullptr;
  int32_t pitch = 0;
  ASSERT_TRUE(texture->Lock(&pixels, &pitch, QM50::TTexture::kLockRead));
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 32; ++x) {
      const bool ink = (pixels[y * pitch + x] & 0x00FFFFFFu) != 0;
      EXPECT_EQ(ink, x >= 1 && x <= 9 && y >= 3 && y <= 15) << x << "," << y;
    }
  }
  texture->Unlock();

  // Lines outside the clip height and negative scales draw nothing.
  gRecorded.clear();
  g.Draw(TVec2(0, 0), 10, 1.0f, 1.0f, nullptr);
  g.Draw(TVec2(0, 0), 100, -1.0f, 1.0f, nullptr);
  EXPECT_TRUE(gRecorded.empty());
}

// A character no font has (Hebrew, Arabic, an emoji, a combining mark) draws the replacement
// character in its place, as a byte that is not UTF-8 does, so a name keeps a mark for each
// character lost; one that shows nothing (a joiner, a variation selector) draws nothing.
TEST_F(TextDrawTest, CharactersNoFontHasDrawTheReplacementCharacter) {
  const auto spans = [](const std::string& text) {
    gRecorded.clear();
    TTextGraphic g(str(text.c_str()), 400, 100, 0, str("fonts/fixture.mvec"), 20, TVec4(1, 1, 1, 1));
    g.Draw(TVec2(0, 0), 100, 1.0f, 1.0f, nullptr);
    std::vector<std::pair<float, float>> out;
    for (const TKsVecVertex& v : gRecorded) out.emplace_back(v.x, v.y);
    return out;
  };
  const auto replaced = spans("A\xEF\xBF\xBD" "A");
  const auto plain = spans("AA");
  ASSERT_GT(replaced.size(), plain.size());
  for (const char* missing : {"\xD7\x90", "\xD8\xA7", "\xF0\x9F\x98\x80", "\xCC\x81"}) {
    SCOPED_TRACE(missing);
    EXPECT_EQ(spans(std::string("A") + missing + "A"), replaced);
  }
  for (const char* nothing : {"\xE2\x80\x8D", "\xEF\xB8\x8F"}) {
    SCOPED_TRACE(nothing);
    EXPECT_EQ(spans(std::string("A") + nothing + "A"), plain);
  }
}

TEST_F(TextDrawTest, AbsurdNumbersStaySafe) {
  // Sizes, pads, tab stops and outlines far beyond any screen lay out and draw without
  // overflowing (the sanitizers stop the test at any undefined conversion).
  const char* texts[] = {
      "<font size=\"2147483647\">W</font><br pad=\"2147483647\"><br pad=\"-2147483647\">",
      "<tab pos=\"2147483647\">A<tab pos=\"-2147483647\">A",
      "<outline size=\"2147483647\" track=\"wide\">WA<b>W</b><cursor>",
      "<font size=\"-50\"><u>AW</u>",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    for (int32_t size : {20, 2147483647}) {
      TTextGraphic g(str(text), 200, 100, 0, str("fonts/fixture.mvec"), size, TVec4(1, 1, 1, 1));
      QM50::TRect extent;
      g.GetTextExtent(extent, 3.0f);
      g.Draw(TVec2(0, 0), 0xFFFFFFFFu, 1.0f, 1.0f, nullptr);
    }
  }
  TTextGraphic huge(str("AW"), 2147483647, 2147483647, TTextGraphic::kCentre | TTextGraphic::kBottom,
                    str("fonts/fixture.mvec"), 20, TVec4(1, 1, 1, 1));
  huge.Draw(TVec2(1e30f, -1e30f), 0xFFFFFFFFu, 1e20f, 1.0f, nullptr);
  SUCCEED();
}

// The device's line drawing into the calibration target, D3D-style: a horizontal line from xa
// to xb lights the pixels of row floor(y) whose centres lie in [xa, xb).
const QM50::TTexture* gRenderTarget = nullptr;
void RasteriseLines(const TKsVecVertex* vertices, int32_t count) {
  auto* texture = const_cast<QM50::TTexture*>(gRenderTarget);
  uint32_t* pixels = nullptr;
  int32_t pitch = 0;
  if (texture == nullptr || !texture->Lock(&pixels, &pitch, QM50::TTexture::kLockReadWrite)) return;
  for (int32_t i = 0; i + 1 < count; i += 2) {
    const int row = int(std::floor(vertices[i].y));
    const int c0 = int(std::ceil(vertices[i].x - 0.5f));
    const int c1 = int(std::ceil(vertices[i + 1].x - 0.5f)) - 1;
    for (int c = std::max(c0, 0); c <= c1 && c < int(texture->GetWidth()); ++c) {
      if (row >= 0 && row < int(texture->GetHeight())) pixels[row * pitch + c] = vertices[i].colour;
    }
  }
  texture->Unlock();
}

TEST(TextCalibration, PicksTheOffsetsThatLightExactlyOnePixel) {
  using QM50::TRenderCall;
  TKsMiniVecDraw::DestroyInstance();
  QM50::TRenderer::Instance()->SetObserver([](const TRenderCall& call) {
    if (call.op == TRenderCall::kBeginRenderTarget) gRenderTarget = call.texture;
    if (call.op == TRenderCall::kEndRenderTarget) gRenderTarget = nullptr;
  });
  TKsVecDrawBackend backend;
  backend.drawLines = RasteriseLines;
  TKsMiniVecDraw::SetBackend(backend);
  const int32_t runs = TKsMiniVecDraw::GetCalibrations();

  TKsMiniVecDraw* drawer = TKsMiniVecDraw::Instance();
  EXPECT_EQ(TKsMiniVecDraw::GetCalibrations(), runs + 1);
  EXPECT_EQ(drawer->lineOffsetX1, -0.25f);
  EXPECT_EQ(drawer->lineOffsetX2, 0.75f);
  EXPECT_EQ(drawer->lineOffsetY, 0.0f);  // the first of the equally good rows
  EXPECT_EQ(drawer->GetBatchCapacity(), TKsMiniVecDraw::kBatchVertices);

  // A device that draws nothing: safe offsets, and another try with small batches.
  TKsMiniVecDraw::SetBackend(TKsVecDrawBackend());
  TKsMiniVecDraw::CalibrateText();
  EXPECT_EQ(TKsMiniVecDraw::GetCalibrations(), runs + 2);
  EXPECT_EQ(drawer->lineOffsetX1, -0.75f);
  EXPECT_EQ(drawer->lineOffsetX2, -0.75f);
  EXPECT_EQ(drawer->lineOffsetY, 0.25f);
  EXPECT_EQ(drawer->GetBatchCapacity(), 64);

  QM50::TRenderer::Instance()->SetObserver(nullptr);
  TKsMiniVecDraw::DestroyInstance();
}

}  // namespace
