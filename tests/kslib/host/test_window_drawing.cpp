// A frame drawn straight into the window (its drawable of the back buffer's size) must give the
// pixels the device's own back buffer gives: each scene is drawn once each way on the real device
// (offscreen driver) and the back buffers compared, read in the middle of the frame (from the
// window) and after Present (drawn again from the shown frame). The window's own pixels are read
// to see that a skipped frame is shown again after an expose.

#include "host/d3d9/d3d9.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "support/windowed_device.h"

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using namespace host;

namespace {

constexpr UINT kW = 64, kH = 48;
constexpr uint32_t kGray = 0xFF404040u, kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;

struct SpaceVertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};

class WindowDrawing : public ::testing::Test {
 public:
  void SetUp() override {
    MakeWindowedDevice("window-drawing-test", kW, kH, &dev);
    if (HasFatalFailure()) return;
    sdl = GetSdlWindow(DXUTGetHWND());
    ASSERT_NE(sdl, nullptr);
    // The window of the back buffer's size: frames may be drawn straight into it.
    SDL_SetWindowSize(sdl, int(kW), int(kH));
    int dw = 0, dh = 0;
    SDL_GL_GetDrawableSize(sdl, &dw, &dh);
    ASSERT_EQ(dw, int(kW));
    ASSERT_EQ(dh, int(kH));
    // Frames are drawn into the window from the next one on.
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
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
    if (red) red->Release();
    if (halves) halves->Release();
    DXUTResetForTest();
  }

  IDirect3DTexture9* Solid(UINT w, UINT h, uint32_t color) { return SolidTexture(dev, w, h, color); }

  void Quad(float x1, float y1, float x2, float y2, uint32_t color, IDirect3DTexture9* texture) {
    DrawScreenQuad(dev, x1, y1, x2, y2, color, texture);
  }
  // A triangle list of quads (gathered into a batch by the device): each box x1, y1, x2, y2.
  void ListQuads(const std::vector<std::array<float, 4>>& boxes, uint32_t color, IDirect3DTexture9* texture) {
    std::vector<ScreenVertex> v;
    for (const auto& b : boxes) {
      const ScreenVertex c[4] = {{b[0], b[1], 0, 1, color, 0, 0}, {b[2], b[1], 0, 1, color, 1, 0}, {b[2], b[3], 0, 1, color, 1, 1}, {b[0], b[3], 0, 1, color, 0, 1}};
      v.insert(v.end(), {c[0], c[1], c[2], c[0], c[2], c[3]});
    }
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    ASSERT_EQ(dev->SetTexture(0, texture), D3D_OK);
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(boxes.size() * 2), v.data(), sizeof(ScreenVertex)), D3D_OK);
  }
  // Triangles in space (x right, y up, z into the screen) under an orthographic projection of
  // x, y in -1..1 and z in 0..1; both windings, each in its own colour.
  void Triangles(float z1, float z2) {
    D3DMATRIX identity;
    dev->SetTransform(D3DTS_WORLD, &identity);
    dev->SetTransform(D3DTS_VIEW, &identity);
    dev->SetTransform(D3DTS_PROJECTION, &identity);
    dev->SetRenderState(D3DRS_LIGHTING, 0);
    dev->SetTexture(0, nullptr);
    dev->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    // Clockwise on screen at the left, counter-clockwise at the right, overlapping in the middle.
    const SpaceVertex v[6] = {{-0.9f, 0.8f, z1, kRed, 0, 0},   {0.3f, -0.2f, z1, kRed, 0, 0},  {-0.9f, -0.8f, z1, kRed, 0, 0},
                              {0.9f, 0.7f, z2, kGreen, 0, 0},  {-0.3f, 0.1f, z2, kGreen, 0, 0}, {0.9f, -0.7f, z2, kGreen, 0, 0}};
    ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(SpaceVertex)), D3D_OK);
  }
  void Whole() {
    D3DVIEWPORT9 whole{0, 0, kW, kH, 0.0f, 1.0f};
    dev->SetViewport(&whole);
  }
  void Background() {
    Whole();
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGray, 1.0f, 0), D3D_OK);
  }

  std::vector<uint32_t> Read() {
    std::vector<uint32_t> px;
    EXPECT_TRUE(dev->ReadBackBufferForTest(&px, nullptr, nullptr));
    return px;
  }
  // What the window itself holds (the driver's surface keeps it after the swap).
  std::vector<uint32_t> ReadWindow() { return ReadWindowPixels(int(kW), int(kH)); }

  // The back buffer read in the middle of the frame (after the draws) and after Present.
  struct Pictures {
    std::vector<uint32_t> during, after;
    bool inWindow = false;
  };
  Pictures Draw(const std::function<void()>& draw, bool window) {
    dev->TestSwitches().windowDrawing = window;
    // The choice applies from the next frame: an empty frame makes it.
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    Pictures p;
    EXPECT_EQ(dev->BeginScene(), D3D_OK);
    draw();
    EXPECT_EQ(dev->EndScene(), D3D_OK);
    p.inWindow = dev->DrawsIntoWindowForTest();
    p.during = Read();
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    p.after = Read();
    return p;
  }
  static std::string Diff(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, bool colourOnly) {
    if (a.size() != b.size()) return "sizes differ";
    const uint32_t mask = colourOnly ? 0x00FFFFFFu : 0xFFFFFFFFu;
    for (size_t i = 0; i < a.size(); ++i)
      if ((a[i] & mask) != (b[i] & mask)) {
        char text[96];
        std::snprintf(text, sizeof text, "(%zu, %zu): %08X against %08X", i % kW, i / kW, a[i], b[i]);
        return text;
      }
    return "";
  }

  IDirect3DDevice9* dev = nullptr;
  SDL_Window* sdl = nullptr;
  IDirect3DTexture9* red = nullptr;
  IDirect3DTexture9* halves = nullptr;
};

