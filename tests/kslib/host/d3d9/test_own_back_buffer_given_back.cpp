// After frames have gone straight into the window for a while the device gives its own back
// buffer (and a depth buffer holding one value throughout) back to GL, and makes them again when
// a frame or a read needs them. On the real device (offscreen driver) each case runs twice: once
// with frames drawn into the window (waiting until the back buffer is given back before the
// case's step), once with every frame drawn in the device's own back buffer, which is never
// given back; the pixels read afterwards (back buffer, copies of it, window) must be the same.

#include "host/d3d9/d3d9.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "support/windowed_device.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace host;

namespace {

constexpr UINT kW = 64, kH = 48;
constexpr uint32_t kGray = 0xFF404040u, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;
// Straight frames presented at most while waiting for the back buffer to be given back.
constexpr int kMaxStillFrames = 2000;

struct SpaceVertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};

// What the case does once the back buffer has been given back.
enum class Step {
  kRead,                // reads the back buffer
  kCopies,              // copies the back buffer into a render-target texture and reads both
  kDrawOverShownFrame,  // a frame starting with a quad over what the frame before left
  kDepthTestedFrame,    // a frame of depth-tested triangles on the depth values kept
  kPartDepthCleared,    // a frame clearing part of the depth buffer, then depth-tested triangles
  kExpose,              // the window loses its picture and says so; the frame repeats
  kLossAndReset,        // the device is lost and reset, then draws a frame
};

struct Case {
  const char* name;
  Step step;
  bool depthWrites;  // the first frame's depth-tested draw writes depth
  bool scaled;       // the window shows the back buffer scaled between bars (as in full screen)
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

struct Outcome {
  bool givenBack = false;       // the back buffer was given back before the step
  bool depthGivenBack = false;  // so was its depth buffer
  std::vector<uint32_t> back, copies, window;
};

class OwnBackBufferGivenBack : public ::testing::TestWithParam<Case> {
 public:
  void TearDown() override { DXUTResetForTest(); }

