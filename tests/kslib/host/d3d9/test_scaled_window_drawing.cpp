// A frame drawn straight into a window whose drawable differs from the back buffer (full screen:
// the back buffer shown scaled between black bars) is drawn scaled into the picture Present
// shows, on the real device (offscreen driver). The window's pixels are compared with those the
// same frame gives drawn in the device's own back buffer and scaled at Present, and with the
// picture the frame's rectangles make at the window's size; reads of the back buffer give the
// pixels of the back buffer itself, exactly. Where GL has fractional viewports, the frames are
// drawn a second time as on a GL without them.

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
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace host;

namespace {

constexpr UINT kW = 64, kH = 48;
constexpr uint32_t kGray = 0xFF404040u, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;
constexpr uint32_t kRgb = 0x00FFFFFFu;


// A window's picture: its drawable's pixels, rows top down.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> px;
  uint32_t At(int x, int y) const { return px[size_t(y) * size_t(width) + size_t(x)] & kRgb; }
};

int Channel(uint32_t c, int i) { return int((c >> (8 * i)) & 0xFF); }
int ChannelDiff(uint32_t a, uint32_t b) {
  int d = 0;
  for (int i = 0; i < 3; ++i) d = std::max(d, std::abs(Channel(a, i) - Channel(b, i)));
  return d;
}

// A scene made of rectangles of one colour each (clears, scissored or viewport-clipped quads of
// no texture): the colour at a point of the back buffer, in the coordinates of its pixel grid
// (pixel i spans i..i+1). Later boxes lie over earlier ones.
struct Box {
  double x1, y1, x2, y2;
  uint32_t color;
};
uint32_t ColorAt(const std::vector<Box>& boxes, double u, double v) {
  uint32_t c = 0;
  for (const Box& b : boxes)
    if (u >= b.x1 && u < b.x2 && v >= b.y1 && v < b.y2) c = b.color & kRgb;
  return c;
}