TEST_F(WindowDrawing, TheWindowAndTheBackBufferOfTheDeviceGiveTheSamePixels) {
  struct Case {
    const char* name;
    bool staysInWindow;  // nothing in it needs the device's own back buffer
    std::function<void()> draw;
  };
  const Case cases[] = {
      {"sprites, blended and not", true,
       [&] {
         Background();
         dev->SetRenderState(D3DRS_ZENABLE, 0);
         dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
         dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
         dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
         Quad(3, 2, 27, 19, kWhite, halves);
         Quad(20, 10, 44, 41, 0x80FFFFFFu, red);
         dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
         Quad(50, 1, 63, 9, kGreen, nullptr);
       }},
      {"triangles culled by either winding, and not culled", true,
       [&] {
         Background();
         dev->SetRenderState(D3DRS_ZENABLE, 0);
         D3DVIEWPORT9 top{0, 0, kW, kH / 3, 0.0f, 1.0f}, middle{0, kH / 3, kW, kH / 3, 0.0f, 1.0f},
             bottom{0, 2 * kH / 3, kW, kH / 3, 0.0f, 1.0f};
         dev->SetViewport(&top);
         dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
         Triangles(0.5f, 0.5f);
         dev->SetViewport(&middle);
         dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
         Triangles(0.5f, 0.5f);
         dev->SetViewport(&bottom);
         dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
         Triangles(0.5f, 0.5f);
       }},
      {"scissor", true,
       [&] {
         Background();
         dev->SetRenderState(D3DRS_ZENABLE, 0);
         const RECT box{5, 3, 30, 17};
         dev->SetScissorRect(&box);
         dev->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
         Quad(0, 0, 40, 40, kRed, nullptr);
         dev->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
       }},
      {"clears of rectangles", true,
       [&] {
         Background();
         const D3DRECT boxes[2] = {{2, 3, 20, 9}, {30, 25, 61, 46}};
         ASSERT_EQ(dev->Clear(2, boxes, D3DCLEAR_TARGET, kBlue, 1.0f, 0), D3D_OK);
         D3DVIEWPORT9 corner{40, 2, 20, 12, 0.0f, 1.0f};
         dev->SetViewport(&corner);
         ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0), D3D_OK);
       }},
      {"viewport away from the origin", true,
       [&] {
         Background();
         dev->SetRenderState(D3DRS_ZENABLE, 0);
         D3DVIEWPORT9 vp{13, 7, 40, 30, 0.0f, 1.0f};
         dev->SetViewport(&vp);
         Quad(0, 0, 10, 6, kRed, nullptr);  // screen positions: the viewport does not move them
         dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
         Triangles(0.5f, 0.5f);  // mapped into the viewport
       }},
      {"triangles tested against depth, after sprites", false,
       [&] {
         Background();
         dev->SetRenderState(D3DRS_ZENABLE, 0);
         Quad(40, 30, 60, 44, kBlue, nullptr);
         dev->SetRenderState(D3DRS_ZENABLE, 1);
         ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
         dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
         Triangles(0.6f, 0.3f);  // the green one in front where they overlap
         dev->SetRenderState(D3DRS_ZENABLE, 0);
       }},
      {"a render texture drawn into, then drawn", false,
       [&] {
         Background();
         dev->SetRenderState(D3DRS_ZENABLE, 0);
         Quad(1, 1, 11, 11, kGreen, nullptr);
         IDirect3DTexture9* target = nullptr;
         ASSERT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr), D3D_OK);
         IDirect3DSurface9 *level = nullptr, *back = nullptr;
         ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
         ASSERT_EQ(dev->GetRenderTarget(0, &back), D3D_OK);
         ASSERT_EQ(dev->SetRenderTarget(0, level), D3D_OK);
         ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBlue, 1.0f, 0), D3D_OK);
         Quad(0, 0, 8, 4, kRed, nullptr);  // the texture's top rows
         ASSERT_EQ(dev->SetRenderTarget(0, back), D3D_OK);
         Quad(20, 20, 52, 44, kWhite, target);
         level->Release();
         back->Release();
         target->Release();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Pictures own = Draw(c.draw, false);
    EXPECT_FALSE(own.inWindow);
    const Pictures window = Draw(c.draw, true);
    EXPECT_EQ(window.inWindow, c.staysInWindow);
    // Read from the window the alpha is the window's: the colours are compared.
    EXPECT_EQ(Diff(window.during, own.during, window.inWindow), "");
    EXPECT_EQ(Diff(window.after, own.after, false), "");
    EXPECT_EQ(Diff(window.after, own.during, false), "");
  }
}

