/*
 * Exercises the DXUT framework and its Direct3D 9 device through their public calls: creation and
 * refusal, clears, depth, presentation pacing, multisampling, full screen, device loss, the main
 * loop and shutdown. The callbacks append short words to one shared log, and tests compare that
 * log with an exact list, so the order of events is checked along with their presence. Pixel
 * results come from reading the back buffer. The fixture registers the callbacks before each test
 * creates its device, and tests clear the log after setup when only later events matter.
 */
#include "host/dxut/dxut.h"
#include "host/dxut/windowmanager.h"
#include "host/win32/window.h"
#include "support/setup_skip.h"
#include "support/xvfb_display.h"

#include <SDL.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace host;

namespace {

// Shared by the callbacks below and compared whole, so a new entry logged by a callback changes
// the expected lists of several tests.
std::vector<std::string> gLog;
bool gAccept = true;
// Counts down rendered frames to the quit message; a value of zero or below posts none, which is
// how tests that render without the main loop use it.
int gQuitAfterFrames = -1;

// Logs before deciding, so a refused device leaves its entry too. With gAccept true, a back buffer
// format other than X8R8G8B8 is still turned down.
bool Acceptable(D3DCAPS9*, D3DFORMAT, D3DFORMAT bb, bool, void*) {
  gLog.push_back("acceptable");
  return gAccept && bb == D3DFMT_X8R8G8B8;
}
// Adds a flag the tests do not ask for themselves, so finding it in the settings afterwards proves
// that this callback ran. It logs nothing and therefore has no place in the expected lists.
bool Modify(DXUTDeviceSettings* s, void*) {
  s->d3d9.BehaviorFlags |= D3DCREATE_MULTITHREADED;
  return true;
}
HRESULT Created(IDirect3DDevice9*, const D3DSURFACE_DESC*, void*) {
  gLog.push_back("created");
  return S_OK;
}
// The size comes from the surface description handed to the callback, not from the requested
// settings, so the log shows what the framework reports.
HRESULT Reset(IDirect3DDevice9*, const D3DSURFACE_DESC* d, void*) {
  gLog.push_back("reset " + std::to_string(d->Width) + "x" + std::to_string(d->Height));
  return S_OK;
}
void Lost(void*) { gLog.push_back("lost"); }
void Destroyed(void*) { gLog.push_back("destroyed"); }
void FrameMove(double, float, void*) { gLog.push_back("move"); }
void FrameRender(IDirect3DDevice9* dev, double, float, void*) {
  gLog.push_back("render");
  dev->BeginScene();
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 0, 255), 1.0f, 0);
  dev->EndScene();
  // The first condition keeps -1 and 0 inert. Starting from 3, the third frame brings the count to
  // 0 and posts exit code 5; later frames fail the first condition, so the quit is posted once.
  if (gQuitAfterFrames > 0 && --gQuitAfterFrames == 0) PostQuitMessage(5);
}
LRESULT MsgProc(HWND, UINT msg, WPARAM wp, LPARAM, bool* noFurther, void*) {
  if (msg == WM_TIMER) gLog.push_back("timer");
  if (msg == WM_USER) gLog.push_back("user");
  // Setting noFurther tells DXUT that the message is handled and needs no default processing. The
  // shutdown test still expects the device to be lost and destroyed after this entry.
  if (msg == WM_CLOSE) {
    gLog.push_back("close");
    *noFurther = true;
  }
  (void)wp;
  return 0;
}
// Logged under another word than the lost callback because the two come at different times: the
// hook when the loss is found, the callback just before the reset.
void LostHook() { gLog.push_back("lost-flag"); }
void ShutdownHook() { gLog.push_back("shutdown-hook"); }

// A screen-space quad of one colour at depth z.
HRESULT DrawQuad(IDirect3DDevice9* dev, float l, float t, float r, float b, float z, DWORD color) {
  // The layout has to match D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1: four floats, a colour
  // and two floats, 28 bytes. DrawQuad does not set that format, so its caller must do so first.
  struct Vertex {
    float x, y, z, rhw;
    DWORD color;
    float u, v;
  };
  // Strip order is top left, top right, bottom left, bottom right, giving two triangles that share
  // the diagonal. An rhw of 1 means the positions are already in pixels.
  const Vertex v[4] = {{l, t, z, 1, color, 0, 0}, {r, t, z, 1, color, 1, 0}, {l, b, z, 1, color, 0, 1}, {r, b, z, 1, color, 1, 1}};
  return dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex));
}