 protected:
  void Frame(const std::function<void()>& draw) {
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    draw();
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }
  void Quad(float x1, float y1, float x2, float y2, uint32_t color) {
    DrawScreenQuad(dev, x1, y1, x2, y2, color, nullptr);
  }
  // Two triangles in space under identity transforms, depth tested: red at depth z1 on the left,
  // green at z2 on the right, overlapping in the middle.
  void Triangles(float z1, float z2, bool writeDepth) {
    D3DMATRIX identity;
    dev->SetTransform(D3DTS_WORLD, &identity);
    dev->SetTransform(D3DTS_VIEW, &identity);
    dev->SetTransform(D3DTS_PROJECTION, &identity);
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev->SetRenderState(D3DRS_ZENABLE, 1);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, writeDepth ? 1 : 0);
    dev->SetTexture(0, nullptr);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    const SpaceVertex v[6] = {{-0.9f, 0.8f, z1, kRed, 0, 0},  {0.3f, -0.2f, z1, kRed, 0, 0},   {-0.9f, -0.8f, z1, kRed, 0, 0},
                              {0.9f, 0.7f, z2, kGreen, 0, 0}, {-0.3f, 0.1f, z2, kGreen, 0, 0}, {0.9f, -0.7f, z2, kGreen, 0, 0}};
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(SpaceVertex)), D3D_OK);
    dev->SetRenderState(D3DRS_ZENABLE, 0);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  }
  // The frame repeated while the back buffer waits to be given back: it covers the back buffer.
  void StillFrame() {
    Frame([&] {
      ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGray, 1.0f, 0), D3D_OK);
      Quad(8, 8, 24, 24, kRed);
    });
  }
  std::vector<uint32_t> ReadBack() {
    std::vector<uint32_t> px;
    EXPECT_TRUE(dev->ReadBackBufferForTest(&px, nullptr, nullptr));
    return px;
  }
  // What the window itself holds, rows top down.
  std::vector<uint32_t> ReadWindow() {
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(sdl, &dw, &dh);
    std::vector<uint32_t> px = ReadWindowPixels(dw, dh);
    for (uint32_t& p : px) p &= 0xFFFFFFu;
    return px;
  }
  void TakeStep(const Case& c, Outcome* out) {
    switch (c.step) {
      case Step::kRead:
        break;
      case Step::kCopies: {
        IDirect3DSurface9* back = nullptr;
        IDirect3DTexture9* target = nullptr;
        IDirect3DSurface9 *level = nullptr, *plain = nullptr;
        ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        ASSERT_EQ(dev->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr), D3D_OK);
        ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
        ASSERT_EQ(dev->CreateOffscreenPlainSurface(kW, kH, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &plain, nullptr), D3D_OK);
        const auto take = [&] {
          D3DLOCKED_RECT lr;
          ASSERT_EQ(plain->LockRect(&lr, nullptr, 0), D3D_OK);
          for (UINT y = 0; y < kH; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(lr.pBits) + size_t(y) * size_t(lr.Pitch));
            out->copies.insert(out->copies.end(), row, row + kW);
          }
          plain->UnlockRect();
        };
        ASSERT_EQ(dev->GetRenderTargetData(back, plain), D3D_OK);
        take();
        ASSERT_EQ(dev->StretchRect(back, nullptr, level, nullptr, D3DTEXF_NONE), D3D_OK);
        ASSERT_EQ(dev->GetRenderTargetData(level, plain), D3D_OK);
        take();
        plain->Release();
        level->Release();
        target->Release();
        back->Release();
        break;
      }
      case Step::kDrawOverShownFrame:
        Frame([&] { Quad(30, 10, 50, 30, kGreen); });
        break;
      case Step::kDepthTestedFrame:
        Frame([&] { Triangles(0.4f, 0.6f, true); });
        break;
      case Step::kPartDepthCleared:
        Frame([&] {
          const D3DRECT left{0, 0, int32_t(kW / 2), int32_t(kH)};
          ASSERT_EQ(dev->Clear(1, &left, D3DCLEAR_ZBUFFER, 0, 0.0f, 0), D3D_OK);
          Triangles(0.4f, 0.6f, true);
        });
        break;
      case Step::kExpose: {
        LoseWindowPicture(sdl);
        StillFrame();
        break;
      }
      case Step::kLossAndReset: {
        D3DPRESENT_PARAMETERS pp = dev->PresentParameters();
        dev->ForceDeviceLostForTest(1);
        EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
        EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
        ASSERT_EQ(dev->Reset(&pp), D3D_OK);
        dev->TestSwitches().windowDrawing = drawIntoWindow;
        ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        Frame([&] {
          ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0), D3D_OK);
          Quad(20, 20, 40, 40, kRed);
        });
        break;
      }
    }
  }

  // The case on a new device, drawing into the window or not.
  Outcome Run(const Case& c, bool window) {
    Outcome out;
    drawIntoWindow = window;
    MakeWindowedDevice("own-back-buffer-test", kW, kH, &dev);
    if (HasFatalFailure()) return out;
    sdl = GetSdlWindow(DXUTGetHWND());
    EXPECT_NE(sdl, nullptr);
    if (!sdl) return out;
    if (c.scaled) {
      // As in full screen: the client keeps the back buffer's size, shown scaled in proportion.
      SetLogicalClientSize(DXUTGetHWND(), int(kW), int(kH));
      SDL_SetWindowSize(sdl, int(kW) * 2 + 16, int(kH) * 2);
    } else {
      SDL_SetWindowSize(sdl, int(kW), int(kH));
    }
    dev->TestSwitches().windowDrawing = window;
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    // A frame that needs the device's own back buffer (and its depth buffer).
    Frame([&] {
      ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kGray, 0.5f, 0), D3D_OK);
      Triangles(0.3f, 0.7f, c.depthWrites);
    });
    if (HasFatalFailure()) return out;
    StillFrame();
    StillFrame();
    // Drawn into the window, the frame repeats until the back buffer is given back.
    for (int i = 0; window && dev->HasOwnBackBufferForTest() && i < kMaxStillFrames && !HasFatalFailure(); ++i) StillFrame();
    out.givenBack = !dev->HasOwnBackBufferForTest();
    out.depthGivenBack = !dev->HasBackBufferDepthForTest();
    TakeStep(c, &out);
    if (HasFatalFailure()) return out;
    out.back = ReadBack();
    if (!c.scaled) out.window = ReadWindow();
    DXUTResetForTest();
    dev = nullptr;
    return out;
  }

  IDirect3DDevice9* dev = nullptr;
  SDL_Window* sdl = nullptr;
  bool drawIntoWindow = true;
};

