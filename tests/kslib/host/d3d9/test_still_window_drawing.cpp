// A frame that begins with a still of the screen drawn over the whole back buffer (a render
// target copied from the back buffer, or one that keeps no alpha) is drawn straight into the
// window on the real device (offscreen driver), in a window of the back buffer's size and in one
// showing it scaled between bars, and gives the pixels it gives drawn in the device's own back
// buffer. A render target with alpha of its own does not start such a frame. The still changed
// after the frame was drawn (copied again, cleared, drawn into) leaves the back buffer holding
// the frame as it was drawn.

#include "host/d3d9/d3d9.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "support/windowed_device.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace host;

namespace {

constexpr UINT kW = 64, kH = 48;
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;
constexpr uint32_t kRgb = 0x00FFFFFFu;


// A window's picture: its drawable's pixels, rows top down.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> px;
  uint32_t At(int x, int y) const { return px[size_t(y) * size_t(width) + size_t(x)] & kRgb; }
};

int ChannelDiff(uint32_t a, uint32_t b) {
  int d = 0;
  for (int i = 0; i < 3; ++i) d = std::max(d, std::abs(int((a >> (8 * i)) & 0xFF) - int((b >> (8 * i)) & 0xFF)));
  return d;
}

std::string Diff(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, size_t width) {
  if (a.size() != b.size()) return "sizes differ";
  for (size_t i = 0; i < a.size(); ++i)
    if ((a[i] & kRgb) != (b[i] & kRgb)) {
      char text[96];
      std::snprintf(text, sizeof text, "(%zu, %zu): %06X against %06X", i % width, i / width, a[i] & kRgb, b[i] & kRgb);
      return text;
    }
  return "";
}

// The still's kinds: a copy of the back buffer (whose alpha, zero here, is read as one), a
// render target without alpha, and one whose alpha is half.
enum class Still { kCopy, kNoAlpha, kOwnAlpha };
const char* Name(Still s) {
  return s == Still::kCopy ? "a copy of the back buffer" : s == Still::kNoAlpha ? "a target without alpha" : "a target with alpha";
}

// The window's drawable: of the back buffer's size, or wider and showing it scaled between bars.
struct WindowSize {
  int w, h;
  bool scaled;
};
const WindowSize kSizes[] = {{int(kW), int(kH), false}, {100, 60, true}};

class StillWindowDrawing : public ::testing::Test {
 public:
  void SetUp() override {
    MakeScaledWindowedDevice("still-window-drawing-test", kW, kH, &dev, &sdl);
    if (HasFatalFailure()) return;
    red = Solid(8, 8, kRed);
  }
  void TearDown() override {
    if (red) red->Release();
    if (still) still->Release();
    DXUTResetForTest();
  }

  void Resize(const WindowSize& size) {
    ASSERT_NO_FATAL_FAILURE(ResizeDrawable(dev, sdl, size.w, size.h, &dw, &dh, &pic));
    ASSERT_EQ(pic.right - pic.left != int(kW), size.scaled);
  }

