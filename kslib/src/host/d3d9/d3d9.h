#pragma once

// The 3D device interface the renderer is written against, on OpenGL through an SDL2 GL
// context. The device draws into a back buffer of its own (a framebuffer object of the
// back-buffer size, multisampled when asked); Present shows it in the window, scaled to the
// window in full screen. A frame that needs nothing of that buffer (no multisampling, a
// discarded back buffer whose frame is recorded, no depth buffer in use) is drawn straight into
// the window instead, and Present only swaps: in full screen it is drawn scaled into the
// picture Present would show (viewports, scissor and clears mapped there, the bars about it
// cleared black). OpenGL has no device loss: ForceDeviceLostForTest makes the device lost, and
// then resettable, so that loss and reset can be exercised.
//
// Result codes, formats, usages and capability bits keep their documented values.

#include "host/win32/shell.h"  // HRESULT, S_OK, E_FAIL
#include "host/win32/windowtypes.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifndef SUCCEEDED
#define SUCCEEDED(hr) (static_cast<int32_t>(hr) >= 0)
#endif
#ifndef FAILED
#define FAILED(hr) (static_cast<int32_t>(hr) < 0)
#endif

namespace host {

using D3DCOLOR = uint32_t;
typedef uint32_t ULONG;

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
  D3DFMT_D32 = 71,
  D3DFMT_D24S8 = 75,
  D3DFMT_D24X8 = 77,
  D3DFMT_D16 = 80,
  D3DFMT_INDEX16 = 101,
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

constexpr HRESULT S_FALSE = 1;

enum D3DPOOL : uint32_t { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 };

constexpr DWORD D3DLOCK_READONLY = 0x00000010;
constexpr DWORD D3DLOCK_DISCARD = 0x00002000;
constexpr DWORD D3DLOCK_NOOVERWRITE = 0x00001000;

constexpr DWORD D3DPTEXTURECAPS_POW2 = 0x00000002;
constexpr DWORD D3DPTEXTURECAPS_SQUAREONLY = 0x00000020;

enum D3DPRIMITIVETYPE : uint32_t {
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6,
};

enum D3DRENDERSTATETYPE : uint32_t {
  D3DRS_ZENABLE = 7,
  D3DRS_FILLMODE = 8,
  D3DRS_SHADEMODE = 9,
  D3DRS_ZWRITEENABLE = 14,
  D3DRS_ALPHATESTENABLE = 15,
  D3DRS_SRCBLEND = 19,
  D3DRS_DESTBLEND = 20,
  D3DRS_CULLMODE = 22,
  D3DRS_ZFUNC = 23,
  D3DRS_ALPHAREF = 24,
  D3DRS_ALPHAFUNC = 25,
  D3DRS_ALPHABLENDENABLE = 27,
  D3DRS_SPECULARENABLE = 29,
  D3DRS_TEXTUREFACTOR = 60,
  D3DRS_CLIPPING = 136,
  D3DRS_LIGHTING = 137,
  D3DRS_AMBIENT = 139,
  D3DRS_SCISSORTESTENABLE = 174,
  D3DRS_ANTIALIASEDLINEENABLE = 176,
  D3DRS_SEPARATEALPHABLENDENABLE = 206,
  D3DRS_SRCBLENDALPHA = 207,
  D3DRS_DESTBLENDALPHA = 208,
};

enum D3DFILLMODE : uint32_t { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum D3DSHADEMODE : uint32_t { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2 };
enum D3DCULL : uint32_t { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum D3DCMPFUNC : uint32_t {
  D3DCMP_NEVER = 1,
  D3DCMP_LESS = 2,
  D3DCMP_EQUAL = 3,
  D3DCMP_LESSEQUAL = 4,
  D3DCMP_GREATER = 5,
  D3DCMP_NOTEQUAL = 6,
  D3DCMP_GREATEREQUAL = 7,
  D3DCMP_ALWAYS = 8,
};
enum D3DBLEND : uint32_t {
  D3DBLEND_ZERO = 1,
  D3DBLEND_ONE = 2,
  D3DBLEND_SRCCOLOR = 3,
  D3DBLEND_INVSRCCOLOR = 4,
  D3DBLEND_SRCALPHA = 5,
  D3DBLEND_INVSRCALPHA = 6,
  D3DBLEND_DESTALPHA = 7,
  D3DBLEND_INVDESTALPHA = 8,
  D3DBLEND_DESTCOLOR = 9,
  D3DBLEND_INVDESTCOLOR = 10,
};

enum D3DTEXTURESTAGESTATETYPE : uint32_t {
  D3DTSS_COLOROP = 1,
  D3DTSS_COLORARG1 = 2,
  D3DTSS_COLORARG2 = 3,
  D3DTSS_ALPHAOP = 4,
  D3DTSS_ALPHAARG1 = 5,
  D3DTSS_ALPHAARG2 = 6,
};
enum D3DTEXTUREOP : uint32_t {
  D3DTOP_DISABLE = 1,
  D3DTOP_SELECTARG1 = 2,
  D3DTOP_SELECTARG2 = 3,
  D3DTOP_MODULATE = 4,
  D3DTOP_MODULATE2X = 5,
  D3DTOP_ADD = 7,
};
constexpr DWORD D3DTA_DIFFUSE = 0;
constexpr DWORD D3DTA_CURRENT = 1;
constexpr DWORD D3DTA_TEXTURE = 2;
constexpr DWORD D3DTA_TFACTOR = 3;

enum D3DSAMPLERSTATETYPE : uint32_t {
  D3DSAMP_ADDRESSU = 1,
  D3DSAMP_ADDRESSV = 2,
  D3DSAMP_MAGFILTER = 5,
  D3DSAMP_MINFILTER = 6,
  D3DSAMP_MIPFILTER = 7,
};
enum D3DTEXTUREADDRESS : uint32_t { D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3, D3DTADDRESS_BORDER = 4 };
enum D3DTEXTUREFILTERTYPE : uint32_t { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2 };

enum D3DTRANSFORMSTATETYPE : uint32_t { D3DTS_VIEW = 2, D3DTS_PROJECTION = 3, D3DTS_WORLD = 256 };

constexpr DWORD D3DFVF_XYZ = 0x002;
constexpr DWORD D3DFVF_XYZRHW = 0x004;
constexpr DWORD D3DFVF_NORMAL = 0x010;
constexpr DWORD D3DFVF_DIFFUSE = 0x040;
constexpr DWORD D3DFVF_TEX1 = 0x100;

enum D3DLIGHTTYPE : uint32_t { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };
enum D3DBACKBUFFER_TYPE : uint32_t { D3DBACKBUFFER_TYPE_MONO = 0 };
enum D3DQUERYTYPE : uint32_t { D3DQUERYTYPE_RESOURCEMANAGER = 5 };

struct D3DMATRIX {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};
struct D3DCOLORVALUE {
  float r = 0, g = 0, b = 0, a = 0;
};
struct D3DVECTOR {
  float x = 0, y = 0, z = 0;
};
struct D3DLIGHT9 {
  D3DLIGHTTYPE Type = D3DLIGHT_DIRECTIONAL;
  D3DCOLORVALUE Diffuse, Specular, Ambient;
  D3DVECTOR Position, Direction;
  float Range = 0, Falloff = 0, Attenuation0 = 0, Attenuation1 = 0, Attenuation2 = 0, Theta = 0, Phi = 0;
};
struct D3DMATERIAL9 {
  D3DCOLORVALUE Diffuse, Ambient, Specular, Emissive;
  float Power = 0;
};
struct D3DLOCKED_RECT {
  int32_t Pitch = 0;  // bytes
  void* pBits = nullptr;
};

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
  DWORD TextureCaps = 0;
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