class ScaledWindowDrawing : public ::testing::Test {
 public:
  void SetUp() override {
    MakeScaledWindowedDevice("scaled-window-drawing-test", kW, kH, &dev, &sdl);
    if (HasFatalFailure()) return;
    red = Solid(8, 8, kRed);
    // Opaque in its left half, half transparent in its right half.
    halves = Solid(8, 8, 0x80FFFFFFu);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(halves->LockRect(0, &lr, nullptr, 0), D3D_OK);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 4; ++x) static_cast<uint32_t*>(lr.pBits)[y * 8 + x] = kBlue;
    halves->UnlockRect(0);
  }
  void TearDown() override {
    IDirect3DDevice9::SetFractionalViewportsForTest(true);
    if (red) red->Release();
    if (halves) halves->Release();
    DXUTResetForTest();
  }

  // The window's drawable of the given size; the picture's rectangle in it.
  void Resize(int w, int h) { ASSERT_NO_FATAL_FAILURE(ResizeDrawable(dev, sdl, w, h, &dw, &dh, &pic)); }

  IDirect3DTexture9* Solid(UINT w, UINT h, uint32_t color) { return SolidTexture(dev, w, h, color); }
  void Quad(float x1, float y1, float x2, float y2, uint32_t color, IDirect3DTexture9* texture) {
    DrawScreenQuad(dev, x1, y1, x2, y2, color, texture);
  }
  void Viewport(DWORD x, DWORD y, DWORD w, DWORD h) {
    D3DVIEWPORT9 vp{x, y, w, h, 0.0f, 1.0f};
    ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
  }
  void Background() {
    Viewport(0, 0, kW, kH);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGray, 1.0f, 0), D3D_OK);
  }

  std::vector<uint32_t> Read() {
    std::vector<uint32_t> px;
    EXPECT_TRUE(dev->ReadBackBufferForTest(&px, nullptr, nullptr));
    return px;
  }
  // What the window itself holds (the driver's surface keeps it after the swap).
  Picture ReadWindow() { return Picture{dw, dh, ReadWindowPixels(dw, dh)}; }

  // One frame drawn, the window's choice made by the empty frame before it. Whether it was
  // drawn in the window (as it ended, and counted at Present), and the window after Present.
  struct Shown {
    bool inWindow = false;
    bool countedInWindow = false;
    Picture window;
  };
  Shown Frame(const std::function<void()>& draw, bool window) {
    Shown s;
    const WindowChoice c = DrawFrameChoosingWindow(dev, draw, window);
    s.inWindow = c.inWindow;
    s.countedInWindow = c.countedInWindow;
    s.window = ReadWindow();
    return s;
  }

  // The back-buffer coordinate (pixel grid) a window pixel's centre shows.
  double U(int wx) const { return (wx + 0.5 - pic.left) * double(kW) / double(pic.right - pic.left); }
  double V(int wy) const { return (wy + 0.5 - pic.top) * double(kH) / double(pic.bottom - pic.top); }
  bool InPicture(int x, int y) const { return x >= pic.left && x < pic.right && y >= pic.top && y < pic.bottom; }

  // "": the bars about the picture are black.
  std::string BarsBlack(const Picture& p) const {
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        if (!InPicture(x, y) && p.At(x, y) != 0) {
          char text[96];
          std::snprintf(text, sizeof text, "bar pixel (%d, %d) is %06X", x, y, p.At(x, y));
          return text;
        }
    return "";
  }
  // "": every pixel of the picture whose centre lies clear of the boxes' edges has the colour
  // of the box it lies in.
  std::string MatchesBoxes(const Picture& p, const std::vector<Box>& boxes) const {
    constexpr double e = 0.02;
    int checked = 0;
    for (int y = pic.top; y < pic.bottom; ++y)
      for (int x = pic.left; x < pic.right; ++x) {
        const double u = U(x), v = V(y);
        const uint32_t c = ColorAt(boxes, u, v);
        if (ColorAt(boxes, u - e, v) != c || ColorAt(boxes, u + e, v) != c || ColorAt(boxes, u, v - e) != c ||
            ColorAt(boxes, u, v + e) != c)
          continue;  // on an edge
        ++checked;
        if (p.At(x, y) != c) {
          char text[128];
          std::snprintf(text, sizeof text, "window (%d, %d), back buffer (%.2f, %.2f): %06X, not %06X", x, y, u, v, p.At(x, y), c);
          return text;
        }
      }
    return checked > 0 ? "" : "nothing checked";
  }
  // "": each picture pixel of a (drawn at the window's size) is near a pixel of b (scaled by
  // filtering) in its 3 x 3 patch: an edge lands up to a pixel apart, and the filtered one
  // blends the colours beside it. *mean: the mean of the largest channel difference over the
  // picture.
  std::string NearPicture(const Picture& a, const Picture& b, double* mean) const {
    constexpr int kTolerance = 40;
    double sum = 0;
    std::string fault;
    for (int y = pic.top; y < pic.bottom; ++y)
      for (int x = pic.left; x < pic.right; ++x) {
        sum += ChannelDiff(a.At(x, y), b.At(x, y));
        int best = 255;
        for (int j = std::max(int(pic.top), y - 1); j <= std::min(int(pic.bottom) - 1, y + 1); ++j)
          for (int i = std::max(int(pic.left), x - 1); i <= std::min(int(pic.right) - 1, x + 1); ++i)
            best = std::min(best, ChannelDiff(a.At(x, y), b.At(i, j)));
        if (best > kTolerance && fault.empty()) {
          char text[96];
          std::snprintf(text, sizeof text, "window (%d, %d): %06X, nothing near in the other", x, y, a.At(x, y));
          fault = text;
        }
      }
    *mean = sum / double((pic.right - pic.left) * (pic.bottom - pic.top));
    return fault;
  }

  IDirect3DDevice9* dev = nullptr;
  SDL_Window* sdl = nullptr;
  IDirect3DTexture9* red = nullptr;
  IDirect3DTexture9* halves = nullptr;
  int dw = 0, dh = 0;
  RECT pic{};
};