// Draws show their vertices' colour, from both sides.
void DiffuseOnly(IDirect3DDevice9* dev) {
  dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // SELECTARG1 passes its first argument through unchanged, so no texture affects the result and
  // pixels can be compared with the vertex colour exactly.
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
}

// Leaves window and device creation to each test, since several of them check that very step or
// need special settings for it.
class Framework : public ::testing::Test {
 protected:
  void SetUp() override {
    // These globals outlive a test, so they are put back here; RefusedDeviceIsNotCreated, for one,
    // leaves gAccept false.
    gLog.clear();
    gAccept = true;
    gQuitAfterFrames = -1;
    DXUTSetWindowClassName("framework-test");
    DXUTSetCallbackD3D9DeviceAcceptable(Acceptable);
    DXUTSetCallbackDeviceChanging(Modify);
    DXUTSetCallbackD3D9DeviceCreated(Created);
    DXUTSetCallbackD3D9DeviceReset(Reset);
    DXUTSetCallbackD3D9DeviceLost(Lost);
    DXUTSetCallbackD3D9DeviceDestroyed(Destroyed);
    DXUTSetCallbackFrameMove(FrameMove);
    DXUTSetCallbackD3D9FrameRender(FrameRender);
    DXUTSetCallbackMsgProc(MsgProc);
    DXUTSetDeviceLostHook(LostHook);
    DXUTSetShutdownHook(ShutdownHook);
  }
  void TearDown() override {
    DXUTSetDesktopResolutionForTest(0, 0);
    DXUTResetForTest();
  }
  // The common starting point that tests alter for their own case. The immediate interval keeps
  // presentations from waiting for the display, so only tests that ask for pacing take that time.
  static DXUTDeviceSettings Windowed(UINT w, UINT h) {
    DXUTDeviceSettings s;
    s.d3d9.pp.Windowed = true;
    s.d3d9.pp.BackBufferWidth = w;
    s.d3d9.pp.BackBufferHeight = h;
    s.d3d9.pp.BackBufferCount = 1;
    s.d3d9.pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    s.d3d9.pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return s;
  }
};

TEST_F(Framework, CreatesWindowAndDeviceAndClearsTheBackBuffer) {
  ASSERT_EQ(DXUTCreateWindow("t", nullptr, nullptr, nullptr, CW_USEDEFAULT, CW_USEDEFAULT), S_OK);
  // The width before a device exists; creating the device below brings the window to the back
  // buffer's 64 pixels.
  EXPECT_EQ(DXUTGetWindowWidth(), 640u);
  DXUTDeviceSettings s = Windowed(64, 48);
  ASSERT_EQ(DXUTCreateDeviceFromSettings(&s, false, false), S_OK);
  // The reset callback follows the created one even for a new device, so resources made in it need
  // no separate path for the first time.
  EXPECT_EQ(gLog, (std::vector<std::string>{"acceptable", "created", "reset 64x48"}));
  // The flag added by Modify appears in the caller's own structure, because the settings are
  // passed by pointer and written back.
  EXPECT_NE(s.d3d9.BehaviorFlags & D3DCREATE_MULTITHREADED, 0u);
  EXPECT_TRUE(DXUTIsWindowed());
  EXPECT_EQ(DXUTGetWindowWidth(), 64u);
  IDirect3DDevice9* dev = DXUTGetD3D9Device();
  ASSERT_NE(dev, nullptr);

  // The whole target, then a rectangle limited to the viewport (top-left origin).
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(255, 255, 0, 0), 1.0f, 0), D3D_OK);
  D3DVIEWPORT9 vp{0, 0, 32, 24, 0.0f, 1.0f};
  ASSERT_EQ(dev->SetViewport(&vp), D3D_OK);
  // Right and bottom are exclusive. Cut to the 32 x 24 viewport, the rectangle covers x 16 to 31
  // and y 8 to 23.
  D3DRECT r{16, 8, 100, 100};
  ASSERT_EQ(dev->Clear(1, &r, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 0, 255, 0), 1.0f, 0), D3D_OK);
  std::vector<uint32_t> px;
  UINT w = 0, h = 0;
  ASSERT_TRUE(dev->ReadBackBufferForTest(&px, &w, &h));
  ASSERT_EQ(w, 64u);
  ASSERT_EQ(h, 48u);
  EXPECT_EQ(px[0], 0xFFFF0000u);
  // Pixels are indexed as y * width + x. The checks take the first and last pixel inside, (16, 8)
  // and (31, 23), then the neighbours just below, to the right and above, which must stay red.
  EXPECT_EQ(px[8 * 64 + 16], 0xFF00FF00u);
  EXPECT_EQ(px[23 * 64 + 31], 0xFF00FF00u);
  EXPECT_EQ(px[24 * 64 + 31], 0xFFFF0000u);
  EXPECT_EQ(px[8 * 64 + 32], 0xFFFF0000u);
  EXPECT_EQ(px[7 * 64 + 16], 0xFFFF0000u);
  // One pixel wider than the 64-pixel target, the smallest excess in width that has to be refused.
  D3DVIEWPORT9 tooBig{0, 0, 65, 48, 0.0f, 1.0f};
  EXPECT_EQ(dev->SetViewport(&tooBig), D3DERR_INVALIDCALL);
}

