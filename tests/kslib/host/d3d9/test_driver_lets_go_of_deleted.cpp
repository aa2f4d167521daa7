// Storage the device deletes is given back to the system even when the GL driver's drawing of an
// earlier moment still refers to it. The threaded software driver keeps each batch of drawing it
// finished, with a reference to every texture and buffer that batch used, until it takes that
// batch up again, and it takes up the first idle batch first: a batch sent while another was
// still being drawn is the second one, and nothing takes it up again while the first is always
// idle by then. The case below leaves a texture in such a batch, then releases it.

#include "host/d3d9/d3d9.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "support/windowed_device.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer's allocator takes the place of the C library's (whose counts then stay
// empty); its own count of the bytes allocated and not freed.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace host;

namespace {

// Bytes the program holds from the allocator now (the driver's texture storage among them).
size_t LiveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

constexpr UINT kSide = 1024;  // the texture left behind: 4 MiB of driver storage
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;

class DriverLetsGoOfDeleted : public ::testing::Test {
 public:
  void TearDown() override { Close(); }

 protected:
  // A device of its own for each try, in a window w x h: storage a try leaves in a batch the
  // driver does not take up again is not left in the way of the next.
  void Open(const char* windowClass, UINT w, UINT h) {
    Close();
    MakeWindowedDevice(windowClass, w, h, &dev);
    if (HasFatalFailure()) return;
    SDL_SetWindowSize(GetSdlWindow(DXUTGetHWND()), int(w), int(h));
    // Every command goes to GL as it comes (none held to compare with the frame shown).
    dev->TestSwitches().compareFrames = false;
    small = SolidTexture(dev, 4, 4, kGreen);
    ASSERT_NE(small, nullptr);
  }

  void Close() {
    if (small) small->Release();
    small = nullptr;
    dev = nullptr;
    DXUTResetForTest();
  }

  // A frame cleared whole (so it may go straight into the window) with a small quad reading the
  // small texture, the driver finished with it after.
  void SmallFrame() {
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF404040u, 1.0f, 0), D3D_OK);
    DrawScreenQuad(dev, 0, 0, 64, 64, 0xFFFFFFFFu, small);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    glFinish();
  }

  IDirect3DDevice9* dev = nullptr;
  IDirect3DTexture9* small = nullptr;
};

// Leaves a big texture in the driver's second batch, releases it and reports the bytes given back
// over the frames after it.
double LeaveInSecondBatchAndRelease(IDirect3DDevice9* dev, IDirect3DTexture9* small, const std::function<void()>& smallFrame) {
  IDirect3DTexture9* big = SolidTexture(dev, kSide, kSide, kRed);
  if (!big) return 0;
  smallFrame();
  // A frame reading the big texture in two batches: the first is sent to the driver halfway and
  // is still being drawn when the second starts, which becomes the driver's second batch.
  EXPECT_EQ(dev->BeginScene(), D3D_OK);
  DrawScreenQuad(dev, 0, 0, 256, 256, 0xFFFFFFFFu, big);
  DrawScreenQuad(dev, 0, 0, 8, 8, 0xFFFFFFFFu, small);  // the big quad goes out to GL
  glFlush();
  DrawScreenQuad(dev, 0, 0, 256, 256, 0xFFFFFFFFu, big);
  DrawScreenQuad(dev, 0, 0, 8, 8, 0xFFFFFFFFu, small);
  EXPECT_EQ(dev->EndScene(), D3D_OK);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  glFinish();
  // Frames after it find the first batch idle each time.
  for (int i = 0; i < 4; ++i) smallFrame();
  big->Release();
  const size_t held = LiveHeapBytes();
  for (int i = 0; i < 4; ++i) smallFrame();
  return static_cast<double>(held) - static_cast<double>(LiveHeapBytes());
}

TEST_F(DriverLetsGoOfDeleted, ReleasedTextureLeftInAnEarlierBatchIsGivenBack) {
  // Taking up the driver's batches again depends on the ones before still being drawn: on a
  // machine busy with other drawing this thread may pause long enough for them to end, and the
  // texture is left behind again by the next case. The case runs up to three times.
  std::string given;
  bool givenBack = false;
  for (int attempt = 0; attempt < 3 && !givenBack && !HasFatalFailure(); ++attempt) {
    Open("driver-lets-go-test", 256, 256);
    ASSERT_FALSE(HasFatalFailure());
    const double bytes = LeaveInSecondBatchAndRelease(dev, small, [this] { SmallFrame(); });
    given += " " + std::to_string(static_cast<long long>(bytes));
    givenBack = bytes >= 3.0 * 1024 * 1024;
  }
  EXPECT_TRUE(givenBack) << "the released texture's storage was not given back; bytes given back each time:" << given;
}

// The device's own back buffer, drawn into in two batches and given back after the frames that
// did without it, is given back by the driver too (its 3 MiB of colour and its depth buffer).
TEST_F(DriverLetsGoOfDeleted, BackBufferGivenBackLeavesTheDriverToo) {
  constexpr UINT kW = 1024, kH = 768;
  std::string given;
  bool givenBack = false;
  for (int attempt = 0; attempt < 3 && !givenBack && !HasFatalFailure(); ++attempt) {
    Open("driver-lets-go-back-test", kW, kH);
    ASSERT_FALSE(HasFatalFailure());
    SmallFrame();
    // A frame the window cannot hold (its depth-tested draw needs the device's depth buffer),
    // sent to the driver in two batches.
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF202020u, 1.0f, 0), D3D_OK);
    dev->SetRenderState(D3DRS_ZENABLE, 1);
    DrawScreenQuad(dev, 0, 0, float(kW), float(kH), 0xFFFFFFFFu, small);
    DrawScreenQuad(dev, 0, 0, 8, 8, 0xFFFFFFFFu, nullptr);
    glFlush();
    DrawScreenQuad(dev, 0, 0, float(kW), float(kH), 0xFFFFFFFFu, small);
    DrawScreenQuad(dev, 0, 0, 8, 8, 0xFFFFFFFFu, nullptr);
    dev->SetRenderState(D3DRS_ZENABLE, 0);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    glFinish();
    ASSERT_TRUE(dev->HasOwnBackBufferForTest());
    const size_t held = LiveHeapBytes();
    // Frames drawn straight into the window until the back buffer is given back.
    for (int i = 0; i < 2000 && dev->HasOwnBackBufferForTest() && !HasFatalFailure(); ++i) SmallFrame();
    ASSERT_FALSE(dev->HasOwnBackBufferForTest());
    SmallFrame();
    const double bytes = static_cast<double>(held) - static_cast<double>(LiveHeapBytes());
    given += " " + std::to_string(static_cast<long long>(bytes));
    givenBack = bytes >= 2.5 * 1024 * 1024;
  }
  EXPECT_TRUE(givenBack) << "the back buffer's storage was not given back; bytes given back each time:" << given;
}

}  // namespace