// The window's shapes: bars beside the picture, above and below it, none, and a drawable smaller
// than the back buffer. Each scaling maps edges at multiples of 8 onto whole window pixels.
struct WindowSize {
  int w, h;
  RECT picture;
};
const WindowSize kSizes[] = {
    {100, 60, {10, 0, 90, 60}}, {80, 80, {0, 10, 80, 70}}, {72, 54, {0, 0, 72, 54}}, {56, 36, {4, 0, 52, 36}}};

struct Scene {
  const char* name;
  // It can be drawn in the window scaled: always, only where GL takes fractional viewports
  // (its viewport's edges land between window pixels), or never to its end (it leaves the
  // window part way: what was drawn there is drawn again in the device's own back buffer).
  enum { kAlways, kFractionalViewport, kNever } inWindow;
  bool InWindow(bool fractional) const { return inWindow == kAlways || (inWindow == kFractionalViewport && fractional); }
  std::vector<Box> boxes;  // its picture when made of rectangles of one colour (else empty)
  std::function<void(ScaledWindowDrawing&)> draw;
};

std::vector<Scene> Scenes() {
  // Quads of screen positions x1..x2 cover the pixels whose centres x + 1/2 lie in x1..x2.
  return {
      {"clears of rectangles, in the whole viewport and in a corner", Scene::kAlways,
       {{0, 0, kW, kH, kGray}, {2, 3, 20, 9, kBlue}, {30, 25, 61, 46, kBlue}, {40, 8, 56, 16, kGreen}},
       [](ScaledWindowDrawing& t) {
         t.Background();
         const D3DRECT boxes[2] = {{2, 3, 20, 9}, {30, 25, 61, 46}};
         ASSERT_EQ(t.dev->Clear(2, boxes, D3DCLEAR_TARGET, kBlue, 1.0f, 0), D3D_OK);
         t.Viewport(40, 8, 16, 8);
         ASSERT_EQ(t.dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0), D3D_OK);
       }},
      {"a quad through a scissor", Scene::kAlways,
       {{0, 0, kW, kH, kGray}, {5, 3, 30, 17, kRed}},
       [](ScaledWindowDrawing& t) {
         t.Background();
         t.dev->SetRenderState(D3DRS_ZENABLE, 0);
         const RECT box{5, 3, 30, 17};
         t.dev->SetScissorRect(&box);
         t.dev->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
         t.Quad(0, 0, 40, 40, kRed, nullptr);
         t.dev->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
       }},
      {"quads in a viewport away from the origin", Scene::kAlways,
       {{0, 0, kW, kH, kGray}, {16, 8, 40.5, 30.5, kRed}, {50.5, 35.5, 56, 40, kGreen}, {2.5, 40.5, 12.5, 44.5, kBlue}},
       [](ScaledWindowDrawing& t) {
         t.Background();
         t.dev->SetRenderState(D3DRS_ZENABLE, 0);
         t.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
         t.Quad(2, 40, 12, 44, kBlue, nullptr);
         t.Viewport(16, 8, 40, 32);
         t.Quad(0, 0, 40, 30, kRed, nullptr);  // screen positions: clipped to the viewport
         t.Quad(50, 35, 70, 50, kGreen, nullptr);
         t.Viewport(0, 0, kW, kH);
       }},
      {"sprites, blended and not", Scene::kAlways, {},
       [](ScaledWindowDrawing& t) {
         t.Background();
         t.dev->SetRenderState(D3DRS_ZENABLE, 0);
         t.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
         t.dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
         t.dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
         t.Quad(3, 2, 27, 19, kWhite, t.halves);
         t.Quad(20, 10, 44, 41, 0x80FFFFFFu, t.red);
         t.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
         t.Quad(50, 1, 63, 9, kGreen, nullptr);
       }},
      {"a quad in a viewport off the window's pixels", Scene::kFractionalViewport,
       {{0, 0, kW, kH, kGray}, {13, 7, 30.5, 20.5, kRed}},
       [](ScaledWindowDrawing& t) {
         t.Background();
         t.dev->SetRenderState(D3DRS_ZENABLE, 0);
         t.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
         t.Viewport(13, 7, 40, 30);
         t.Quad(0, 0, 30, 20, kRed, nullptr);
         t.Viewport(0, 0, kW, kH);
       }},
      {"a frame of two scenes (the second stops its record)", Scene::kNever,
       {{0, 0, kW, kH, kGray}, {4.5, 4.5, 30.5, 20.5, kRed}, {20.5, 10.5, 50.5, 40.5, kGreen}},
       [](ScaledWindowDrawing& t) {
         t.Background();
         t.dev->SetRenderState(D3DRS_ZENABLE, 0);
         t.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
         t.Quad(4, 4, 30, 20, kRed, nullptr);
         ASSERT_EQ(t.dev->EndScene(), D3D_OK);
         ASSERT_EQ(t.dev->BeginScene(), D3D_OK);
         t.Quad(20, 10, 50, 40, kGreen, nullptr);
       }},
  };
}