  // Test aid: the maximum primitive count and texture capability bits reported from now on
  // (0 and 0 restore the defaults).
  static void SetCapsForTest(DWORD maxPrimitiveCount, DWORD textureCaps);
  // Test aid: devices made or reset while set behave as on a driver without vertical sync.
  static void SetNoVerticalSyncForTest(bool on);
};

IDirect3D9* Direct3DCreate9(UINT sdkVersion);
constexpr UINT D3D_SDK_VERSION = 32;

class IDirect3DVertexShader9;
class IDirect3DPixelShader9;
class IDirect3DQuery9;
class IDirect3DTexture9;
struct DeviceShared;
struct GlState;

// A surface: a level of a texture, the back buffer, a depth buffer or a plain surface in
// system memory. Reference counted; Release frees it with the last reference.
class IDirect3DSurface9 {
 public:
  enum Kind { kTextureLevel, kBackBuffer, kDepth, kPlain };
  ULONG AddRef() { return ++mRefs; }
  ULONG Release();
  HRESULT GetDesc(D3DSURFACE_DESC* desc) const;
  // Plain surfaces and lockable texture levels only.
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
  HRESULT UnlockRect();

  Kind GetKind() const { return mKind; }
  IDirect3DTexture9* GetTexture() const { return mTexture; }

 private:
  friend class IDirect3DDevice9;
  friend class IDirect3DTexture9;
  IDirect3DSurface9() = default;
  ~IDirect3DSurface9();
  ULONG mRefs = 1;
  Kind mKind = kPlain;
  D3DFORMAT mFormat = D3DFMT_A8R8G8B8;
  UINT mWidth = 0, mHeight = 0;
  IDirect3DTexture9* mTexture = nullptr;  // kTextureLevel: holds a reference
  std::vector<uint32_t> mPixels;          // kPlain
  uint32_t mRenderbuffer = 0;             // kDepth (0 for the back buffer's own depth)
  bool mOwnDepth = false;
  std::shared_ptr<DeviceShared> mShared;
};

// A texture of one level, A8R8G8B8 or X8R8G8B8 (32-bit words, alpha in the top byte). The
// pixels live in memory; the GL texture is made or updated on the render thread when the
// texture is first drawn after a change, so textures can be created and filled on any thread.
// Render targets keep their pixels in GL only: they cannot be locked (read them with
// GetRenderTargetData). A managed texture given a refill (pixels that can be made again, such
// as a picture decoded from its file) keeps no memory copy once GL holds its pixels: a lock
// makes the copy again through the refill, on any thread, and a read-only unlock lets it go.
class IDirect3DTexture9 {
 public:
  // Fills width x height words, rows packed, in the texture's format; false when it cannot.
  using Refill = std::function<bool(uint32_t* pixels, UINT width, UINT height)>;

  ULONG AddRef() { return ++mRefs; }
  ULONG Release();
  DWORD GetLevelCount() const { return mLevels; }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) const;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface);
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
  HRESULT UnlockRect(UINT level);
  void PreLoad() {}

