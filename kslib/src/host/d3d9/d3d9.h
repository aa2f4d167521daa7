#pragma once

// The 3D device interface the renderer is written against, on OpenGL through an SDL2 GL
// context. The device draws into a back buffer of its own (a framebuffer object of the
// back-buffer size, multisampled when asked); Present shows it in the window, scaled to the
// window in full screen. OpenGL has no device loss: ForceDeviceLostForTest makes the device
// lost, and then resettable, so that loss and reset can be exercised.
//
// Result codes, formats, usages and capability bits keep their documented values.

#include "host/win32/shell.h"  // HRESULT, S_OK, E_FAIL
#include "host/win32/windowtypes.h"

#include <cstdint>
#include <vector>

#ifndef SUCCEEDED
#define SUCCEEDED(hr) (static_cast<int32_t>(hr) >= 0)
#endif
#ifndef FAILED
#define FAILED(hr) (static_cast<int32_t>(hr) < 0)
#endif

namespace host {

using D3DCOLOR = uint32_t;

constexpr HRESULT D3D_OK = 0;
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);
constexpr HRESULT D3DERR_DRIVERINTERNALERROR = static_cast<HRESULT>(0x88760827u);
constexpr HRESULT D3DERR_NOTFOUND = static_cast<HRESULT>(0x88760866u);
constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);
constexpr HRESULT D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869u);
constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);

enum D3DFORMAT : uint32_t {
  D3DFMT_UNKNOWN = 0,
  D3DFMT_R8G8B8 = 20,
  D3DFMT_A8R8G8B8 = 21,
  D3DFMT_X8R8G8B8 = 22,
  D3DFMT_R5G6B5 = 23,
  D3DFMT_X1R5G5B5 = 24,
  D3DFMT_A1R5G5B5 = 25,
  D3DFMT_A4R4G4B4 = 26,
  D3DFMT_A8 = 28,
  D3DFMT_D24S8 = 75,
  D3DFMT_D24X8 = 77,
  D3DFMT_D16 = 80,
};

enum D3DDEVTYPE : uint32_t { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3, D3DDEVTYPE_NULLREF = 4 };

enum D3DRESOURCETYPE : uint32_t {
  D3DRTYPE_SURFACE = 1,
  D3DRTYPE_VOLUME = 2,
  D3DRTYPE_TEXTURE = 3,
  D3DRTYPE_VOLUMETEXTURE = 4,
  D3DRTYPE_CUBETEXTURE = 5,
};

enum D3DMULTISAMPLE_TYPE : uint32_t {
  D3DMULTISAMPLE_NONE = 0,
  D3DMULTISAMPLE_NONMASKABLE = 1,
  D3DMULTISAMPLE_2_SAMPLES = 2,
  D3DMULTISAMPLE_4_SAMPLES = 4,
  D3DMULTISAMPLE_6_SAMPLES = 6,
  D3DMULTISAMPLE_8_SAMPLES = 8,
};

enum D3DSWAPEFFECT : uint32_t { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 };

constexpr DWORD D3DUSAGE_RENDERTARGET = 0x00000001;
constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x00000002;
constexpr DWORD D3DUSAGE_DYNAMIC = 0x00000200;
constexpr DWORD D3DUSAGE_AUTOGENMIPMAP = 0x00000400;
constexpr DWORD D3DUSAGE_QUERY_FILTER = 0x00020000;
constexpr DWORD D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING = 0x00080000;
constexpr DWORD D3DUSAGE_QUERY_WRAPANDMIP = 0x00200000;

constexpr DWORD D3DCLEAR_TARGET = 0x00000001;
constexpr DWORD D3DCLEAR_ZBUFFER = 0x00000002;
constexpr DWORD D3DCLEAR_STENCIL = 0x00000004;