// GL with fractional viewports where this one has them, and as a GL without them.
std::vector<bool> FractionalModes() {
  if (SDL_GL_ExtensionSupported("GL_ARB_viewport_array")) return {true, false};
  return {false};
}

TEST_F(ScaledWindowDrawing, AFrameIsDrawnScaledIntoThePictureBetweenBlackBars) {
  for (const bool fractional : FractionalModes()) {
    IDirect3DDevice9::SetFractionalViewportsForTest(fractional);
    for (const WindowSize& size : kSizes) {
      ASSERT_NO_FATAL_FAILURE(Resize(size.w, size.h));
      EXPECT_EQ(pic.left, size.picture.left);
      EXPECT_EQ(pic.top, size.picture.top);
      EXPECT_EQ(pic.right, size.picture.right);
      EXPECT_EQ(pic.bottom, size.picture.bottom);
      for (const Scene& scene : Scenes()) {
        SCOPED_TRACE(std::string(scene.name) + " in " + std::to_string(size.w) + " x " + std::to_string(size.h) +
                     (fractional ? "" : ", no fractional viewports"));
        const bool inWindow = scene.InWindow(fractional);
        const auto draw = [&] { scene.draw(*this); };
        const Shown scaledAtPresent = Frame(draw, false);
        EXPECT_FALSE(scaledAtPresent.countedInWindow);
        const Shown window = Frame(draw, true);
        EXPECT_EQ(window.inWindow, inWindow);
        EXPECT_EQ(window.countedInWindow, inWindow);
        EXPECT_EQ(BarsBlack(window.window), "");
        EXPECT_EQ(BarsBlack(scaledAtPresent.window), "");
        if (inWindow && !scene.boxes.empty()) {
          EXPECT_EQ(MatchesBoxes(window.window, scene.boxes), "");
        }
        double mean = 0;
        EXPECT_EQ(NearPicture(window.window, scaledAtPresent.window, &mean), "");
        std::fprintf(stderr, "%s in %d x %d%s: mean difference %.2f\n", scene.name, size.w, size.h,
                     fractional ? "" : " (no fractional viewports)", mean);
        EXPECT_LT(mean, 12.0);
        if (!inWindow) {
          EXPECT_EQ(mean, 0.0);  // both scaled at Present
        }
      }
    }
  }
}