  bool IsRenderTarget() const { return (mUsage & D3DUSAGE_RENDERTARGET) != 0; }
  // Gives the texture a refill (see the class comment); an empty one keeps the copy again. The
  // pixels the texture holds now must be those the refill makes. A write lock ends the refill:
  // the pixels no longer match it.
  void SetRefill(Refill refill);
  // Gives the texture a refill and lets its memory copy go before any pixels were put in it:
  // the refill first makes them when the texture is drawn or locked. When it cannot, the
  // texture holds transparent black from then on (logged once) and reports PixelsFailed.
  void DeferPixels(Refill refill);
  bool PixelsFailed() const { return mPixelsFailed.load(); }
  // Names the pixels the texture holds: it changes whenever they may have changed.
  uint64_t GetContentSerial() const { return mContentSerial.load(); }
  // Bytes of pixels held in memory now.
  size_t GetMemoryCopyBytesForTest() const { return mPixels.size() * sizeof(uint32_t); }

 private:
  friend class IDirect3DDevice9;
  friend class IDirect3DSurface9;
  friend struct DeviceShared;
  // Lets the memory copy go when GL holds the same pixels and a refill can make them again.
  void DropCopyIfRefillable();
  // Makes a dropped copy again through the refill (logs and answers false when it cannot).
  bool MakeCopyAgain();
  IDirect3DTexture9() = default;
  ~IDirect3DTexture9();
  void FreeGl();

  ULONG mRefs = 1;
  UINT mWidth = 0, mHeight = 0;
  DWORD mLevels = 1, mUsage = 0;
  D3DFORMAT mFormat = D3DFMT_A8R8G8B8;
  D3DPOOL mPool = D3DPOOL_MANAGED;
  std::vector<uint32_t> mPixels;  // empty for a render target and a dropped copy
  Refill mRefill;
  bool mPixelsDeferred = false;  // no pixels made yet: the refill makes the first ones
  bool mReadsOpaque = false;     // a copy of the back buffer: its alpha reads full (StretchRect)
  std::atomic<bool> mPixelsFailed{false};
  bool mLocked = false;
  bool mLockedReadOnly = false;
  bool mDirty = true;  // pixels newer than the GL texture
  // Names these pixels: a new value, unique in the process, whenever they may have changed
  // (made, unlocked for writing, drawn into as a render target). A frame that draws the same
  // serial draws the same pixels.
  std::atomic<uint64_t> mContentSerial{0};
  uint32_t mGlTexture = 0;
  uint32_t mFbo = 0;
  // Names what the GL texture holds: a new value, unique in the process, at every upload.
  uint64_t mGlSerial = 0;
  // What the GL texture's pixels cover, measured at each upload from the memory copy: the
  // smallest box holding every texel of non-zero alpha (left, top, right, bottom; right and
  // bottom exclusive) and whether every texel is opaque. Unknown for a render target.
  bool mCoverageKnown = false;
  bool mOpaque = false;
  UINT mCover[4] = {};
  std::shared_ptr<DeviceShared> mShared;
};

// ---------------------------------------------------------------------------------------------
// Programmable stages (d3d9_shaders.cpp).
//
// A shader is GLSL text (version 130) written against the device's prelude. A vertex shader
// reads the attributes aPos, aNormal, aColor and aTex0..aTex4, which the vertex declaration
// feeds by usage, the constant registers vc[0..31], and hands its clip-space position, in the
// device's convention (row 0 at the top, depth 0..1), to ksPosition. A pixel shader reads the
// constant registers pc[0..7] and the samplers s0..s7 (texture stages 0..7, declared 2D or
// cube as the stage holds) and writes oColor. A pair is compiled and linked on the render
// thread the first time it draws; the program is kept for the life of the device.

enum D3DDECLTYPE : uint8_t {
  D3DDECLTYPE_FLOAT1 = 0,
  D3DDECLTYPE_FLOAT2 = 1,
  D3DDECLTYPE_FLOAT3 = 2,
  D3DDECLTYPE_FLOAT4 = 3,
  D3DDECLTYPE_D3DCOLOR = 4,
  D3DDECLTYPE_UNUSED = 17,
};
enum D3DDECLMETHOD : uint8_t { D3DDECLMETHOD_DEFAULT = 0 };
enum D3DDECLUSAGE : uint8_t {
  D3DDECLUSAGE_POSITION = 0,
  D3DDECLUSAGE_NORMAL = 3,
  D3DDECLUSAGE_TEXCOORD = 5,
  D3DDECLUSAGE_COLOR = 10,
};
struct D3DVERTEXELEMENT9 {
  WORD Stream = 0;
  WORD Offset = 0;
  uint8_t Type = D3DDECLTYPE_UNUSED;
  uint8_t Method = D3DDECLMETHOD_DEFAULT;
  uint8_t Usage = D3DDECLUSAGE_POSITION;
  uint8_t UsageIndex = 0;
};
// The element that ends a declaration.
constexpr D3DVERTEXELEMENT9 D3DDECL_END() { return D3DVERTEXELEMENT9{0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}; }

enum D3DCUBEMAP_FACES : uint32_t {
  D3DCUBEMAP_FACE_POSITIVE_X = 0,
  D3DCUBEMAP_FACE_NEGATIVE_X = 1,
  D3DCUBEMAP_FACE_POSITIVE_Y = 2,
  D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
  D3DCUBEMAP_FACE_POSITIVE_Z = 4,
  D3DCUBEMAP_FACE_NEGATIVE_Z = 5,
};

class IDirect3DVertexShader9 {
 public:
  ULONG AddRef() { return ++mRefs; }
  ULONG Release();
  const std::string& GetSource() const { return mSource; }