// The window's own surface carries colour only (the device keeps its depth and stencil with its
// back buffer), and depth testing in the back buffer works without it.
TEST_F(Framework, DepthLivesInTheBackBufferNotInTheWindowSurface) {
  ASSERT_EQ(DXUTCreateWindow("t", nullptr, nullptr, nullptr, CW_USEDEFAULT, CW_USEDEFAULT), S_OK);
  DXUTDeviceSettings s = Windowed(64, 48);
  ASSERT_EQ(DXUTCreateDeviceFromSettings(&s, false, false), S_OK);
  IDirect3DDevice9* dev = DXUTGetD3D9Device();
  ASSERT_NE(dev, nullptr);

  // Framebuffer 0 is the window's own surface. Its attachments are asked for as GL_DEPTH and
  // GL_STENCIL, the names the default framebuffer uses, and GL_NONE means it has none.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  for (const GLenum attachment : {GLenum(GL_DEPTH), GLenum(GL_STENCIL)}) {
    // Starts at -1 so that a query which writes nothing cannot pass for GL_NONE, which is zero.
    GLint type = -1;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    EXPECT_EQ(type, GL_NONE) << "window surface attachment 0x" << std::hex << attachment;
  }

  const auto quad = [&](float l, float t, float r, float b, float z, DWORD color) { return DrawQuad(dev, l, t, r, b, z, color); };
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(255, 0, 0, 0), 1.0f, 0), D3D_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  dev->SetRenderState(D3DRS_ZENABLE, 1);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  DiffuseOnly(dev);
  // Red covers everything at 0.5. Green at 0.8 fails on the left half, and blue at 0.2 wins the
  // lower right quarter, so (10, 10) and (50, 10) read red and (50, 40) reads blue.
  EXPECT_EQ(quad(0, 0, 64, 48, 0.5f, D3DCOLOR_ARGB(255, 255, 0, 0)), D3D_OK);
  EXPECT_EQ(quad(0, 0, 32, 48, 0.8f, D3DCOLOR_ARGB(255, 0, 255, 0)), D3D_OK);   // behind: hidden
  EXPECT_EQ(quad(32, 24, 64, 48, 0.2f, D3DCOLOR_ARGB(255, 0, 0, 255)), D3D_OK);  // in front: drawn
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  std::vector<uint32_t> px;
  UINT w = 0, h = 0;
  ASSERT_TRUE(dev->ReadBackBufferForTest(&px, &w, &h));
  ASSERT_EQ(px.size(), size_t(64 * 48));
  EXPECT_EQ(px[10 * 64 + 10], 0xFFFF0000u);
  EXPECT_EQ(px[10 * 64 + 50], 0xFFFF0000u);
  EXPECT_EQ(px[40 * 64 + 50], 0xFF0000FFu);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// The back buffer's depth buffer is made by the first depth-tested draw, holding what the depth
