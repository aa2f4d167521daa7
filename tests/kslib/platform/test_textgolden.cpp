// Text drawn through the renderer on the device: a short text against a stored image, the
// line-vertex calibration on real pixels, and glyph lines never picking up a texture bound
// before them.

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/render/basiceffect.h"
#include "core/text/ksminivecdraw.h"
#include "core/file/settings.h"
#include "core/text/textgraphic.h"
#include "support/renderer_fixture.h"

namespace {

using namespace rtest;

const std::string kGolden = std::string(KS_SOURCE_DIR) + "/tests/kslib/platform/golden/text_short.png";

// Reads an RGBA or RGB PNG into ARGB words; false when it cannot be read.
bool LoadPng(const std::string& path, std::vector<uint32_t>* px, int* w, int* h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_BGRA;  // bytes B, G, R, A: one little-endian ARGB word
  std::vector<uint32_t> buffer(size_t(image.width) * image.height);
  if (!png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  *w = int(image.width);
  *h = int(image.height);
  *px = std::move(buffer);
  return true;
}

// The device reset as the platform runs it: the renderer is restored, then the text drawer
// calibrates again.
host::HRESULT ResetAndCalibrate(host::IDirect3DDevice9* device, const host::D3DSURFACE_DESC* desc, void* context) {
  const host::HRESULT hr = OnReset(device, desc, context);
  TKsMiniVecDraw::CalibrateText();
  return hr;
}

class TextOnDevice : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    host::DXUTSetCallbackD3D9DeviceReset(ResetAndCalibrate);
    TTextGraphic::FreeFontCache();
    TKsMiniVecDraw::DestroyInstance();
  }
  void TearDown() override {
    TKsMiniVecDraw::DestroyInstance();
    TTextGraphic::FreeFontCache();
    TSettings::Set("debugtextcalibration", "");
    DeviceTest::TearDown();
  }
  void CompareWithGolden(const std::vector<uint32_t>& px);
  // Draws the text in a frame and returns the back buffer.
  std::vector<uint32_t> DrawFrame(TTextGraphic& text, const TVec2& at) {
    Begin(0xFF202040u);
    // A texture bound by earlier 2D drawing: its first texel is black, so lines that sampled
    // it would come out black.
    auto tex = MakeTexture(4, 4, [](int, int) { return 0xFF000000u; });
    r->Begin2d();
    r->GetDefault2dEffect()->SetTexture(tex);
    text.Draw(at, uint32_t(kHeight), 1.0f, 1.0f, nullptr);
    r->End2d();
    r->EndDraw(1);
    return ReadBack();
  }
  // Draws the text in software onto a texture of the back buffer's size and clear colour, and
  // returns its pixels (empty when the texture cannot be read).
  static std::vector<uint32_t> DrawSoftware(TTextGraphic& text, const TVec2& at) {
    auto target = MakeTexture(kWidth, kHeight, [](int, int) { return 0xFF202040u; });
    text.Draw(at, uint32_t(kHeight), 1.0f, 1.0f, target);
    uint32_t* p = nullptr;
    int32_t pitch = 0;
    if (!target->Lock(&p, &pitch, TTexture::kLockRead)) return {};
    std::vector<uint32_t> software(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) software[size_t(y) * kWidth + size_t(x)] = p[y * pitch + x];
    target->Unlock();
    return software;
  }
  // The largest difference of a colour channel between the two images, and how many pixels of
  // the first are not the clear colour.
  struct Difference {
    int worst = 0, lit = 0;
  };
  static Difference Compare(const std::vector<uint32_t>& screen, const std::vector<uint32_t>& software) {
    Difference d;
    for (size_t i = 0; i < screen.size() && i < software.size(); ++i) {
      for (int s = 0; s < 24; s += 8)
        d.worst = std::max(d.worst, std::abs(int((screen[i] >> s) & 0xFF) - int((software[i] >> s) & 0xFF)));
      d.lit += (screen[i] & 0xFFFFFFu) != 0x202040u;
    }
    return d;
  }
};

TEST_F(TextOnDevice, CalibrationOnTheDeviceMakesLongSpansWhole) {
  TSettings::Set("debugtextcalibration", "1");
  const int32_t before = TKsMiniVecDraw::GetCalibrations();
  TKsMiniVecDraw::CalibrateText();
  EXPECT_EQ(TKsMiniVecDraw::GetCalibrations(), before + 1);
  EXPECT_NE(Log().find("TEXT CALIBRATION SUCCESS"), std::string::npos);

  // An underline is one long span per pixel row (partly covered rows): every pixel of it
  // must be lit.
  TTextGraphic text(str("<u>IIIIIIIIII</u>"), kWidth, kHeight, 0, str("__DEFAULT"), 24, TVec4(1, 1, 1, 1));
  const std::vector<uint32_t> px = DrawFrame(text, TVec2(4.0f, 4.0f));
  int longest = 0;
  for (int y = 0; y < kHeight; ++y) {
    int run = 0;
    for (int x = 0; x < kWidth; ++x) {
      run = ((At(px, x, y) >> 8) & 0xFF) > 0x60 ? run + 1 : 0;  // the background's green is 0x20
      longest = std::max(longest, run);
    }
  }
  EXPECT_GE(longest, 30);
}