 private:
  friend class IDirect3DDevice9;
  IDirect3DVertexShader9() = default;
  ~IDirect3DVertexShader9() = default;
  ULONG mRefs = 1;
  uint64_t mId = 0;
  std::string mSource;
};

class IDirect3DPixelShader9 {
 public:
  ULONG AddRef() { return ++mRefs; }
  ULONG Release();
  const std::string& GetSource() const { return mSource; }

 private:
  friend class IDirect3DDevice9;
  IDirect3DPixelShader9() = default;
  ~IDirect3DPixelShader9() = default;
  ULONG mRefs = 1;
  uint64_t mId = 0;
  std::string mSource;
};

class IDirect3DVertexDeclaration9 {
 public:
  ULONG AddRef() { return ++mRefs; }
  ULONG Release();

 private:
  friend class IDirect3DDevice9;
  IDirect3DVertexDeclaration9() = default;
  ~IDirect3DVertexDeclaration9() = default;
  ULONG mRefs = 1;
  std::vector<D3DVERTEXELEMENT9> mElements;  // without the end element
};

// A cube texture of one level, A8R8G8B8 or X8R8G8B8; like IDirect3DTexture9 its pixels live in
// memory and the GL texture is made or updated on the render thread when it is next drawn.
// Face rows run top down in the faces' own orientation (+x: right is -z, down is -y; and so
// on), which is also GL's.
class IDirect3DCubeTexture9 {
 public:
  ULONG AddRef() { return ++mRefs; }
  ULONG Release();
  DWORD GetLevelCount() const { return 1; }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) const;
  HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
  HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level);

 private:
  friend class IDirect3DDevice9;
  IDirect3DCubeTexture9() = default;
  ~IDirect3DCubeTexture9();
  ULONG mRefs = 1;
  UINT mEdge = 0;
  DWORD mUsage = 0;
  D3DFORMAT mFormat = D3DFMT_A8R8G8B8;
  std::vector<uint32_t> mFaces[6];
  int mLockedFace = -1;
  bool mLockedReadOnly = false;
  bool mDirty = true;
  uint32_t mGlTexture = 0;
  std::shared_ptr<DeviceShared> mShared;
};

struct ShaderGl;

// Everything a draw or a clear depends on besides its own arguments and the pixels of the
// textures it reads: what the device compares between frames to find a frame identical to the
// one on screen, and what it restores to draw a held-back command later. Device state that
// changes what reaches the target belongs here (a plain value or pointer; compared bytewise).
struct DeviceDrawState {
  DWORD mRenderStates[256] = {};
  DWORD mStageStates[8][32] = {};
  DWORD mSamplerStates[8][16] = {};
  D3DMATRIX mWorld, mView, mProjection;
  D3DMATERIAL9 mMaterial;
  RECT mScissor{0, 0, 0, 0};
  DWORD mFvf = 0;
  D3DVIEWPORT9 mViewport;
  IDirect3DTexture9* mTextures[8] = {};
  IDirect3DSurface9* mRenderTarget = nullptr;  // null: the back buffer
  IDirect3DSurface9* mDepth = nullptr;         // null: none
  uint64_t mLightSerial = 0;                   // the lights (kept apart, any number) changed
  // The programmable stages. Their draws are drawn as they come and never compared (see
  // Draw); their states are here so that they are compared and restored with the others.
  IDirect3DVertexShader9* mVertexShader = nullptr;
  IDirect3DPixelShader9* mPixelShader = nullptr;
  IDirect3DVertexDeclaration9* mDeclaration = nullptr;
  IDirect3DCubeTexture9* mCubeTextures[8] = {};
  float mVsConstants[32][4] = {};
  float mPsConstants[8][4] = {};
  bool mUseDeclaration = false;
};

// What a device did since it was made; tests and benchmarks read them (IDirect3DDevice9::Counters).
struct DeviceCounters {
  uint64_t drawCalls = 0;          // draw calls made, held back or drawn
  uint64_t executedDraws = 0;      // draws sent to GL
  uint64_t presentedFrames = 0;    // frames shown
  uint64_t skippedFrames = 0;      // frames left out as identical to the one shown
  uint64_t windowFrames = 0;       // frames shown that were drawn straight into the window
  uint64_t ownBackBuffersMade = 0; // the device's own back buffers made (GL storage of its size)
  // The back buffer's copies into the window made by the driver's own copy (glBlitFramebuffer)
  // rather than drawn by the device.
  uint64_t windowBlits = 0;
  // Draws that took a shortcut: quads trimmed, batches drawn unblended, draws of one colour over
  // the whole target made clears.
  uint64_t trimmedQuads = 0, unblendedDraws = 0, clearedFills = 0;
  uint64_t shaderPrograms = 0;     // programs linked for shader pairs
  // The GLSL programs built for texture-stage set-ups (those drawn with assembly programs are
  // not counted).
  uint64_t glslStagePrograms = 0;
};