TEST_P(OwnBackBufferGivenBack, GivesThePixelsOfABackBufferNeverGivenBack) {
  const Case& c = GetParam();
  const Outcome own = Run(c, false);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(own.givenBack);
  const Outcome window = Run(c, true);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_TRUE(window.givenBack);
  // The depth buffer goes with it only while it holds one value throughout.
  EXPECT_EQ(window.depthGivenBack, !c.depthWrites);
  ASSERT_EQ(own.back.size(), size_t(kW) * kH);
  // The still frame shows under every step but the reset's.
  if (c.step != Step::kLossAndReset && c.step != Step::kDepthTestedFrame && c.step != Step::kPartDepthCleared) {
    EXPECT_EQ(own.back[size_t(10) * kW + 20], kRed);
  }
  if (c.step == Step::kDrawOverShownFrame) {
    EXPECT_EQ(own.back[size_t(20) * kW + 40], kGreen);
  }
  EXPECT_TRUE(own.back == window.back) << "the back buffer read differs";
  EXPECT_TRUE(own.copies == window.copies) << "the copies of the back buffer differ";
  EXPECT_TRUE(own.window == window.window) << "the window's pixels differ";
}

// The back buffer read just after a frame drawn over the one before was presented scaled holds
// that frame, device after device: the read waits for the driver's work on the target (without
// that wait, about half such reads gave the frame before).
class ReadAfterScaledPresent : public OwnBackBufferGivenBack {};
TEST_F(ReadAfterScaledPresent, GivesTheFrameJustPresented) {
  const Case c{"DrawOverShownFrameScaled", Step::kDrawOverShownFrame, false, true};
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE("device " + std::to_string(i + 1));
    const Outcome own = Run(c, false);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(own.back.size(), size_t(kW) * kH);
    ASSERT_EQ(own.back[size_t(20) * kW + 40], kGreen);
    ASSERT_EQ(own.back[size_t(10) * kW + 20], kRed);
  }
}

// A new device, and one reset, makes no back buffer of its own: the first frame or read that
// needs one makes it, once, holding that frame's pixels.
class OwnBackBufferMadeWhenNeeded : public OwnBackBufferGivenBack {};
TEST_F(OwnBackBufferMadeWhenNeeded, NotByTheDeviceOrItsReset) {
  MakeWindowedDevice("own-back-buffer-test", kW, kH, &dev);
  ASSERT_FALSE(HasFatalFailure());
  sdl = GetSdlWindow(DXUTGetHWND());
  ASSERT_NE(sdl, nullptr);
  SDL_SetWindowSize(sdl, int(kW), int(kH));
  uint64_t made = 0;  // before the device was made, then before its reset
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "new device" : "after a reset");
    EXPECT_EQ(dev->Counters().ownBackBuffersMade, made) << "made before anything needed it";
    EXPECT_FALSE(dev->HasOwnBackBufferForTest());
    StillFrame();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<uint32_t> back = ReadBack();
    EXPECT_TRUE(dev->HasOwnBackBufferForTest());
    EXPECT_LE(dev->Counters().ownBackBuffersMade, made + 1);
    ASSERT_EQ(back.size(), size_t(kW) * kH);
    EXPECT_EQ(back[size_t(10) * kW + 20], kRed);
    EXPECT_EQ(back[size_t(40) * kW + 40], kGray);
    made = dev->Counters().ownBackBuffersMade;
    D3DPRESENT_PARAMETERS pp = DXUTGetDeviceSettings().d3d9.pp;
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OwnBackBufferGivenBack,
    ::testing::Values(Case{"Read", Step::kRead, false, false}, Case{"ReadScaled", Step::kRead, false, true},
                      Case{"Copies", Step::kCopies, false, false}, Case{"CopiesScaled", Step::kCopies, true, true},
                      Case{"DrawOverShownFrame", Step::kDrawOverShownFrame, false, false},
                      Case{"DrawOverShownFrameScaled", Step::kDrawOverShownFrame, false, true},
                      Case{"DepthTestedOnDepthKept", Step::kDepthTestedFrame, true, false},
                      Case{"DepthTestedOnDepthGivenBack", Step::kDepthTestedFrame, false, false},
                      Case{"PartDepthClearedOnDepthGivenBack", Step::kPartDepthCleared, false, false},
                      Case{"Expose", Step::kExpose, false, false}, Case{"LossAndReset", Step::kLossAndReset, false, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