constexpr DWORD D3DPCMPCAPS_NEVER = 0x00000001;
constexpr DWORD D3DPCMPCAPS_LESS = 0x00000002;
constexpr DWORD D3DPCMPCAPS_EQUAL = 0x00000004;
constexpr DWORD D3DPCMPCAPS_LESSEQUAL = 0x00000008;
constexpr DWORD D3DPCMPCAPS_GREATER = 0x00000010;
constexpr DWORD D3DPCMPCAPS_NOTEQUAL = 0x00000020;
constexpr DWORD D3DPCMPCAPS_GREATEREQUAL = 0x00000040;
constexpr DWORD D3DPCMPCAPS_ALWAYS = 0x00000080;

constexpr DWORD D3DCAPS2_CANAUTOGENMIPMAP = 0x40000000;
constexpr DWORD D3DCAPS2_DYNAMICTEXTURES = 0x20000000;

constexpr DWORD D3DCREATE_MULTITHREADED = 0x00000004;
constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x00000020;
constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x00000040;

constexpr DWORD D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x00000001;

constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0x00000000;
constexpr UINT D3DPRESENT_INTERVAL_ONE = 0x00000001;
constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000;

constexpr UINT D3DADAPTER_DEFAULT = 0;

constexpr DWORD D3DPS_VERSION(int major, int minor) { return 0xFFFF0000u | (static_cast<DWORD>(major) << 8) | static_cast<DWORD>(minor); }
constexpr DWORD D3DVS_VERSION(int major, int minor) { return 0xFFFE0000u | (static_cast<DWORD>(major) << 8) | static_cast<DWORD>(minor); }

constexpr D3DCOLOR D3DCOLOR_ARGB(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return ((a & 0xFF) << 24) | ((r & 0xFF) << 16) | ((g & 0xFF) << 8) | (b & 0xFF);
}

struct D3DVIEWPORT9 {
  DWORD X = 0;
  DWORD Y = 0;
  DWORD Width = 0;
  DWORD Height = 0;
  float MinZ = 0.0f;
  float MaxZ = 1.0f;
};

struct D3DRECT {
  int32_t x1 = 0;
  int32_t y1 = 0;
  int32_t x2 = 0;
  int32_t y2 = 0;
};

struct D3DDISPLAYMODE {
  UINT Width = 0;
  UINT Height = 0;
  UINT RefreshRate = 0;
  D3DFORMAT Format = D3DFMT_UNKNOWN;
};

struct D3DSURFACE_DESC {
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  D3DRESOURCETYPE Type = D3DRTYPE_SURFACE;
  DWORD Usage = 0;
  UINT Width = 0;
  UINT Height = 0;
  D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
};

struct D3DPRESENT_PARAMETERS {
  UINT BackBufferWidth = 0;
  UINT BackBufferHeight = 0;
  D3DFORMAT BackBufferFormat = D3DFMT_UNKNOWN;
  UINT BackBufferCount = 0;
  D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
  DWORD MultiSampleQuality = 0;
  D3DSWAPEFFECT SwapEffect = D3DSWAPEFFECT_DISCARD;
  HWND hDeviceWindow = nullptr;
  bool Windowed = true;
  bool EnableAutoDepthStencil = false;
  D3DFORMAT AutoDepthStencilFormat = D3DFMT_UNKNOWN;
  DWORD Flags = 0;
  UINT FullScreen_RefreshRateInHz = 0;
  UINT PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
};

// The capabilities the callers read; the renderer adds the ones it needs.
struct D3DCAPS9 {
  D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
  UINT AdapterOrdinal = 0;
  DWORD Caps2 = 0;
  DWORD AlphaCmpCaps = 0;
  DWORD ZCmpCaps = 0;
  DWORD MaxTextureWidth = 0;
  DWORD MaxTextureHeight = 0;
  DWORD MaxPrimitiveCount = 0;
  DWORD MaxVertexIndex = 0;
  DWORD MaxSimultaneousTextures = 0;
  DWORD MaxActiveLights = 0;
  DWORD VertexShaderVersion = 0;
  DWORD PixelShaderVersion = 0;
};

class IDirect3DDevice9;