// What tests and benchmarks switch on a device (IDirect3DDevice9::TestSwitches); the game leaves
// every one as it starts.
struct DeviceTestSwitches {
  // Off: no drawing shortcut that must not change the picture (a textured quad drawn only over
  // the part of its texture that is not fully transparent, no blending for a draw that is opaque
  // throughout), to compare the pictures with and without.
  bool drawShortcuts = true;
  // Off: every frame is drawn, none compared with the one shown (from the next frame on), so that
  // leaving a layer out of a frame does not leave the whole frame out.
  bool compareFrames = true;
  // Off: every frame is drawn in the device's own back buffer and copied to the window (from the
  // next frame on), to compare the two ways of drawing.
  bool windowDrawing = true;
  // On: every set-up is drawn with a GLSL program, none with assembly ones (for the set-ups built
  // after it), to compare the two.
  bool glslOnly = false;
  // On: every assembly fragment program sent is one the driver refuses (for the set-ups built
  // after it).
  bool brokenAssembly = false;
  // On: Present leaves out its copy of the back buffer to the window (what is shown is then
  // wrong), to measure what the copy costs.
  bool skipPresentCopy = false;
  // Draws of one texture (stage 0's; null: untextured) that the predicate names are not sent to
  // GL, to measure what they cost; an empty predicate sends every draw.
  std::function<bool(const IDirect3DTexture9*)> skipDraws;
  DWORD failRenderState = 0;    // SetRenderState of this state fails (0: none fails)
  bool failBackBuffer = false;  // GetBackBuffer fails (D3DERR_NOTAVAILABLE)
};

// Consecutive triangle lists that differ only in their stage-0 texture are drawn by GL as one
// draw: they are gathered in a batch and drawn when anything else comes (another kind of draw,
// a state change, a clear, a change of a gathered texture's pixels, the end of the scene).
// Textures of one size take the layers of an array texture, each vertex naming its layer.
//
// A frame whose draws, clears, states and texture contents are those of the frame on screen is
// neither drawn nor presented: while a frame repeats the one shown, its commands are recorded
// and held back; at the first difference the held commands are drawn and the rest of the frame
// draws as it comes. A frame that draws into a render texture, reads the back buffer, follows a
// reset or an expose of the window is always drawn or presented.
class IDirect3DDevice9 : private DeviceDrawState {
 public:
  friend class IDirect3DTexture9;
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