TEST_F(ScaledWindowDrawing, ReadsOfTheBackBufferGiveItsOwnPixels) {
  ASSERT_NO_FATAL_FAILURE(Resize(100, 60));
  for (const bool fractional : FractionalModes()) {
    IDirect3DDevice9::SetFractionalViewportsForTest(fractional);
    for (const Scene& scene : Scenes()) {
      SCOPED_TRACE(std::string(scene.name) + (fractional ? "" : ", no fractional viewports"));
      // The back buffer read as the frame ends and after Present, drawn in the device's own
      // back buffer and in the window.
      std::vector<uint32_t> during[2], after[2];
      bool inWindow[2] = {};
      for (const bool window : {false, true}) {
        dev->TestSwitches().windowDrawing = window;
        ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        ASSERT_EQ(dev->BeginScene(), D3D_OK);
        scene.draw(*this);
        ASSERT_EQ(dev->EndScene(), D3D_OK);
        inWindow[window] = dev->DrawsIntoWindowForTest();
        during[window] = Read();
        ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        after[window] = Read();
      }
      EXPECT_FALSE(inWindow[0]);
      EXPECT_EQ(inWindow[1], scene.InWindow(fractional));
      EXPECT_TRUE(during[1] == during[0]);
      EXPECT_TRUE(after[1] == after[0]);
      EXPECT_TRUE(after[0] == during[0]);
      if (!scene.boxes.empty()) {
        // The back buffer's own pixels: the boxes at its size.
        for (UINT y = 0; y < kH; ++y)
          for (UINT x = 0; x < kW; ++x)
            ASSERT_EQ(during[1][size_t(y) * kW + x] & kRgb, ColorAt(scene.boxes, x + 0.5, y + 0.5)) << x << ", " << y;
      }
    }
  }

  // Through a surface, as the game copies the screen, after a frame shown from the window.
  IDirect3DDevice9::SetFractionalViewportsForTest(true);
  const std::vector<Scene> scenes = Scenes();
  const auto frame = [&] {
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    scenes[1].draw(*this);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  };
  dev->TestSwitches().windowDrawing = true;
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  const uint64_t windowFrames = dev->Counters().windowFrames;
  frame();
  EXPECT_EQ(dev->Counters().windowFrames, windowFrames + 1);
  IDirect3DSurface9 *back = nullptr, *copy = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(kW, kH, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
  ASSERT_EQ(dev->GetRenderTargetData(back, copy), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  for (UINT y = 0; y < kH; ++y)
    for (UINT x = 0; x < kW; ++x)
      ASSERT_EQ(static_cast<const uint32_t*>(lr.pBits)[y * kW + x] & kRgb, ColorAt(scenes[1].boxes, x + 0.5, y + 0.5))
          << x << ", " << y;
  copy->UnlockRect();
  copy->Release();
  back->Release();
}

TEST_F(ScaledWindowDrawing, ASkippedFrameIsDrawnAgainScaledAfterAnExpose) {
  ASSERT_NO_FATAL_FAILURE(Resize(80, 80));
  const std::vector<Scene> scenes = Scenes();
  const auto frame = [&] {
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    scenes[0].draw(*this);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  };
  frame();
  const uint64_t windowFrames = dev->Counters().windowFrames;
  EXPECT_EQ(windowFrames, 1u);
  const Picture shown = ReadWindow();
  EXPECT_EQ(MatchesBoxes(shown, scenes[0].boxes), "");
  EXPECT_EQ(BarsBlack(shown), "");
  frame();  // it repeats the frame on screen: left out
  const uint64_t skipped = dev->Counters().skippedFrames;
  EXPECT_EQ(skipped, 1u);
  EXPECT_EQ(dev->Counters().windowFrames, windowFrames);

  // The window loses its picture, bars included, and says so.
  LoseWindowPicture(sdl);
  frame();
  EXPECT_EQ(dev->Counters().skippedFrames, skipped);
  EXPECT_EQ(dev->Counters().windowFrames, windowFrames + 1);
  const Picture again = ReadWindow();
  EXPECT_TRUE(again.px == shown.px);
  EXPECT_EQ(BarsBlack(again), "");
}

}  // namespace
