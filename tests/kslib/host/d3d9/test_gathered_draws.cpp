// Triangle lists of sprites drawn one after another are gathered into one GL draw; the batch
// reads the vertices of a lone draw where the frame record keeps them and copies them once
// another draw joins, the frame ends or the record goes. Each sprite must land where it was
// given and show its own texture: a draw that joins a batch, one of another texture, one whose
// quads are trimmed to its texture's picture, and draws held back while the frame repeated the
// one shown and drawn when it stopped repeating. The frames are drawn in the device's own back
// buffer, so that the pixels read are the batch's and not the record drawn again.

#include "host/d3d9/d3d9.h"
#include "host/dxut/dxut.h"
#include "support/windowed_device.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace host;

namespace {

constexpr UINT kW = 64, kH = 48;
constexpr uint32_t kGray = 0xFF404040u, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

// A sprite: its texture over the square of side 12 at (x, y).
struct Sprite {
  IDirect3DTexture9* texture;
  float x, y;
};

class GatheredDraws : public ::testing::Test {
 public:
  void SetUp() override {
    MakeWindowedDevice("gathered-draws-test", kW, kH, &dev);
    if (HasFatalFailure()) return;
    red = PixelTexture(dev, 8, 8, [](int, int) { return kRed; });
    green = PixelTexture(dev, 8, 8, [](int, int) { return kGreen; });
    // Blue in the middle of a transparent border: its quads are trimmed to the blue part.
    framed = PixelTexture(dev, 8, 8, [](int x, int y) { return x >= 2 && x < 6 && y >= 2 && y < 6 ? kBlue : 0x00FFFFFFu; });
    // Drawn in the device's own back buffer from the next frame on.
    dev->TestSwitches().windowDrawing = false;
    Frame({});
  }
  void TearDown() override {
    for (IDirect3DTexture9* t : {red, green, framed})
      if (t) t->Release();
    DXUTResetForTest();
  }

  // A frame: a grey clear, then each sprite as a triangle list of its own, under the states the
  // renderer gives sprites.
  void Frame(const std::vector<Sprite>& sprites) {
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    D3DVIEWPORT9 whole{0, 0, kW, kH, 0.0f, 1.0f};
    dev->SetViewport(&whole);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGray, 1.0f, 0), D3D_OK);
    SetSpriteStates(dev);
    for (const Sprite& s : sprites) {
      const ScreenVertex c[4] = {{s.x, s.y, 0.5f, 1.0f, 0xFFFFFFFFu, 0, 0},
                                 {s.x + 12, s.y, 0.5f, 1.0f, 0xFFFFFFFFu, 1, 0},
                                 {s.x + 12, s.y + 12, 0.5f, 1.0f, 0xFFFFFFFFu, 1, 1},
                                 {s.x, s.y + 12, 0.5f, 1.0f, 0xFFFFFFFFu, 0, 1}};
      const ScreenVertex list[6] = {c[0], c[1], c[2], c[0], c[2], c[3]};
      ASSERT_EQ(dev->SetTexture(0, s.texture), D3D_OK);
      ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, list, sizeof(ScreenVertex)), D3D_OK);
    }
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }

  // Each sprite's middle 4 x 4 pixels show its colour, and the grey around the sprites is left:
  // the first pixel of each patch that differs, or nothing.
  std::string WrongPixels(const std::vector<Sprite>& sprites) {
    std::vector<uint32_t> px;
    if (!dev->ReadBackBufferForTest(&px, nullptr, nullptr) || px.size() != size_t(kW) * kH) return "no back buffer";
    const auto patch = [&](const char* what, int left, int top, uint32_t want) -> std::string {
      for (int y = top; y < top + 4; ++y)
        for (int x = left; x < left + 4; ++x)
          if ((px[size_t(y) * kW + size_t(x)] | 0xFF000000u) != want) return std::string(what) + " at " + std::to_string(x) + ", " + std::to_string(y) + "; ";
      return "";
    };
    std::string wrong;
    for (size_t i = 0; i < sprites.size(); ++i) {
      const Sprite& s = sprites[i];
      const uint32_t want = s.texture == red ? kRed : s.texture == green ? kGreen : kBlue;
      wrong += patch(("sprite " + std::to_string(i)).c_str(), int(s.x) + 4, int(s.y) + 4, want);
    }
    return wrong + patch("background", 56, 40, kGray);
  }

  IDirect3DDevice9* dev = nullptr;
  IDirect3DTexture9 *red = nullptr, *green = nullptr, *framed = nullptr;
};

TEST_F(GatheredDraws, EachSpriteOfABatchShowsItsTextureWhereItWasGiven) {
  struct Case {
    const char* name;
    std::vector<Sprite> before;  // a frame shown first (empty: none)
    std::vector<Sprite> sprites;
  } cases[] = {
      {"one draw", {}, {{red, 4, 4}}},
      {"a draw joining another of its texture", {}, {{red, 4, 4}, {red, 20, 4}, {red, 36, 20}}},
      {"a draw of another texture", {}, {{red, 4, 4}, {green, 20, 4}, {red, 36, 20}}},
      {"a trimmed draw first", {}, {{framed, 4, 4}, {red, 20, 4}}},
      {"a trimmed draw joining", {}, {{red, 4, 4}, {framed, 20, 4}, {green, 36, 20}}},
      {"held draws drawn when the frame stops repeating", {{red, 4, 4}, {green, 20, 4}},
       {{red, 4, 4}, {green, 20, 4}, {red, 36, 20}}},
      {"a held draw alone", {{red, 4, 4}}, {{red, 4, 4}, {green, 20, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frame({});
    if (!c.before.empty()) Frame(c.before);
    const uint64_t presented = dev->Counters().presentedFrames, executed = dev->Counters().executedDraws;
    Frame(c.sprites);
    ASSERT_EQ(dev->Counters().presentedFrames, presented + 1) << "the frame differs from the one shown";
    // The sprites were one batch.
    EXPECT_EQ(dev->Counters().executedDraws, executed + 1);
    EXPECT_EQ(WrongPixels(c.sprites), "");
  }
}

}  // namespace