TEST_F(TextOnDevice, AShortTextMatchesTheStoredImageAlsoAfterADeviceReset) {
  TTextGraphic text(str("Hello,\n<b>world</b> <i>42</i>"), kWidth - 8, kHeight, 0, str("__DEFAULT"), 16,
                    TVec4(1.0f, 0.9f, 0.5f, 1.0f));
  TKsMiniVecDraw::CalibrateText();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first frame" : "after a reset");
    if (round == 1) {
      const int32_t calibrations = TKsMiniVecDraw::GetCalibrations();
      dev->ForceDeviceLostForTest(1);
      for (int i = 0; i < 4 && TKsMiniVecDraw::GetCalibrations() == calibrations; ++i) host::DXUTRender3DEnvironment();
      ASSERT_EQ(TKsMiniVecDraw::GetCalibrations(), calibrations + 1);
      ASSERT_FALSE(host::DXUTGetDeviceLost());
    }
    CompareWithGolden(DrawFrame(text, TVec2(4.0f, 6.0f)));
  }
}

void TextOnDevice::CompareWithGolden(const std::vector<uint32_t>& px) {
  ASSERT_EQ(px.size(), size_t(kWidth) * kHeight);

  std::vector<uint32_t> golden;
  int w = 0, h = 0;
  const bool loaded = LoadPng(kGolden, &golden, &w, &h);
  int differing = 0;
  int worst = 0;
  if (loaded && w == kWidth && h == kHeight) {
    for (size_t i = 0; i < px.size(); ++i) {
      int d = 0;
      for (int s = 0; s < 24; s += 8) d = std::max(d, std::abs(int((px[i] >> s) & 0xFF) - int((golden[i] >> s) & 0xFF)));
      worst = std::max(worst, d);
      if (d > 8) ++differing;
    }
  }
  // Small differences of anti-aliasing between drivers pass; a missing glyph or a shifted
  // line does not.
  const bool matches = loaded && w == kWidth && h == kHeight && differing <= 12 && worst <= 96;
  if (!matches) {
    const std::string actual = std::string(KS_TEST_BINARY_DIR) + "/text_short_actual.png";
    SavePng(actual, px, kWidth, kHeight);
    ADD_FAILURE() << "the frame differs from " << kGolden << " (" << differing << " pixels, worst " << worst
                  << "); saved as " << actual;
  }
}

// Screen text (glyph quads from the atlas) lights the same pixels in the same colours as the
// drawer's own blending of the cached spans into a texture's pixels: plain, bold, italic,
// outlined, underlined, rotated and half-transparent text, cold and warm glyph cache.
TEST_F(TextOnDevice, ScreenTextMatchesTheSpansBlendedInSoftware) {
  struct Case {
    const char* markup;
    float alpha;
    float rotation;
  };
  const Case cases[] = {
      {"Hello,\n<b>world</b> <i>42</i>", 1.0f, 0.0f},
      {"<u>Quill</u> <outline color=\"#204080\" size=\"2\">map</outline>", 1.0f, 0.0f},
      {"<b><i>Ag</i></b>y", 0.5f, 0.0f},
      {"Tilt", 1.0f, 17.0f},
  };
  for (const Case& c : cases) {
    for (int softwareFirst = 0; softwareFirst < 2; ++softwareFirst) {
      SCOPED_TRACE(std::string(c.markup) + (softwareFirst ? ", software first" : ", screen first"));
      TKsMiniVecDraw::DestroyInstance();
      TKsMiniVecDraw::CalibrateText();
      TTextGraphic text(str(c.markup), kWidth - 8, kHeight, 0, str("__DEFAULT"), 16, TVec4(1.0f, 0.9f, 0.5f, c.alpha));
      if (c.rotation != 0.0f) text.SetRotation(c.rotation, 20, 20);
      const TVec2 at(4.25f, 6.5f);
      std::vector<uint32_t> screen, software;
      for (int pass = 0; pass < 2; ++pass) {
        if ((pass == 0) != (softwareFirst == 1)) {
          screen = DrawFrame(text, at);
        } else {
          software = DrawSoftware(text, at);
          ASSERT_FALSE(software.empty());
        }
      }
      const auto [worst, lit] = Compare(screen, software);
      EXPECT_GT(lit, 30);
      EXPECT_LE(worst, 2);  // the device blends in floating point, the software in integers
      if (worst > 2) {
        SavePng(std::string(KS_TEST_BINARY_DIR) + "/text_screen.png", screen, kWidth, kHeight);
        SavePng(std::string(KS_TEST_BINARY_DIR) + "/text_software.png", software, kWidth, kHeight);
      }
    }
  }
}