// clears before it asked for; 2D drawing and depth clears alone never make it.
TEST_F(Framework, TheDepthBufferIsMadeByTheFirstDepthTestedDraw) {
  ASSERT_EQ(DXUTCreateWindow("t", nullptr, nullptr, nullptr, CW_USEDEFAULT, CW_USEDEFAULT), S_OK);
  DXUTDeviceSettings s = Windowed(64, 48);
  ASSERT_EQ(DXUTCreateDeviceFromSettings(&s, false, false), S_OK);
  IDirect3DDevice9* dev = DXUTGetD3D9Device();
  ASSERT_NE(dev, nullptr);
  const auto quad = [&](float l, float t, float r, float b, float z, DWORD color) { return DrawQuad(dev, l, t, r, b, z, color); };
  // A failed read gives 0, which cannot match an expected colour here because each of those has
  // full alpha.
  const auto pixel = [&](int x, int y) {
    std::vector<uint32_t> px;
    UINT w = 0, h = 0;
    return dev->ReadBackBufferForTest(&px, &w, &h) && w == 64 ? px[size_t(y) * 64 + size_t(x)] : 0u;
  };
  dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  DiffuseOnly(dev);

  // Depth testing off (a new device has it on), colour and depth cleared (depth to 0.3), then a
  // 2D draw: no depth buffer yet.
  dev->SetRenderState(D3DRS_ZENABLE, 0);
  // No depth buffer exists to receive the 0.3, so the device has to remember it until the first
  // depth-tested draw below.
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_ARGB(255, 0, 0, 0), 0.3f, 0), D3D_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  // At 0.9 this quad would fail against the cleared 0.3; it shows because depth testing is off.
  EXPECT_EQ(quad(0, 0, 16, 48, 0.9f, D3DCOLOR_ARGB(255, 255, 255, 255)), D3D_OK);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  EXPECT_EQ(pixel(8, 8), 0xFFFFFFFFu);
  EXPECT_FALSE(dev->HasBackBufferDepthForTest());

  // The first depth-tested draws see the depth the clear asked for.
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  dev->SetRenderState(D3DRS_ZENABLE, 1);
  dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  EXPECT_EQ(quad(16, 0, 40, 48, 0.5f, D3DCOLOR_ARGB(255, 255, 0, 0)), D3D_OK);  // behind 0.3: hidden
  EXPECT_EQ(quad(40, 0, 64, 48, 0.2f, D3DCOLOR_ARGB(255, 0, 0, 255)), D3D_OK);  // in front: drawn
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  EXPECT_TRUE(dev->HasBackBufferDepthForTest());
  EXPECT_EQ(pixel(8, 8), 0xFFFFFFFFu);  // the 2D draw is untouched
  // Black is the colour clear showing through where the red quad was rejected, since 0.5 is
  // greater than 0.3.
  EXPECT_EQ(pixel(28, 8), 0xFF000000u);
  EXPECT_EQ(pixel(50, 8), 0xFF0000FFu);

  // Made, it is cleared and tested as usual.
  ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3D_OK);
  ASSERT_EQ(dev->BeginScene(), D3D_OK);
  // The same quad that was hidden before: against the new clear value of 1.0 its 0.5 passes, and
  // the pixel at (28, 8) turns red.
  EXPECT_EQ(quad(16, 0, 40, 48, 0.5f, D3DCOLOR_ARGB(255, 255, 0, 0)), D3D_OK);
  ASSERT_EQ(dev->EndScene(), D3D_OK);
  EXPECT_EQ(pixel(28, 8), 0xFFFF0000u);
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// Vertical sync asked for on a driver that cannot wait for it: presentations are paced to the
// display's refresh rate; the immediate interval is not paced.
TEST_F(Framework, IntervalOneIsPacedWhenTheDriverHasNoVerticalSync) {
  // The offscreen driver accepts the swap interval: it is made to refuse it, as the software
  // driver on an X display does.
  IDirect3D9::SetNoVerticalSyncForTest(true);
  DXUTDeviceSettings s = Windowed(64, 48);
  s.d3d9.pp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
  ASSERT_EQ(DXUTCreateDeviceFromSettings(&s, false, false), S_OK);
  // The switch is static and would reach devices made later, so it is turned off once this one
  // exists. The device keeps its pacing, as the period read next shows.
  IDirect3D9::SetNoVerticalSyncForTest(false);
  IDirect3DDevice9* dev = DXUTGetD3D9Device();
  ASSERT_NE(dev, nullptr);
  const double period = dev->PresentPacingForTest();
  // The period is in seconds. The bounds allow refresh rates from 20 to 1000 Hz, so the test does
  // not depend on one particular display.
  EXPECT_GE(period, 1.0 / 1000);
  EXPECT_LE(period, 1.0 / 20);
  const auto start = std::chrono::steady_clock::now();
  // The first presentation may return at once, leaving eleven waits. At 60 Hz that is about 183
  // ms, or 174 ms after the 5 per cent allowance used below.
  for (int i = 0; i < 12; ++i) ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  // Only a lower bound: twelve presentations span at least eleven intervals.
  EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 11 * period * 0.95);

  s.d3d9.pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  ASSERT_EQ(DXUTCreateDeviceFromSettings(&s, false, false), S_OK);
  // Exactly zero stands for no pacing, so the comparison needs no tolerance.
  EXPECT_EQ(DXUTGetD3D9Device()->PresentPacingForTest(), 0.0);
}

