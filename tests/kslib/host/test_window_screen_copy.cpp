// The renderer's copy of the screen drawn so far within a frame, when the frame is drawn
// straight into the window (the window of the back buffer's size): the copy holds what was drawn
// before it, and nothing drawn after it.

#include <SDL.h>

#include "host/win32/window.h"
#include "support/renderer_fixture.h"

namespace rtest {
namespace {

class WindowScreenCopy : public DeviceTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DeviceTest::SetUp());
    SDL_Window* sdl = host::GetSdlWindow(host::DXUTGetHWND());
    ASSERT_NE(sdl, nullptr);
    SDL_SetWindowSize(sdl, kWidth, kHeight);
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(sdl, &dw, &dh);
    ASSERT_EQ(dw, kWidth);
    ASSERT_EQ(dh, kHeight);
    // Frames are drawn into the window from the next one on.
    ASSERT_TRUE(r->BeginDraw());
    r->EndDraw(1);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), host::D3D_OK);
  }
};

TEST_F(WindowScreenCopy, ACopyWithinAFrameDrawnInTheWindowHoldsWhatWasDrawnSoFar) {
  constexpr uint32_t kBg = 0xFF404040u, kBlue = 0xFF0000FFu;
  auto still = TTexture::Create(kWidth, kHeight, 0, 0);
  ASSERT_TRUE(still);
  auto quadrants = MakeTexture(16, 16, [](int x, int y) {
    return x < 8 ? (y < 8 ? 0xFFFF0000u : 0x8000FF00u) : (y < 8 ? 0xFF0000FFu : 0xFFFFFFFFu);
  });
  Begin(kBg);
  ASSERT_TRUE(r->Begin2d());
  quadrants->DrawSprite(30, 30, 0.5f, 3.0f, 0.3f, 0);  // blended, turned, scaled
  EXPECT_TRUE(dev->DrawsIntoWindowForTest());
  ASSERT_TRUE(r->CaptureScreenNow(still));
  r->FillRect(TRect(60, 40, 70, 50), TVec4(0, 0, 1, 1));  // after the copy
  r->End2d();
  r->EndDraw(1);
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), host::D3D_OK);
  const auto drawn = ReadBack();
  EXPECT_TRUE(Near(At(drawn, 65, 45), kBlue));

  // The copy drawn over the whole screen gives the frame as it was at the copy.
  Begin(0xFF000000u);
  ASSERT_TRUE(r->Begin2d());
  still->DrawSprite(float(kWidth) / 2.0f, float(kHeight) / 2.0f, 1.0f, 1.0f, 0.0f, 0);
  r->End2d();
  r->EndDraw(1);
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), host::D3D_OK);
  const auto copy = ReadBack();
  int differing = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      if (x >= 60 && x < 70 && y >= 40 && y < 50) {
        EXPECT_EQ(At(copy, x, y), kBg) << x << "," << y;
      } else if ((At(copy, x, y) & 0xFFFFFFu) != (At(drawn, x, y) & 0xFFFFFFu)) {
        ++differing;
      }
    }
  EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace rtest