// The glyph atlas starts low and grows taller when full, also in the middle of a frame: glyphs
// placed before the growth (drawn in that frame and again from the grown atlas) light the same
// pixels as the drawer's software blend of their spans.
TEST_F(TextOnDevice, TextStaysRightWhenTheAtlasGrowsInAFrame) {
  TKsMiniVecDraw::CalibrateText();
  TTextGraphic text(str("Hello,\n<b>world</b> <i>42</i>"), kWidth - 8, kHeight, 0, str("__DEFAULT"), 16,
                    TVec4(1.0f, 0.9f, 0.5f, 1.0f));
  // Large glyphs in two sizes on one line right of the screen: many atlas rows.
  std::string many;
  for (char c = 'A'; c <= 'Z'; ++c) many += c;
  for (char c = 'a'; c <= 'z'; ++c) many += c;
  many = many + "<font size=\"72\">" + many + "</font>";
  TTextGraphic filler(str(many.c_str()), 100000, 400, 0, str("__DEFAULT"), 48, TVec4(1, 1, 1, 1));
  const TVec2 at(4.25f, 6.5f);

  Begin(0xFF202040u);
  r->Begin2d();
  text.Draw(at, uint32_t(kHeight), 1.0f, 1.0f, nullptr);
  const int32_t heightBefore = int32_t(TKsMiniVecDraw::Instance()->GetGlyphAtlas()->GetHeight());
  filler.Draw(TVec2(float(kWidth + 10), 0.0f), 400, 1.0f, 1.0f, nullptr);
  r->End2d();
  r->EndDraw(1);
  const std::vector<uint32_t> inFrame = ReadBack();
  EXPECT_EQ(heightBefore, TKsMiniVecDraw::kAtlasFirstHeight);
  EXPECT_GT(int32_t(TKsMiniVecDraw::Instance()->GetGlyphAtlas()->GetHeight()), TKsMiniVecDraw::kAtlasFirstHeight);
  const int32_t generation = TKsMiniVecDraw::Instance()->GetAtlasGeneration();
  const std::vector<uint32_t> grown = DrawFrame(text, at);
  EXPECT_EQ(TKsMiniVecDraw::Instance()->GetAtlasGeneration(), generation);  // grown, not emptied

  const std::vector<uint32_t> software = DrawSoftware(text, at);
  ASSERT_FALSE(software.empty());
  for (const auto* screen : {&inFrame, &grown}) {
    SCOPED_TRACE(screen == &inFrame ? "frame that grew the atlas" : "next frame");
    const auto [worst, lit] = Compare(*screen, software);
    EXPECT_GT(lit, 30);
    EXPECT_LE(worst, 2);
  }
}

// The atlas keeps no memory copy of its texels once GL holds them: glyphs placed later join
// the texels made again from the cached spans, and after a device reset the text still draws
// as the drawer's software blend of its spans.
TEST_F(TextOnDevice, TheAtlasKeepsNoCopyOnceDrawnAndTextStaysRight) {
  TKsMiniVecDraw::CalibrateText();
  TTextGraphic first(str("Hello,\n<b>world</b>"), kWidth - 8, kHeight, 0, str("__DEFAULT"), 16,
                     TVec4(1.0f, 0.9f, 0.5f, 1.0f));
  TTextGraphic later(str("<i>0123</i>\n<b>789</b>"), kWidth - 8, kHeight, 0, str("__DEFAULT"), 18,
                     TVec4(0.5f, 1.0f, 0.8f, 1.0f));
  const TVec2 at(4.0f, 6.0f);
  const auto check = [&](TTextGraphic& text, const char* what) {
    SCOPED_TRACE(what);
    const std::vector<uint32_t> screen = DrawFrame(text, at);
    host::IDirect3DTexture9* atlas = TKsMiniVecDraw::Instance()->GetGlyphAtlas()->GetD3DTexture();
    ASSERT_NE(atlas, nullptr);
    EXPECT_EQ(atlas->GetMemoryCopyBytesForTest(), 0u);
    const std::vector<uint32_t> software = DrawSoftware(text, at);
    ASSERT_FALSE(software.empty());
    const auto [worst, lit] = Compare(screen, software);
    EXPECT_GT(lit, 30);
    EXPECT_LE(worst, 2);
  };
  check(first, "first text");
  check(later, "new glyphs after the first were drawn");
  check(first, "the first text again");
  const int32_t calibrations = TKsMiniVecDraw::GetCalibrations();
  dev->ForceDeviceLostForTest(1);
  for (int i = 0; i < 4 && TKsMiniVecDraw::GetCalibrations() == calibrations; ++i) host::DXUTRender3DEnvironment();
  ASSERT_EQ(TKsMiniVecDraw::GetCalibrations(), calibrations + 1);
  check(later, "after a device reset");
}

TEST_F(TextOnDevice, GlyphLinesIgnoreATextureBoundBefore) {
  TKsMiniVecDraw::CalibrateText();
  TTextGraphic text(str("<b>IIII</b>"), kWidth, kHeight, 0, str("__DEFAULT"), 32, TVec4(1, 1, 1, 1));
  const std::vector<uint32_t> px = DrawFrame(text, TVec2(4.0f, 4.0f));
  int bright = 0;
  for (uint32_t p : px) bright += ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) > 0xC0 && (p & 0xFF) > 0xC0;
  EXPECT_GT(bright, 40);
}

}  // namespace