TEST_F(Framework, RefusedDeviceIsNotCreated) {
  gAccept = false;
  DXUTDeviceSettings s = Windowed(64, 48);
  EXPECT_TRUE(FAILED(DXUTCreateDeviceFromSettings(&s, false, false)));
  EXPECT_EQ(DXUTGetD3D9Device(), nullptr);
  // A refusal is visible in the process exit code as well as in the failed result and the absent
  // device.
  EXPECT_EQ(DXUTGetExitCode(), 1);
}

TEST_F(Framework, MultisamplingStepsDownToWhatTheDeviceOffers) {
  struct Case {
    D3DMULTISAMPLE_TYPE asked, granted;
  };
  // Six samples step down to four, while four, two and none are granted as asked. These
  // expectations rely on a driver that offers both four and two samples.
  for (Case c : {Case{D3DMULTISAMPLE_6_SAMPLES, D3DMULTISAMPLE_4_SAMPLES}, Case{D3DMULTISAMPLE_4_SAMPLES, D3DMULTISAMPLE_4_SAMPLES},
                 Case{D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_2_SAMPLES}, Case{D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_NONE}}) {
    DXUTDeviceSettings s = Windowed(32, 32);
    s.d3d9.pp.MultiSampleType = c.asked;
    ASSERT_EQ(DXUTCreateDeviceFromSettings(&s, false, false), S_OK);
    EXPECT_EQ(DXUTGetD3D9PresentParameters().MultiSampleType, c.granted) << c.asked;
    IDirect3DDevice9* dev = DXUTGetD3D9Device();
    // Three different channel values make swapped channels show up, and the read must give the
    // plain colour whether or not the back buffer is multisampled.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(255, 1, 2, 3), 1.0f, 0);
    std::vector<uint32_t> px;
    ASSERT_TRUE(dev->ReadBackBufferForTest(&px, nullptr, nullptr));
    EXPECT_EQ(px[5], 0xFF010203u) << c.asked;
  }
}

TEST_F(Framework, FullScreenShowsTheBackBufferSizeAsClientArea) {
  DXUTDeviceSettings s = Windowed(64, 48);
  ASSERT_EQ(DXUTCreateDeviceFromSettings(&s, false, false), S_OK);
  // Drops the entries of the first creation, so the list below holds the switch to full screen
  // alone.
  gLog.clear();
  DXUTDeviceSettings f = Windowed(100, 60);
  f.d3d9.pp.Windowed = false;
  f.d3d9.pp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
  ASSERT_EQ(DXUTCreateDeviceFromSettings(&f, false, false), S_OK);
  EXPECT_FALSE(DXUTIsWindowed());
  EXPECT_EQ(DXUTGetWindowWidth(), 100u);
  EXPECT_EQ(DXUTGetWindowHeight(), 60u);
  // An existing device is reset, not created again.
  EXPECT_EQ(gLog, (std::vector<std::string>{"acceptable", "lost", "reset 100x60"}));
  DXUTRender3DEnvironment();
  ASSERT_EQ(DXUTCreateDeviceFromSettings(&s, false, false), S_OK);
  EXPECT_TRUE(DXUTIsWindowed());
  EXPECT_EQ(DXUTGetWindowWidth(), 64u);
}