TEST_F(WindowDrawing, ASkippedFrameIsDrawnAgainIntoTheWindowAfterAnExpose) {
  const auto frame = [&] {
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    dev->SetRenderState(D3DRS_ZENABLE, 0);
    dev->SetTexture(0, nullptr);
    Background();
    Quad(8, 8, 24, 24, kWhite, red);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  };
  frame();
  frame();  // with the states the first one left: the frames after it repeat it
  const uint64_t windowFrames = dev->Counters().windowFrames;
  EXPECT_GT(windowFrames, 0u);
  const std::vector<uint32_t> shown = ReadWindow();
  EXPECT_EQ(shown[size_t(10) * kW + 10] & 0xFFFFFFu, kRed & 0xFFFFFFu);
  frame();
  const uint64_t skipped = dev->Counters().skippedFrames;
  const uint64_t presented = dev->Counters().presentedFrames;
  EXPECT_EQ(skipped, 1u);
  EXPECT_EQ(dev->Counters().windowFrames, windowFrames);

  // The window loses its picture and says so.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_NE(Diff(ReadWindow(), shown, true), "");
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_EXPOSED;
  e.window.windowID = SDL_GetWindowID(sdl);
  SDL_PushEvent(&e);
  frame();
  EXPECT_EQ(dev->Counters().presentedFrames, presented + 1);
  EXPECT_EQ(dev->Counters().skippedFrames, skipped);
  EXPECT_EQ(dev->Counters().windowFrames, windowFrames + 1);
  EXPECT_EQ(Diff(ReadWindow(), shown, true), "");
  EXPECT_EQ(Read()[size_t(10) * kW + 10], kRed);
}

