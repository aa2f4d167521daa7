// A frame drawn in the device's own back buffer reaches the window at Present through the
// device's own copy, a textured quad, rather than the driver's copy between framebuffers (which
// has the driver build a program and hold code and memory for it). The window shows the pixels
// the driver's copy shows, at the back buffer's size and scaled between bars.

#include "host/d3d9/d3d9.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "support/windowed_device.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace host;

namespace {

constexpr UINT kW = 96, kH = 64;

// Every pixel of the back buffer its own colour: a row turned over or a column shifted shows.
IDirect3DTexture9* PatternTexture(IDirect3DDevice9* dev) {
  return PixelTexture(dev, kW, kH, [](int x, int y) {
    return 0xFF000000u | uint32_t(x * 2) << 16 | uint32_t(y * 4) << 8 | (uint32_t(x * 7 + y * 13) & 0xFFu);
  });
}

struct Shown {
  std::vector<uint32_t> window;
  int width = 0, height = 0;
  uint64_t blits = 0;  // copies left to the driver
};

// The pattern drawn in the device's own back buffer and presented into a window of w x h,
// copied by the device or (GLSL alone, as on a GL without assembly programs) by the driver.
Shown Show(bool driverCopy, int w, int h) {
  Shown shown;
  IDirect3DDevice9* dev = nullptr;
  SDL_Window* sdl = nullptr;
  MakeScaledWindowedDevice(driverCopy ? "copy-test-driver" : "copy-test", kW, kH, &dev, &sdl);
  if (::testing::Test::HasFatalFailure()) return shown;
  dev->TestSwitches().glslOnly = driverCopy;
  dev->TestSwitches().compareFrames = false;
  dev->TestSwitches().windowDrawing = false;
  RECT pic{};
  ResizeDrawable(dev, sdl, w, h, &shown.width, &shown.height, &pic);
  IDirect3DTexture9* pattern = PatternTexture(dev);
  if (!::testing::Test::HasFatalFailure() && pattern) {
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    dev->SetRenderState(D3DRS_ZENABLE, 0);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    DrawScreenQuad(dev, 0, 0, float(kW), float(kH), 0xFFFFFFFFu, pattern);
    EXPECT_EQ(dev->EndScene(), D3D_OK);
    EXPECT_FALSE(dev->DrawsIntoWindowForTest());
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    shown.window = ReadWindowPixels(shown.width, shown.height);
    shown.blits = dev->Counters().windowBlits;
  }
  if (pattern) pattern->Release();
  DXUTResetForTest();
  return shown;
}

TEST(BackBufferCopy, TheDeviceCopiesIntoTheWindowWhatTheDriversCopyShows) {
  struct Size {
    int w, h;
    const char* name;
  };
  const Size sizes[] = {{int(kW), int(kH), "the back buffer's size"},
                        {int(kW) * 2 + 20, int(kH) * 2, "twice its size, bars at the sides"},
                        {int(kW) * 3 / 4, int(kH), "smaller, bars above and below"}};
  for (const Size& size : sizes) {
    SCOPED_TRACE(size.name);
    const Shown own = Show(false, size.w, size.h);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const Shown driver = Show(true, size.w, size.h);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(own.blits, 0u);
    EXPECT_GT(driver.blits, 0u);
    ASSERT_EQ(own.window.size(), driver.window.size());
    ASSERT_FALSE(own.window.empty());
    size_t differ = 0;
    int worst = 0;
    std::string first;
    for (size_t i = 0; i < own.window.size(); ++i) {
      if (own.window[i] == driver.window[i]) continue;
      for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(int((own.window[i] >> shift) & 0xFF) - int((driver.window[i] >> shift) & 0xFF)));
      if (differ++ == 0) {
        char b[96];
        std::snprintf(b, sizeof b, "(%zu, %zu): %08x, the driver's %08x", i % size_t(own.width), i / size_t(own.width),
                      own.window[i], driver.window[i]);
        first = b;
      }
    }
    EXPECT_EQ(differ, 0u) << differ << " pixels differ, by up to " << worst << ", the first at " << first;
  }
}

}  // namespace
