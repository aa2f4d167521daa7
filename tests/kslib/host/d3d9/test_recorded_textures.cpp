// A frame's record names the textures its commands read; the record draws the frame again
// after it is shown (the window's pixels are gone after the swap). A texture the frame drew
// and then let go of before the frame was shown must stay alive for that: the frame shown
// from the window and read back afterwards still shows it.

#include "host/d3d9/d3d9.h"
#include "host/dxut/dxut.h"
#include "support/windowed_device.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace host;

namespace {

constexpr UINT kW = 64, kH = 48;
constexpr uint32_t kGray = 0xFF404040u, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;

// The 4 x 4 patch at (left, top) holds colour (alpha aside) in every pixel.
bool PatchIs(const std::vector<uint32_t>& px, int left, int top, uint32_t colour) {
  for (int y = top; y < top + 4; ++y)
    for (int x = left; x < left + 4; ++x)
      if ((px[size_t(y) * kW + size_t(x)] & 0xFFFFFFu) != (colour & 0xFFFFFFu)) return false;
  return true;
}

TEST(RecordedTextures, ATextureLetGoOfBeforeItsFrameIsShownIsDrawnAgainFromTheRecord) {
  IDirect3DDevice9* dev = nullptr;
  MakeWindowedDevice("recorded-textures-test", kW, kH, &dev);
  if (HasFatalFailure()) return;
  IDirect3DTexture9* green = SolidTexture(dev, 8, 8, kGreen);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Made for this frame only, as a text's glyph page replaced while the frame is drawn.
    IDirect3DTexture9* passing = SolidTexture(dev, 8, 8, kRed);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGray, 1.0f, 0), D3D_OK);
    SetSpriteStates(dev);
    DrawScreenQuad(dev, 4, 4, 20, 20, 0xFFFFFFFFu, passing);
    DrawScreenQuad(dev, 30, 4, 46, 20, 0xFFFFFFFFu, green);
    // The stage now holds the other texture: this was the last reference outside the device.
    passing->Release();
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    std::vector<uint32_t> px;
    ASSERT_TRUE(dev->ReadBackBufferForTest(&px, nullptr, nullptr));
    ASSERT_EQ(px.size(), size_t(kW) * kH);
    EXPECT_TRUE(PatchIs(px, 10, 10, kRed));
    EXPECT_TRUE(PatchIs(px, 36, 10, kGreen));
    EXPECT_TRUE(PatchIs(px, 52, 30, kGray));
  }
  green->Release();
  DXUTResetForTest();
}

}  // namespace