TEST_F(WindowDrawing, TheBackBufferReadAfterPresentIsTheFrameShown) {
  IDirect3DTexture9* green = Solid(8, 8, kGreen);
  const auto frame = [&](IDirect3DTexture9* t, bool clear, float x) {
    ASSERT_EQ(dev->BeginScene(), D3D_OK);
    dev->SetTexture(0, nullptr);
    if (clear) Background();
    dev->SetRenderState(D3DRS_ZENABLE, 0);
    Quad(x, 8, x + 16, 24, kWhite, t);
    ASSERT_EQ(dev->EndScene(), D3D_OK);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  };
  const uint64_t windowFrames = dev->Counters().windowFrames;
  frame(green, true, 8);
  EXPECT_EQ(dev->Counters().windowFrames, windowFrames + 1);
  // The texture the shown frame read goes: the frame is still drawn again from it.
  green->Release();
  green = nullptr;
  std::vector<uint32_t> px = Read();
  EXPECT_EQ(px[size_t(10) * kW + 10], kGreen);
  EXPECT_EQ(px[size_t(2) * kW + 2], kGray);

  // Through a surface, as the game copies the screen.
  IDirect3DSurface9 *back = nullptr, *copy = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
  ASSERT_EQ(dev->CreateOffscreenPlainSurface(kW, kH, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
  frame(red, true, 8);
  ASSERT_EQ(dev->GetRenderTargetData(back, copy), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(static_cast<const uint32_t*>(lr.pBits)[10 * kW + 10], kRed);
  EXPECT_EQ(static_cast<const uint32_t*>(lr.pBits)[10 * kW + 40], kGray);
  copy->UnlockRect();
  copy->Release();
  back->Release();

  // A frame drawn over the one before (no clear) keeps what that one left, and shows it: it is
  // drawn in the device's own back buffer over the shown frame drawn again there.
  frame(red, true, 40);
  EXPECT_EQ(dev->Counters().windowFrames, windowFrames + 3);
  frame(red, false, 8);
  EXPECT_EQ(dev->Counters().windowFrames, windowFrames + 3);
  EXPECT_EQ(Diff(ReadWindow(), Read(), true), "");
  px = Read();
  EXPECT_EQ(px[size_t(10) * kW + 10], kRed);
  EXPECT_EQ(px[size_t(10) * kW + 42], kRed);
  EXPECT_EQ(px[size_t(2) * kW + 2], kGray);
}

}  // namespace

namespace {

// A frame whose first draw writes every pixel of the back buffer, whatever it held (an opaque
// sprite over it all, as a full clear), is drawn in the window; one whose first draw lets
// anything of the frame before show through is drawn over that frame in the device's own back
// buffer. The pixels are the same either way.
TEST_F(WindowDrawing, AFrameStartingWithAnOpaqueSpriteOverTheWholeBackBufferIsDrawnInTheWindow) {
  const float w = float(kW), h = float(kH);
  const auto blend = [&](D3DBLEND src, D3DBLEND dst) {
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    dev->SetRenderState(D3DRS_SRCBLEND, src);
    dev->SetRenderState(D3DRS_DESTBLEND, dst);
  };
  struct Case {
    const char* name;
    bool covers;
    std::function<void()> first;  // the frame's first draw
  };
  const Case cases[] = {
      {"an opaque sprite, blended over", true, [&] { blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA); Quad(0, 0, w, h, kWhite, red); }},
      {"an opaque sprite, unblended, reaching past the edges", true,
       [&] { Quad(-5, -3, w + 4, h + 7, 0x20FFFFFFu, red); }},
      {"the depth buffer cleared alone, then an opaque sprite", true,
       [&] {
         ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
         Quad(0, 0, w, h, kWhite, red);
       }},
      {"a batch whose first quad is an opaque sprite", true,
       [&] { blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA); ListQuads({{0, 0, w, h}, {4, 4, 20, 30}}, kWhite, red); }},
      {"an opaque sprite, its vertices' alpha below one and counted", false,
       [&] {
         blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
         dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
         ListQuads({{0, 0, w, h}}, 0x80FFFFFFu, red);
         dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
       }},
      {"an opaque sprite, its vertices' alpha below one but not counted", true,
       [&] { blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA); ListQuads({{0, 0, w, h}}, 0x80FFFFFFu, red); }},
      {"a sprite not opaque throughout", false,
       [&] { blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA); Quad(0, 0, w, h, kWhite, halves); }},
      {"an opaque sprite added to the target", false, [&] { blend(D3DBLEND_ONE, D3DBLEND_ONE); Quad(0, 0, w, h, kWhite, red); }},
      {"an opaque sprite missing the bottom row", false,
       [&] { blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA); ListQuads({{0, 0, w, h - 1}}, kWhite, red); }},
      {"an opaque sprite under an alpha test that refuses it", false,
       [&] {
         dev->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
         dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_LESS);
         dev->SetRenderState(D3DRS_ALPHAREF, 0x80);
         Quad(0, 0, w, h, kWhite, red);
         dev->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
       }},
      {"an opaque sprite in a viewport short of the back buffer", false,
       [&] {
         D3DVIEWPORT9 vp{0, 0, kW, kH - 2, 0.0f, 1.0f};
         dev->SetViewport(&vp);
         Quad(0, 0, w, h, kWhite, red);
         Whole();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pictures p[2];
    for (const bool window : {false, true}) {
      dev->TestSwitches().windowDrawing = window;
      ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
      // The frame before: a background and a green box, which shows through where the first
      // draw lets it.
      ASSERT_EQ(dev->BeginScene(), D3D_OK);
      dev->SetTexture(0, nullptr);
      dev->SetRenderState(D3DRS_ZENABLE, 0);
      Background();
      dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
      Quad(30, 20, 60, 46, kGreen, nullptr);
      ASSERT_EQ(dev->EndScene(), D3D_OK);
      ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

      ASSERT_EQ(dev->BeginScene(), D3D_OK);
      dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
      c.first();
      // Something over it, blended.
      blend(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
      Quad(10, 6, 26, 40, kWhite, halves);
      dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
      ASSERT_EQ(dev->EndScene(), D3D_OK);
      p[window].inWindow = dev->DrawsIntoWindowForTest();
      p[window].during = Read();
      ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
      p[window].after = Read();
    }
    EXPECT_FALSE(p[0].inWindow);
    EXPECT_EQ(p[1].inWindow, c.covers);
    EXPECT_EQ(Diff(p[1].during, p[0].during, p[1].inWindow), "");
    EXPECT_EQ(Diff(p[1].after, p[0].after, false), "");
    // Nothing of the frame before shows through a covering first draw.
    if (c.covers) {
      EXPECT_EQ(p[1].after[size_t(44) * kW + 58] & 0xFFFFFFu, kRed & 0xFFFFFFu);
    }
  }
}

}  // namespace