  IDirect3DTexture9* Solid(UINT w, UINT h, uint32_t color) { return SolidTexture(dev, w, h, color); }
  void Quad(float x1, float y1, float x2, float y2, uint32_t color, IDirect3DTexture9* texture) {
    DrawScreenQuad(dev, x1, y1, x2, y2, color, texture);
  }
  void Blended() {
    D3DVIEWPORT9 whole{0, 0, kW, kH, 0.0f, 1.0f};
    dev->SetViewport(&whole);
    dev->SetRenderState(D3DRS_ZENABLE, 0);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  }
  // Rectangles cleared into the bound target (alpha zero, half or full), a sprite over them.
  void DrawPicture(uint32_t alpha) {
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, alpha | 0x404040u, 1.0f, 0), D3D_OK);
    const D3DRECT boxes[2] = {{2, 3, 20, 9}, {30, 25, 61, 46}};
    ASSERT_EQ(dev->Clear(2, boxes, D3DCLEAR_TARGET, alpha | 0x0000FFu, 1.0f, 0), D3D_OK);
    Blended();
    Quad(40, 4, 56, 20, 0x80FFFFFFu, red);
  }
  IDirect3DSurface9* StillSurface() {
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(still->GetSurfaceLevel(0, &s), D3D_OK);
    return s;
  }
  // Makes the still in a frame of its own.
  void MakeStill(Still kind) {
    if (still) still->Release();
    still = nullptr;
    ASSERT_EQ(dev->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET, kind == Still::kNoAlpha ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8,
                                 D3DPOOL_DEFAULT, &still, nullptr),
              D3D_OK);
    IDirect3DSurface9* level = StillSurface();
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    if (kind == Still::kCopy) {
      DrawPicture(0);
      IDirect3DSurface9* back = nullptr;
      ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
      EXPECT_EQ(dev->StretchRect(back, nullptr, level, nullptr, D3DTEXF_NONE), D3D_OK);
      back->Release();
    } else {
      IDirect3DSurface9* back = nullptr;
      ASSERT_EQ(dev->GetRenderTarget(0, &back), D3D_OK);
      ASSERT_EQ(dev->SetRenderTarget(0, level), D3D_OK);
      DrawPicture(kind == Still::kNoAlpha ? 0 : 0x80000000u);
      ASSERT_EQ(dev->SetRenderTarget(0, back), D3D_OK);
      back->Release();
    }
    level->Release();
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  }
  // The frame under test: the still over the whole back buffer, sparks over it.
  void StillFrame() {
    Blended();
    Quad(-0.5f, -0.5f, float(kW) - 0.5f, float(kH) - 0.5f, kWhite, still);
    Quad(10, 12, 22, 30, 0x80FFFFFFu, red);
    Quad(33, 5, 37, 44, kWhite, red);
  }
  // The still cleared, or drawn into, as a render target.
  void DrawIntoStill(bool clear) {
    IDirect3DSurface9 *back = nullptr, *level = StillSurface();
    ASSERT_EQ(dev->GetRenderTarget(0, &back), D3D_OK);
    ASSERT_EQ(dev->SetRenderTarget(0, level), D3D_OK);
    if (clear) {
      ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0), D3D_OK);
    } else {
      Blended();
      Quad(-1, -1, float(kW) + 1, float(kH) + 1, kWhite, red);
    }
    ASSERT_EQ(dev->SetRenderTarget(0, back), D3D_OK);
    back->Release();
    level->Release();
  }
  void CopyIntoStill() {
    IDirect3DSurface9 *back = nullptr, *level = StillSurface();
    ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    EXPECT_EQ(dev->StretchRect(back, nullptr, level, nullptr, D3DTEXF_NONE), D3D_OK);
    back->Release();
    level->Release();
  }
  std::vector<uint32_t> ReadStill() {
    std::vector<uint32_t> px;
    IDirect3DSurface9 *level = StillSurface(), *copy = nullptr;
    EXPECT_EQ(dev->CreateOffscreenPlainSurface(kW, kH, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    EXPECT_EQ(dev->GetRenderTargetData(level, copy), D3D_OK);
    D3DLOCKED_RECT lr;
    if (copy->LockRect(&lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      px.assign(static_cast<const uint32_t*>(lr.pBits), static_cast<const uint32_t*>(lr.pBits) + size_t(kW) * kH);
      copy->UnlockRect();
    }
    copy->Release();
    level->Release();
    return px;
  }

  std::vector<uint32_t> Read() {
    std::vector<uint32_t> px;
    EXPECT_TRUE(dev->ReadBackBufferForTest(&px, nullptr, nullptr));
    return px;
  }
  // What the window itself holds (the driver's surface keeps it after the swap).
  Picture ReadWindow() { return Picture{dw, dh, ReadWindowPixels(dw, dh)}; }
  // "": the two window pictures agree: exactly when the back buffer is shown pixel for pixel;
  // scaled, each pixel of a (drawn scaled) near one of b (scaled at Present, filtered) in its
  // 3 x 3 patch (an edge lands up to a pixel apart, blended with the colours beside it) and the
  // mean difference small.
  std::string SamePicture(const Picture& a, const Picture& b, bool scaled) const {
    if (!scaled) return Diff(a.px, b.px, size_t(a.width));
    double sum = 0;
    for (int y = pic.top; y < pic.bottom; ++y)
      for (int x = pic.left; x < pic.right; ++x) {
        sum += ChannelDiff(a.At(x, y), b.At(x, y));
        int best = 255;
        for (int j = std::max(int(pic.top), y - 1); j <= std::min(int(pic.bottom) - 1, y + 1); ++j)
          for (int i = std::max(int(pic.left), x - 1); i <= std::min(int(pic.right) - 1, x + 1); ++i)
            best = std::min(best, ChannelDiff(a.At(x, y), b.At(i, j)));
        if (best > 40) {
          char text[96];
          std::snprintf(text, sizeof text, "window (%d, %d): %06X, nothing near in the other", x, y, a.At(x, y));
          return text;
        }
      }
    const double mean = sum / double((pic.right - pic.left) * (pic.bottom - pic.top));
    return mean < 12.0 ? "" : "mean difference " + std::to_string(mean);
  }

  // One frame drawn, the window's choice made by the empty frame before it: whether it ended
  // drawn in the window and was counted so at Present; the window and the back buffer after
  // (unless readBack is false: a read brings the shown frame into the device's own back buffer).
  struct Shown {
    bool inWindow = false;
    bool countedInWindow = false;
    Picture window;
    std::vector<uint32_t> back;
  };
  Shown Frame(const std::function<void()>& draw, bool window, bool readBack = true) {
    Shown s;
    const WindowChoice c = DrawFrameChoosingWindow(dev, draw, window);
    s.inWindow = c.inWindow;
    s.countedInWindow = c.countedInWindow;
    s.window = ReadWindow();
    if (readBack) s.back = Read();
    return s;
  }

  IDirect3DDevice9* dev = nullptr;
  SDL_Window* sdl = nullptr;
  IDirect3DTexture9* red = nullptr;
  IDirect3DTexture9* still = nullptr;
  int dw = 0, dh = 0;
  RECT pic{};
};

TEST_F(StillWindowDrawing, AFrameBeginningWithAnOpaqueStillIsDrawnInTheWindow) {
  for (const WindowSize& size : kSizes) {
    ASSERT_NO_FATAL_FAILURE(Resize(size));
    for (const Still kind : {Still::kCopy, Still::kNoAlpha, Still::kOwnAlpha}) {
      SCOPED_TRACE(std::string(Name(kind)) + (size.scaled ? ", scaled" : ", pixel for pixel"));
      ASSERT_NO_FATAL_FAILURE(MakeStill(kind));
      const Shown viaFbo = Frame([&] { StillFrame(); }, false);
      EXPECT_FALSE(viaFbo.countedInWindow);
      const Shown window = Frame([&] { StillFrame(); }, true);
      // A still with alpha of its own shows what lay under it: the frame is drawn over the
      // earlier one, in the device's own back buffer.
      const bool opaque = kind != Still::kOwnAlpha;
      EXPECT_EQ(window.inWindow, opaque);
      EXPECT_EQ(window.countedInWindow, opaque);
      if (!opaque) continue;
      EXPECT_EQ(SamePicture(window.window, viaFbo.window, size.scaled), "");
      // The back buffer after Present (drawn again from the frame's record) is the one drawn.
      EXPECT_EQ(Diff(window.back, viaFbo.back, kW), "");
    }
  }
}

TEST_F(StillWindowDrawing, TheBackBufferKeepsTheFrameDrawnWhenItsStillChanges) {
  struct Change {
    const char* name;
    bool copies;  // the still is a copy of the back buffer after it
    std::function<void(StillWindowDrawing&)> change;
  };
  const Change changes[] = {
      {"copied again from the back buffer", true, [](StillWindowDrawing& t) { t.CopyIntoStill(); }},
      {"cleared", false, [](StillWindowDrawing& t) { t.DrawIntoStill(true); }},
      {"drawn into", false, [](StillWindowDrawing& t) { t.DrawIntoStill(false); }},
  };
  for (const WindowSize& size : kSizes) {
    ASSERT_NO_FATAL_FAILURE(Resize(size));
    for (const Change& c : changes) {
      SCOPED_TRACE(std::string(c.name) + (size.scaled ? ", scaled" : ", pixel for pixel"));
      // After the frame was shown from the window: the back buffer is its record alone. The
      // frame after it changes the still and draws nothing into the back buffer.
      ASSERT_NO_FATAL_FAILURE(MakeStill(Still::kCopy));
      const Shown viaFbo = Frame([&] { StillFrame(); }, false);
      const Shown window = Frame([&] { StillFrame(); }, true, false);
      ASSERT_TRUE(window.countedInWindow);
      ASSERT_EQ(dev->BeginScene(), D3D_OK);
      c.change(*this);
      ASSERT_EQ(dev->EndScene(), D3D_OK);
      ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
      EXPECT_EQ(SamePicture(window.window, ReadWindow(), size.scaled), "");
      EXPECT_EQ(Diff(Read(), viaFbo.back, kW), "");
      if (c.copies) {
        // The copy holds the shown frame.
        EXPECT_EQ(Diff(ReadStill(), viaFbo.back, kW), "");
      }

      // In the middle of a frame drawn into the window, a spark drawn after the change.
      SCOPED_TRACE("in the middle of the frame");
      ASSERT_NO_FATAL_FAILURE(MakeStill(Still::kCopy));
      const auto changing = [&] {
        StillFrame();
        c.change(*this);
        Blended();
        Quad(50, 30, 60, 40, kWhite, red);
      };
      const Shown changedViaFbo = Frame(changing, false);
      ASSERT_NO_FATAL_FAILURE(MakeStill(Still::kCopy));
      const Shown changedInWindow = Frame(changing, true);
      EXPECT_EQ(Diff(changedInWindow.back, changedViaFbo.back, kW), "");
      EXPECT_EQ(SamePicture(changedInWindow.window, changedViaFbo.window, size.scaled), "");
    }
  }
}

}  // namespace