  // States. Values are cached; GL is brought up to date at the next draw or clear.
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value);
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) const;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix);
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) const;
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light);
  HRESULT LightEnable(DWORD index, bool enable);
  HRESULT SetMaterial(const D3DMATERIAL9* material);
  HRESULT SetScissorRect(const RECT* rect);
  HRESULT SetFVF(DWORD fvf);
  // Null shaders select the fixed-function pipeline (with SetFVF); see the programmable
  // stages below.
  HRESULT SetVertexShader(IDirect3DVertexShader9* shader);
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader);
  HRESULT SetTexture(DWORD stage, IDirect3DTexture9* texture);

  // Programmable stages (see above). Shaders are made from their GLSL text; a null source is
  // refused. Constants are four floats per register: vertex registers 0..31, pixel 0..7.
  HRESULT CreateVertexShader(const char* source, IDirect3DVertexShader9** shader);
  HRESULT CreatePixelShader(const char* source, IDirect3DPixelShader9** shader);
  HRESULT SetVertexShaderConstantF(UINT startRegister, const float* data, UINT registerCount);
  HRESULT SetPixelShaderConstantF(UINT startRegister, const float* data, UINT registerCount);
  // Elements up to D3DDECL_END(): stream 0 only, float1..float4 or D3DCOLOR, at most one
  // element per usage and index. A set declaration (with both shaders) draws through the
  // programmable stages until SetFVF is called.
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration);
  HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration);
  HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DCubeTexture9** texture, void* sharedHandle);
  // A stage holds one texture, 2D or cube: setting either replaces the other.
  HRESULT SetTexture(DWORD stage, IDirect3DCubeTexture9* texture);
  HRESULT SetTexture(DWORD stage, std::nullptr_t) { return SetTexture(stage, static_cast<IDirect3DTexture9*>(nullptr)); }
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) const;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) const;
  // Test aids: what a stage holds and the shaders set.
  IDirect3DTexture9* GetTextureForTest(DWORD stage) const { return stage < 8 ? mTextures[stage] : nullptr; }
  IDirect3DCubeTexture9* GetCubeTextureForTest(DWORD stage) const { return stage < 8 ? mCubeTextures[stage] : nullptr; }
  IDirect3DVertexShader9* GetVertexShaderForTest() const { return mVertexShader; }
  IDirect3DPixelShader9* GetPixelShaderForTest() const { return mPixelShader; }
  // Whether the back buffer's depth buffer has been made (the first depth-tested draw makes it).
  bool HasBackBufferDepthForTest() const { return mDepthRb != 0; }
  // Whether the device holds its own back buffer in GL (the framebuffer object's colour storage);
  // frames drawn straight into the window for a while give it back.
  bool HasOwnBackBufferForTest() const { return mColorRb != 0 || mColorTex != 0; }

  // Draws from user memory with the current FVF (XYZ|NORMAL|TEX1, XYZ|DIFFUSE|TEX1 or
  // XYZRHW|DIFFUSE|TEX1). Indices are 16-bit.
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride);
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT primitiveCount,
                                 const void* indices, D3DFORMAT indexFormat, const void* vertices, UINT stride);

  // Resources. Textures: A8R8G8B8 or X8R8G8B8, one level (AUTOGENMIPMAP gives a mip chain).
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, void* sharedHandle);
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, DWORD quality,
                                    bool discard, IDirect3DSurface9** surface, void* sharedHandle);
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** surface,
                                      void* sharedHandle);
  HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface);
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface);
  // Render target 0 only: the back buffer or a level of a render-target texture. The viewport
  // becomes the whole target.
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface);
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface);
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface);
  // Copies a render target (back buffer or render-target texture level) into a plain surface
  // of the same size.
  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destination);
  // Copies the back buffer into a level of a render-target texture of its size, whole rects
  // only, inside GL (no memory copy). The copy reads opaque (alpha full) until the texture is
  // next drawn into.
  HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* destination,
                      const RECT* destinationRect, D3DTEXTUREFILTERTYPE filter);
  // Resource statistics need a debugging runtime that this device does not have.
  HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query);

  // What the device did since it was made (see DeviceCounters), and the switches tests and
  // benchmarks turn (see DeviceTestSwitches).
  const DeviceCounters& Counters() const { return mCounters; }
  DeviceTestSwitches& TestSwitches() { return mSwitches; }
  // Bytes of texture pixels held in memory over all live textures of the device.
  size_t GetTextureMemoryCopyBytesForTest() const;
  // The live textures of the device and the bytes of their pixels, in GL and as memory copies
  // (the start-up log says what the first complete frame held).
  void GetTextureTotals(size_t* textures, size_t* bytes) const;
  // Visits every live texture of the device: its size, whether GL holds its pixels and the
  // bytes of its memory copy.
  void ForEachTextureForTest(
      const std::function<void(const IDirect3DTexture9* texture, UINT width, UINT height, bool inGl, size_t copyBytes)>&
          visit) const;
  // Test aid: off, the device draws as on a GL without fractional viewports (a frame whose
  // viewport the scaled window cannot express goes to the device's own back buffer). Every
  // device of the process; on again only where GL has them.
  static void SetFractionalViewportsForTest(bool on);
  // Whether the frame under way is drawn straight into the window.
  bool DrawsIntoWindowForTest() const { return mDirect; }

  // The window was exposed or resized: the next Present shows the frame even when it repeats
  // the one shown. Any thread.
  void RequestRepaint() { mRepaint = true; }

  const D3DPRESENT_PARAMETERS& PresentParameters() const { return mPp; }
  HWND Window() const { return mWindow; }
  bool InScene() const { return mInScene; }
  bool CursorShown() const { return mCursorShown; }
  // An image cursor was set (shown where the video driver has cursors).
  bool HasImageCursor() const { return mImageCursor; }

  // Test aids: make the device lost (TestCooperativeLevel then reports D3DERR_DEVICELOST
  // lostTests times, then D3DERR_DEVICENOTRESET until Reset); read the back buffer as ARGB
  // words, rows top down.
  void ForceDeviceLostForTest(int lostTests = 1);
  // Seconds between presentations when Present paces them itself (vertical sync asked for
  // and not honoured by the driver), else 0.
  double PresentPacingForTest() const { return mPacePeriod; }
  bool ReadBackBufferForTest(std::vector<uint32_t>* pixels, UINT* width, UINT* height);

 private:
  friend class IDirect3D9;
  IDirect3DDevice9() = default;
  bool MakeCurrent();
  bool BuildBackBuffer();
  void FreeBackBuffer();
  bool OnRenderThread() const { return std::this_thread::get_id() == mOwner; }
  // Binds the current render target and brings GL up to date with the cached states.
  // clearFlags: the flags of the clear being prepared; null for a draw. thin: the draw is of
  // lines or points (one pixel wide, whatever the window's scale).
  bool PrepareGl(const DWORD* clearFlags = nullptr, bool thin = false);
  bool BindTarget();
  // Whether the back buffer is the target with its own depth buffer not made yet.
  bool NeedsAutoDepth() const;
  bool MakeAutoDepth();
  HRESULT Draw(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* indices, UINT indexCount, const void* vertices,
               UINT numVertices, UINT stride);
  HRESULT DrawNow(D3DPRIMITIVETYPE type, const void* indices, UINT indexCount, const void* vertices, UINT numVertices,
                  UINT stride);
  HRESULT ClearNow(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);
  void PaceTo(double period);
  // Where the back buffer's pixels are (see mBackAt) and moving them: to the framebuffer object
  // or the window's back buffer, copied or drawn again from the shown frame's record; nothing is
  // moved when the command about to come covers the whole back buffer (covering).
  enum BackAt : uint8_t { kAtNothing, kAtFbo, kAtWindow, kAtRecord };
  bool EnsureFbo();
  void FreeFbo();
  bool AttachBackBufferColor(int samples);
  void DeleteBackBufferColor();
  void CopyBackBufferToWindow(int x0, int y0, int x1, int y1, bool linear);
  // Counts a frame begun without the framebuffer object in use; after enough of them gives its
  // storage back to GL (see DecideWindowDrawing).
  void CountFboIdleFrame();
  // Has the driver let go of storage the device deleted that its finished batches of drawing may
  // still hold (see mDriverMayHoldDeleted).
  void LetDriverDropDeleted();
  // Whether a clear (viewport, rectangles) reaches every pixel of the back buffer.
  bool ClearsWholeBackBuffer(DWORD count, const D3DRECT* rects) const;
  void MoveBackTo(BackAt to, bool covering);
  void ReplayShown();
  // Before render target t is drawn into: a back buffer kept only as a record reading t is
  // drawn into the framebuffer object first.
  void KeepBackBufferBefore(const IDirect3DTexture9* t);
  // Draws a record's commands before end into the bound target with the given shortcuts, then
  // comes back to the live states (counts left alone).
  void ReplayAside(const uint8_t* record, size_t end, bool shortcuts);
  // Draws the recorded commands before end with the states they were given (leaves those set).
  void ReplayRecord(const uint8_t* record, size_t end);
  void KeepShownTextures();
  // Keeps a reference to each texture a command of this frame's record reads, until the
  // record starts again.
  void KeepFrameTextures(IDirect3DTexture9* const (&textures)[8]);
  void ReleaseFrameTextures();
  void ReleaseShownTextures();
  // Whether drawing into the back buffer now needs the framebuffer object (a depth buffer, a
  // destination alpha the window lacks, or lines and points in a window that shows the back
  // buffer scaled: they stay one window pixel wide there, so a row of one-pixel spans would
  // leave window rows between them empty); LeaveWindow turns the rest of the frame over to it.
  bool NeedsFbo(const DWORD* clearFlags, bool thin = false) const;
  void LeaveWindow();
  void DecideWindowDrawing();
  // Reads the back buffer (w x h words, rows top down) wherever it is.
  bool ReadBackBuffer(uint32_t* pixels, int w, int h);
  // The back buffer brought into the framebuffer object (resolved when multisampled), to read
  // from; 0 when it cannot be made.
  uint32_t BackBufferReadFbo(int w, int h);
  // The framebuffer a render-target texture is drawn into or read through, made on first use.
  void EnsureTextureFbo(IDirect3DTexture9* t);
  // The frame record: Record appends a command (true: it is held back, as every command so far
  // repeats the frame on screen); RecordState appends the states when they changed; Diverge
  // draws the held commands before the end given and holds nothing back for the rest of the
  // frame; Incomparable also stops the record, so the next frame is drawn whatever it holds.
  bool Record(uint32_t kind, const void* head, size_t headBytes, const void* a, size_t aBytes, const void* b, size_t bBytes);
  void RecordState();
  void Diverge(size_t end = SIZE_MAX);
  void Incomparable();
  void ReleaseHeld();
  void StartFrameRecord();
  void TargetSize(UINT* w, UINT* h) const;
  bool UploadTexture(IDirect3DTexture9* t);
  // Measures what t's memory copy covers (IDirect3DTexture9::mCover) as it is uploaded.
  static void NoteCoverage(IDirect3DTexture9* t);
  // The batch of draws (see the class comment): Gather adds a draw to it (drawing the batch
  // first when the draw cannot join it); FlushBatch draws it with the states it was gathered
  // under; DropBatch forgets it.
  struct DrawBatch;
  bool CanGather(D3DPRIMITIVETYPE type, const void* indices) const;
  HRESULT Gather(const void* vertices, UINT numVertices, UINT stride);
  // For a triangle list reading t under the current states: draws its quads over only the part
  // of t that is not fully transparent where that leaves the picture as it was (changing the
  // vertices in place), and answers whether the draw is opaque throughout (it may then be drawn
  // without blending, to the same pixels). Indices are 16-bit, or null.
  bool TrimDraw(uint8_t* vertices, UINT numVertices, UINT stride, const uint16_t* indices, UINT indexCount,
                const IDirect3DTexture9* t);
  // What TrimDraw does with a draw reading t under the current states: leaves it as it is,
  // only reads whether it is opaque throughout (*withColor: the vertex colour's alpha counts),
  // or may move the corners of its quads.
  enum class TrimKind { kLeave, kOpaque, kQuads };
  TrimKind TrimKindFor(const IDirect3DTexture9* t, bool* withColor) const;
  // Whether a draw of four vertices puts one colour (*color) on every pixel of the viewport and
  // nothing else, under the current states.
  bool FillsTarget(D3DPRIMITIVETYPE type, const void* vertices, UINT numVertices, UINT stride, D3DCOLOR* color) const;
  // Whether a non-indexed draw (its first quad: four vertices of a fan or strip, or the first
  // six of a list) writes every pixel of the back buffer, whole, with a colour that does not
  // depend on what the pixel held: an opaque texture throughout, no blending that reads the
  // target (or source alpha 1 throughout), no alpha test that can refuse a pixel, no depth
  // test, the viewport the whole back buffer. Such a draw, like a full clear, needs nothing of
  // what the back buffer held before.
  bool CoversBackBuffer(D3DPRIMITIVETYPE type, const void* vertices, UINT numVertices, UINT stride) const;
  // Whether a rectangle, its corners (vertices of the current format) in order around it (fan)
  // or zigzag (strip), holds every pixel centre of the viewport and passes the culling.
  bool RectangleCovers(bool fan, const uint8_t* const (&corners)[4]) const;
  // Whether the next command on the back buffer may cover it: the back buffer's pixels are not
  // yet where the frame draws.
  bool BackBufferOpen() const { return !mRenderTarget && mBackAt != (mDirect ? kAtWindow : kAtFbo); }
  void FlushBatch();
  void DropBatch();
  // A batch of one draw reads its vertices from the frame record; they are copied into the
  // batch before the record is cleared or swapped, or another draw joins.
  void CopyBatchOutOfRecord();
  uint32_t PrepareLayers(DrawBatch& batch);
  HRESULT DrawGl(D3DPRIMITIVETYPE type, const void* indices, UINT indexCount, const void* vertices, UINT numVertices,
                 UINT stride, uint32_t layerArray, const uint8_t* layers);

  HWND mWindow = nullptr;
  void* mContext = nullptr;  // SDL_GLContext
  D3DPRESENT_PARAMETERS mPp;
  DWORD mBehavior = 0;
  bool mInScene = false;
  bool mLost = false;
  int mLostTests = 0;
  bool mCursorShown = true;
  // Presentation interval one without the driver's vertical sync: Present waits for the next
  // interval of the display's refresh rate itself.
  double mPacePeriod = 0.0;
  std::chrono::steady_clock::time_point mNextPresent;
  void* mCursor = nullptr;  // SDL_Cursor
  bool mImageCursor = false;
  bool mDialogBoxMode = false;
  uint32_t mFbo = 0;
  // The back buffer's colour: a texture, drawn into the window at Present when a frame was drawn
  // in the framebuffer object; a renderbuffer when multisampled (resolved, then copied).
  uint32_t mColorTex = 0;
  uint32_t mColorRb = 0;
  uint32_t mDepthRb = 0;
  // The values the back buffer's depth buffer starts with when it is made.
  float mAutoDepthZ = 1.0f;
  DWORD mAutoDepthStencil = 0;
  bool mAutoDepthFailed = false;
  // Whether depth writes or a clear of part of it left the made depth buffer (its depth, its
  // stencil) holding other values than mAutoDepthZ and mAutoDepthStencil throughout.
  bool mAutoDepthDrawn = false, mAutoStencilDrawn = false;
  bool mAutoDepthGivenBack = false;  // made, then given back to GL holding those values throughout
  uint32_t mResolveFbo = 0;
  uint32_t mResolveRb = 0;

  std::thread::id mOwner;
  std::shared_ptr<DeviceShared> mShared;
  std::unique_ptr<GlState> mGl;
  std::vector<D3DLIGHT9> mLights;
  std::vector<bool> mLightOn;
  IDirect3DSurface9* mAutoDepth = nullptr;  // the back buffer's own depth buffer
  bool mStateDirty = true;
  bool mTargetDirty = true;
  uint64_t mSerial = 1;
  DeviceCounters mCounters;
  DeviceTestSwitches mSwitches;
  bool mUnblended = false;  // the draw under way is opaque throughout: drawn without blending

  // Programmable stages (d3d9_shaders.cpp).
  HRESULT DrawProgrammable(D3DPRIMITIVETYPE type, const void* indices, UINT indexCount, const void* vertices,
                           UINT numVertices, UINT stride);
  bool UploadCubeTexture(IDirect3DCubeTexture9* t);
  // Forgets the programmable state bound to the device (a reset leaves the device as new).
  void ResetProgrammableState();
  // Frees the GL objects of the programmable stages (when asked; the context must be current
  // then) and their bookkeeping.
  void FreeShaderGl(bool deleteGlObjects);
  ShaderGl* mShaderGl = nullptr;

  // The frame record (see the class comment). mFrame: this frame's commands; mShown: those of
  // the frame on screen, valid when mShownValid. mHolding: every command so far repeats mShown
  // and none was drawn yet; mHeld: the textures the held commands read.
  std::vector<uint8_t> mFrame, mShown;
  bool mShownValid = false;
  bool mRecording = false;
  bool mHolding = false;
  size_t mLastStateAt = 0;     // where in mFrame the last states start
  size_t mLastTexturesAt = 0;  // where the last change of textures alone starts
  bool mSceneInFrame = false;
  std::vector<IDirect3DTexture9*> mHeld;
  std::atomic<bool> mRepaint{false};  // the window was exposed or resized: show the frame again
  int mShownWidth = 0, mShownHeight = 0;
  double mRefreshPeriod = 1.0 / 60.0;
  std::unique_ptr<DrawBatch> mBatch;

  // Drawing straight into the window. mDirect: the back buffer of the frame under way is the
  // window's (decided as the frame starts, given up for the rest of it when a command needs the
  // framebuffer object). mBackAt: where the back buffer's pixels are: the framebuffer object,
  // the window's back buffer, or nowhere but the shown frame's record, which draws them again
  // (its textures are kept alive in mShownTextures). mGlFlip: the bound target is the window,
  // whose rows GL counts bottom up.
  bool mDirect = false;
  bool mBackBufferReady = false;
  bool mWindowAlpha = false;         // the window's buffer keeps alpha
  bool mFrameNeedsFbo = false;       // a command of this frame needed the framebuffer object
  bool mLastFrameNeededFbo = false;  // so did one of the frame before: this one starts there
  bool mShownShortcuts = true;       // the drawing shortcuts the shown frame was drawn with
  bool mNextCovers = false;          // the command being prepared covers the whole back buffer
  bool mReplaying = false;
  bool mGlFlip = false;
  // The device deleted a buffer or textures of a megabyte or more since the last frame began:
  // the driver may hold them still (see LetDriverDropDeleted).
  bool mDriverMayHoldDeleted = false;
  BackAt mBackAt = kAtNothing;
  uint32_t mFboIdleFrames = 0;  // frames begun since the framebuffer object was last used
  std::vector<IDirect3DTexture9*> mShownTextures;
  std::vector<IDirect3DTexture9*> mFrameTextures;  // read by mFrame's commands (each once)
  // Where the command being drawn now is in the frame record (SIZE_MAX: between commands, all
  // of the record drawn).
  size_t mExecAt = SIZE_MAX;
};

// Every member of the device outside DeviceDrawState is bookkeeping that does not change what a
// draw puts on the target. A new member makes this fail until it is sorted: drawing state goes
// into DeviceDrawState (compared between frames), anything else is counted here.
static_assert(sizeof(IDirect3DDevice9) - sizeof(DeviceDrawState) == 648,
              "a new device member: put drawing state into DeviceDrawState, or count bookkeeping here");

}  // namespace host
