#pragma once

// The device stand-in made for a test: a window of the given class and a windowed device with a
// discarded back buffer of the given size, presented without waiting for the display; and what
// the device tests draw and read with it.

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "host/d3d9/d3d9.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"

// The device, or a fatal failure of the calling test (check HasFatalFailure after it).
inline void MakeWindowedDevice(const char* window_class, host::UINT width, host::UINT height, host::IDirect3DDevice9** dev) {
  using namespace host;
  DXUTSetWindowClassName(window_class);
  ASSERT_EQ(DXUTCreateWindow("t", nullptr, nullptr, nullptr, CW_USEDEFAULT, CW_USEDEFAULT), S_OK);
  DXUTDeviceSettings s;
  s.d3d9.pp.Windowed = true;
  s.d3d9.pp.BackBufferWidth = width;
  s.d3d9.pp.BackBufferHeight = height;
  s.d3d9.pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  s.d3d9.pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  ASSERT_EQ(DXUTCreateDeviceFromSettings(&s, false, false), S_OK);
  *dev = DXUTGetD3D9Device();
  ASSERT_NE(*dev, nullptr);
}

// The device, with its window's client kept at the back buffer's size as in full screen: a
// drawable of another size shows the back buffer scaled in proportion, between bars.
inline void MakeScaledWindowedDevice(const char* window_class, host::UINT width, host::UINT height, host::IDirect3DDevice9** dev,
                                     SDL_Window** sdl) {
  using namespace host;
  MakeWindowedDevice(window_class, width, height, dev);
  if (::testing::Test::HasFatalFailure()) return;
  *sdl = GetSdlWindow(DXUTGetHWND());
  ASSERT_NE(*sdl, nullptr);
  SetLogicalClientSize(DXUTGetHWND(), int(width), int(height));
}

// The window's drawable made w x h, the picture's rectangle in it; a frame presented at the new
// size makes the choice for the frames after it.
inline void ResizeDrawable(host::IDirect3DDevice9* dev, SDL_Window* sdl, int w, int h, int* dw, int* dh, host::RECT* pic) {
  using namespace host;
  SDL_SetWindowSize(sdl, w, h);
  SDL_GL_GetDrawableSize(sdl, dw, dh);
  ASSERT_EQ(*dw, w);
  ASSERT_EQ(*dh, h);
  *pic = GetClientPictureRect(DXUTGetHWND(), *dw, *dh);
  ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// A vertex of screen position, colour and texture coordinates (the 2D sprites' format).
struct ScreenVertex {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};

// A managed texture whose pixel (x, y) is pixel(x, y).
inline host::IDirect3DTexture9* PixelTexture(host::IDirect3DDevice9* dev, host::UINT w, host::UINT h,
                                             const std::function<uint32_t(int, int)>& pixel) {
  using namespace host;
  IDirect3DTexture9* t = nullptr;
  EXPECT_EQ(dev->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  if (!t) return nullptr;
  D3DLOCKED_RECT lr;
  EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
  for (UINT y = 0; y < h; ++y)
    for (UINT x = 0; x < w; ++x) static_cast<uint32_t*>(lr.pBits)[y * (UINT(lr.Pitch) / 4) + x] = pixel(int(x), int(y));
  t->UnlockRect(0);
  return t;
}

// A managed texture of one colour.
inline host::IDirect3DTexture9* SolidTexture(host::IDirect3DDevice9* dev, host::UINT w, host::UINT h, uint32_t color) {
  return PixelTexture(dev, w, h, [color](int, int) { return color; });
}

// A quad of screen positions x1..x2, y1..y2 drawn as a fan, the texture read whole.
inline void DrawScreenQuad(host::IDirect3DDevice9* dev, float x1, float y1, float x2, float y2, uint32_t color,
                           host::IDirect3DTexture9* texture) {
  using namespace host;
  const ScreenVertex v[4] = {{x1, y1, 0, 1, color, 0, 0}, {x2, y1, 0, 1, color, 1, 0}, {x2, y2, 0, 1, color, 1, 1}, {x1, y2, 0, 1, color, 0, 1}};
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  ASSERT_EQ(dev->SetTexture(0, texture), D3D_OK);
  ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, v, sizeof(ScreenVertex)), D3D_OK);
}

// The states of a sprite as the renderer sets them: no depth test, blended "source alpha
// over", alpha 0 refused by the alpha test, the texture's alpha times the vertex colour's,
// filtered linearly, clamped; screen-space vertices.
inline void SetSpriteStates(host::IDirect3DDevice9* dev) {
  using namespace host;
  dev->SetRenderState(D3DRS_ZENABLE, 0);
  dev->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
  dev->SetRenderState(D3DRS_ALPHAREF, 1);
  dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  for (D3DSAMPLERSTATETYPE f : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER}) dev->SetSamplerState(0, f, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
}

// What the window itself holds, w x h, rows top down (the driver's surface keeps it after the
// swap).
inline std::vector<uint32_t> ReadWindowPixels(int w, int h) {
  std::vector<uint32_t> px(size_t(w) * size_t(h)), rows(px.size());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px.data());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) rows[size_t(y) * size_t(w) + size_t(x)] = px[size_t(h - 1 - y) * size_t(w) + size_t(x)];
  return rows;
}

// The window loses its picture (cleared to magenta, bars included) and says so, as when another
// window lay over it: the next Present must show the frame again.
inline void LoseWindowPicture(SDL_Window* sdl) {
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_EXPOSED;
  e.window.windowID = SDL_GetWindowID(sdl);
  SDL_PushEvent(&e);
}

// One frame drawn with window drawing allowed or not, the choice made by the empty frame
// Present shows before it: whether the frame ended drawn in the window, and whether its Present
// counted it so.
struct WindowChoice {
  bool inWindow = false;
  bool countedInWindow = false;
};
inline WindowChoice DrawFrameChoosingWindow(host::IDirect3DDevice9* dev, const std::function<void()>& draw, bool window) {
  using namespace host;
  dev->TestSwitches().windowDrawing = window;
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  WindowChoice c;
  const uint64_t windowFrames = dev->Counters().windowFrames;
  EXPECT_EQ(dev->BeginScene(), D3D_OK);
  draw();
  EXPECT_EQ(dev->EndScene(), D3D_OK);
  c.inWindow = dev->DrawsIntoWindowForTest();
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  c.countedInWindow = dev->Counters().windowFrames == windowFrames + 1;
  return c;
}