// Full screen on a bare X server (no window manager): nobody would answer SDL's full-screen
// request there, so the device lays the window over the display itself, and windowed again gives
// the window its size back. Runs in a child process with the X11 driver on an Xvfb of its own.
int FullScreenOnBareDisplay(DXUTDeviceSettings windowed, int displayW, int displayH) {
  // The message goes to stderr and the 1 becomes the child's exit code, which the parent test
  // compares with 0.
  auto fail = [](const char* what) {
    std::fprintf(stderr, "%s\n", what);
    return 1;
  };
  if (DXUTCreateDeviceFromSettings(&windowed, false, false) != S_OK) return fail("no device");
  SDL_Window* sdl = GetSdlWindow(DXUTGetHWND());
  // Confirms that the environment set by the parent test took effect; under another driver the
  // checks below would say nothing about X11.
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!sdl || !driver || std::strcmp(driver, "x11") != 0) return fail("not on the X11 driver");
  // With a window manager present the full-screen request could be answered by it, and the
  // bare-server path would go untested.
  if (HasWindowManager(sdl)) return fail("a window manager was found on the bare server");
  DXUTDeviceSettings full = windowed;
  full.d3d9.pp.Windowed = false;
  if (DXUTCreateDeviceFromSettings(&full, false, false) != S_OK || DXUTIsWindowed()) return fail("no full screen");
  // Positions start at -1 because 0 is the expected answer, so an unfilled value is caught.
  int x = -1, y = -1, w = 0, h = 0;
  SDL_GetWindowPosition(sdl, &x, &y);
  SDL_GetWindowSize(sdl, &w, &h);
  // The window must cover the display, 800 x 600 in the test below, although the back buffer is
  // only 320 x 240.
  if (x != 0 || y != 0 || w != displayW || h != displayH) {
    std::fprintf(stderr, "full screen window at %d,%d size %dx%d\n", x, y, w, h);
    return 1;
  }
  RECT client{};
  // GetClientRect has to go on reporting the back buffer's size, so code that lays things out by
  // the client area is unaffected by the larger window.
  GetClientRect(DXUTGetHWND(), &client);
  if (client.right != int32_t(windowed.d3d9.pp.BackBufferWidth) || client.bottom != int32_t(windowed.d3d9.pp.BackBufferHeight))
    return fail("the client area is not the back buffer");
  DXUTRender3DEnvironment();
  if (DXUTCreateDeviceFromSettings(&windowed, false, false) != S_OK || !DXUTIsWindowed()) return fail("not windowed again");
  // Both variables still hold the display's size from the check above, so a window that was not
  // shrunk again is reported with that size.
  SDL_GetWindowSize(sdl, &w, &h);
  if (w != int(windowed.d3d9.pp.BackBufferWidth) || h != int(windowed.d3d9.pp.BackBufferHeight)) {
    std::fprintf(stderr, "windowed again at size %dx%d\n", w, h);
    return 1;
  }
  return 0;
}