// The adapter and format queries, and device creation. One adapter: the desktop display.
class IDirect3D9 {
 public:
  UINT GetAdapterCount() const { return 1; }
  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) const;
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) const;
  // Textures and render targets in A8R8G8B8 and X8R8G8B8 (what GL serves well), depth in
  // D24S8, on an X8R8G8B8 adapter format.
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage, D3DRESOURCETYPE rtype,
                            D3DFORMAT checkFormat) const;
  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT surfaceFormat, bool windowed,
                                     D3DMULTISAMPLE_TYPE ms, DWORD* qualityLevels) const;
  // Creates the device for the window (its GL context and back buffer). The window must have
  // been made by the window layer. The caller owns the device.
  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags, D3DPRESENT_PARAMETERS* pp,
                       IDirect3DDevice9** device);
  void Release() { delete this; }

  // Largest multisample count the back buffer can use (sampled once a context exists).
  static int MaxSamples();
};

IDirect3D9* Direct3DCreate9(UINT sdkVersion);
constexpr UINT D3D_SDK_VERSION = 32;

class IDirect3DDevice9 {
 public:
  ~IDirect3DDevice9();
  IDirect3DDevice9(const IDirect3DDevice9&) = delete;
  IDirect3DDevice9& operator=(const IDirect3DDevice9&) = delete;

  HRESULT TestCooperativeLevel();
  // Rebuilds the back buffer for new present parameters (size, multisampling, interval).
  HRESULT Reset(D3DPRESENT_PARAMETERS* pp);
  HRESULT GetDeviceCaps(D3DCAPS9* caps) const;
  HRESULT GetViewport(D3DVIEWPORT9* vp) const;
  HRESULT SetViewport(const D3DVIEWPORT9* vp);
  // Rectangles (or the viewport when none) are cleared in back-buffer pixels, top-left origin.
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);
  HRESULT BeginScene();
  HRESULT EndScene();
  HRESULT Present(const RECT* src, const RECT* dst, HWND overrideWindow, const void* dirtyRegion);

  // The hardware cursor: SDL's cursor for the device window.
  bool ShowCursor(bool show);
  // A cursor from 32-bit ARGB pixels (width x height, rows top down).
  HRESULT SetCursorFromPixels(const uint32_t* argb, int width, int height, int hotX, int hotY);
  void SetSystemArrowCursor();
  HRESULT SetDialogBoxMode(bool enable);

  void Release() { delete this; }

  const D3DPRESENT_PARAMETERS& PresentParameters() const { return pp_; }
  HWND Window() const { return window_; }
  bool InScene() const { return inScene_; }
  bool CursorShown() const { return cursorShown_; }
  // An image cursor was set (shown where the video driver has cursors).
  bool HasImageCursor() const { return imageCursor_; }

  // Test aids: make the device lost (TestCooperativeLevel then reports D3DERR_DEVICELOST
  // lostTests times, then D3DERR_DEVICENOTRESET until Reset); read the back buffer as ARGB
  // words, rows top down.
  void ForceDeviceLostForTest(int lostTests = 1);
  bool ReadBackBufferForTest(std::vector<uint32_t>* pixels, UINT* width, UINT* height);

 private:
  friend class IDirect3D9;
  IDirect3DDevice9() = default;
  bool MakeCurrent();
  bool BuildBackBuffer();
  void FreeBackBuffer();

  HWND window_ = nullptr;
  void* context_ = nullptr;  // SDL_GLContext
  D3DPRESENT_PARAMETERS pp_;
  DWORD behavior_ = 0;
  D3DVIEWPORT9 viewport_;
  bool inScene_ = false;
  bool lost_ = false;
  int lostTests_ = 0;
  bool cursorShown_ = true;
  void* cursor_ = nullptr;  // SDL_Cursor
  bool imageCursor_ = false;
  bool dialogBoxMode_ = false;
  uint32_t fbo_ = 0;
  uint32_t colorRb_ = 0;
  uint32_t depthRb_ = 0;
  uint32_t resolveFbo_ = 0;
  uint32_t resolveRb_ = 0;
};

}  // namespace host