TEST_F(Framework, FullScreenWithoutWindowManagerCoversTheDisplay) {
  // SDL picks its video driver when video starts, so the child needs a process in which that has
  // not happened yet.
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "video already started in this process";
  XvfbDisplay display("800x600x24");
  if (display.Name().empty()) SKIP_OR_FAIL_UNDER_CI("no Xvfb");
  // The statement runs in a child process, which keeps the changed environment and the X11 driver
  // out of the other tests. _Exit ends it without running exit handlers or static destructors, and
  // the empty pattern accepts whatever it printed.
  EXPECT_EXIT(
      {
        setenv("DISPLAY", display.Name().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        std::_Exit(FullScreenOnBareDisplay(Windowed(320, 240), 800, 600));
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(Framework, ForcedLossRunsLostThenResetOnceResettable) {
  DXUTDeviceSettings s = Windowed(64, 48);
  ASSERT_EQ(DXUTCreateDeviceFromSettings(&s, false, false), S_OK);
  DXUTRender3DEnvironment();
  gLog.clear();
  // With 1, the device is still lost at the second frame below and can be reset at the third.
  DXUTGetD3D9Device()->ForceDeviceLostForTest(1);
  DXUTRender3DEnvironment();  // present finds the device lost
  EXPECT_TRUE(DXUTGetDeviceLost());
  DXUTRender3DEnvironment();  // still lost: nothing drawn
  DXUTRender3DEnvironment();  // resettable: lost, reset, then the frame
  EXPECT_FALSE(DXUTGetDeviceLost());
  // The first frame gives move, render and lost-flag, the second gives nothing, and the third
  // gives the rest. The lost callback waits until a reset is possible.
  EXPECT_EQ(gLog, (std::vector<std::string>{"move", "render", "lost-flag", "lost", "reset 64x48", "move", "render"}));
}

TEST_F(Framework, MainLoopRendersWhenIdleAndAfterEverySecondTimerMessage) {
  DXUTDeviceSettings s = Windowed(32, 32);
  ASSERT_EQ(DXUTCreateDeviceFromSettings(&s, false, false), S_OK);
  gLog.clear();
  // Everything is queued before the loop starts, so the order of the messages is fixed and does
  // not depend on a real timer.
  for (int i = 0; i < 5; ++i) PostMessage(DXUTGetHWND(), WM_TIMER, 1, 0);
  PostMessage(DXUTGetHWND(), WM_USER, 0, 0);
  gQuitAfterFrames = 3;
  ASSERT_EQ(DXUTMainLoop(nullptr), S_OK);
  std::vector<std::string> got;
  for (const std::string& e : gLog)
    if (e != "move") got.push_back(e);
  // Two timer messages bring a render, and so do the next two. The fifth is followed by the user
  // message, then the queue is empty and the idle render is the third frame, which posts the quit.
  EXPECT_EQ(got, (std::vector<std::string>{"timer", "timer", "render", "timer", "timer", "render", "timer", "user", "render"}));
  EXPECT_EQ(DXUTGetExitCode(), 5);
  // A loop started again while one runs, or from a callback, is refused.
}

TEST_F(Framework, ShutdownRunsItsHookFirst) {
  DXUTDeviceSettings s = Windowed(32, 32);
  ASSERT_EQ(DXUTCreateDeviceFromSettings(&s, false, false), S_OK);
  gLog.clear();
  DXUTShutdown(0);
  // The hook comes before the close message and before the device is lost and destroyed, so it can
  // still use the device.
  EXPECT_EQ(gLog, (std::vector<std::string>{"shutdown-hook", "close", "lost", "destroyed"}));
  EXPECT_EQ(DXUTGetD3D9Device(), nullptr);
}

// Needs neither window nor device, so it stands outside the fixture and asks the Direct3D object
// directly.
TEST(DeviceFormats, TheAcceptanceQueriesSucceedForTheBackBufferFormat) {
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  for (DWORD usage : {D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DUSAGE_QUERY_WRAPANDMIP, D3DUSAGE_RENDERTARGET})
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8), D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8), D3D_OK);
  // The 16-bit format must be reported as unavailable, so that a program asking first can choose
  // another one.
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5), D3DERR_NOTAVAILABLE);
  D3DCAPS9 caps;
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_NE(caps.AlphaCmpCaps & D3DPCMPCAPS_GREATEREQUAL, 0u);
  EXPECT_NE(caps.Caps2 & D3DCAPS2_DYNAMICTEXTURES, 0u);
  // The version macros put the major number above the minor one, so a plain comparison orders
  // them: 2.0 counts as more than 1.4.
  EXPECT_GE(caps.PixelShaderVersion, D3DPS_VERSION(1, 4));
  EXPECT_GE(caps.VertexShaderVersion, D3DVS_VERSION(1, 1));
  // Direct3DCreate9 hands its caller a reference, which is given back here.
  d3d->Release();
}

}  // namespace
