/*
 * Carries out the renderer's requests on a Direct3D 9 device. Most setters only record a wish in
 * mRequested; ApplyState, run before a draw, compares it with mApplied and sends the differences,
 * and a process-wide cache of raw state values below that drops calls that would change nothing.
 * Draws belong between BeginDraw and EndDraw, or between BeginRenderTarget and EndRenderTarget,
 * which swap the surfaces and the screen size. HandleDeviceEvent keeps track of whether the device
 * is usable, pauses the loader during a loss and forgets both layers of state at a reset. Without
 * a device, the same calls follow the events and draw nothing.
 */
#include "platform/rendererimpl.h"

#include <algorithm>
#include <cstring>

#include "core/base/debuglog.h"
#include "core/asset/loader.h"
#include "core/base/appservices.h"
#include "core/render/renderer.h"
#include "core/file/settings.h"
#include "core/render/texture.h"
#include "core/render/vertexarray.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "platform/dxtexturedata.h"
#include "platform/platformdata.h"

#include <SDL2/SDL.h>

namespace QM50 {

using namespace host;

namespace {

// Lets the static ForgetDeviceState reach the applied state of the latest instance.
TRendererImpl* gImpl = nullptr;

// Process-wide caches of what the device holds: render states by number, texture-stage and
// sampler states by stage x 64 + number.
uint32_t gRenderStates[256];
// 256 entries cover stages 0 to 3: stage 1, type 4 is entry 68, and stage 3, type 63 is the last
// one, 255.
uint32_t gStageStates[256];
uint32_t gSamplerStates[256];
// Must stay four bytes of 0xCD, because ResetDeviceCaches fills the arrays bytewise with that
// value. An entry holding it differs from the values normally asked for, so the next request goes
// to the device.
constexpr uint32_t kUnknown = 0xCDCDCDCDu;

// Calls a member function, so it works only inside TRendererImpl's non-static members. It yields
// true on success.
#define DX_CALL(expr) DeviceCall((expr), __LINE__)

void LogDx(HRESULT hr, int line) {
  DebugLog(str::Format("DX Error: %s (0x%x), File %s, Line %d", DxErrorText(int32_t(hr)), uint32_t(hr), "rendererimpl", line));
}

D3DMATRIX ToD3D(const TMat4& m) {
  D3DMATRIX d;
  m.ToRows(d.m);
  return d;
}

TMat4 FromD3D(const D3DMATRIX& d) { return TMat4::FromRows(d.m); }

D3DCOLORVALUE ToColorValue(const TVec4& v) { return D3DCOLORVALUE{v.x, v.y, v.z, v.w}; }

// Packs to ARGB, with w as alpha. Values are clamped and then truncated: (1, 0.5, 0) with w 1
// gives 0xFFFF7F00, since 127.5 becomes 127.
uint32_t PackColor(const TVec4& c) {
  auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
  return (byte(c.w) << 24) | (byte(c.x) << 16) | (byte(c.y) << 8) | byte(c.z);
}

DWORD MapAddressMode(int32_t m) {
  if (m == 1) return D3DTADDRESS_WRAP;
  if (m == 2) return D3DTADDRESS_MIRROR;
  // Other numbers, negative ones included, fall back to clamping.
  return D3DTADDRESS_CLAMP;
}

bool SameVec(const TVec4& a, const TVec4& b) { return !(a != b); }

// The platform's render back end: the device back end and the Direct3D texture storage.
class TPlatformRenderBackEnd final : public TRenderBackEnd {
 public:
  std::unique_ptr<TRenderDevice> MakeDevice() override { return std::make_unique<TRendererImpl>(); }
  std::unique_ptr<TTextureData> MakeTextureData() override { return std::make_unique<TDxTextureData>(); }
  IDirect3DTexture9* GetDeviceTexture(TTextureData* data) override {
    // The cast is unchecked. It holds for data made by MakeTextureData above; data of another type
    // must not be passed in.
    return static_cast<TDxTextureData*>(data)->GetTexture();
  }
};

// Registered while the program's statics are made (the platform library is linked whole), and
// never destroyed: the renderer may be made by exit-time code.
[[maybe_unused]] const bool gRenderBackEndRegistered = (TRenderBackEnd::Register(new TPlatformRenderBackEnd), true);

}  // namespace

// Both layers must go together. With just mApplied reset, the setters would find the old values in
// the raw caches and skip the device; with just the caches reset, ApplyState would see no
// difference to send.
void TRendererImpl::ForgetDeviceState() {
  ResetDeviceCaches();
  if (gImpl) gImpl->mApplied.Reset();
}

// The cast relies on the renderer having got its device from the back end registered above.
TRendererImpl* TRendererImpl::Instance() { return static_cast<TRendererImpl*>(TRenderer::Instance()->GetImpl()); }

TRendererImpl::TRendererImpl() {
  ResetDeviceCaches();
  gImpl = this;
}

TRendererImpl::~TRendererImpl() {
  ReleaseNormalizationCubeMap();
  ReleaseToonShaders();
  SetResourceQuery(false);
  // A loader suspended by a device loss would otherwise stay suspended, since this object is the
  // one that remembers having paused it.
  if (mLoaderPaused) ResumeLoader();
  if (mSavedBackBuffer) mSavedBackBuffer->Release();
  if (mSavedDepth) mSavedDepth->Release();
  if (mTargetDepth) mTargetDepth->Release();
  mSavedBackBuffer = mSavedDepth = mTargetDepth = nullptr;
  // A newer instance may have registered itself already, and its pointer must survive.
  if (gImpl == this) gImpl = nullptr;
}

void TRendererImpl::ResetDeviceCaches() {
  std::memset(gRenderStates, 0xCD, sizeof(gRenderStates));
  std::memset(gStageStates, 0xCD, sizeof(gStageStates));
  std::memset(gSamplerStates, 0xCD, sizeof(gSamplerStates));
}

// Most device calls pass through here. Running out of video memory first goes to the hook or,
// without a hook, to the application, and is then logged like other errors. The result tells the
// caller whether the state may be recorded as applied.
bool TRendererImpl::DeviceCall(HRESULT hr, int line) {
  if (SUCCEEDED(hr)) return true;
  if (hr == D3DERR_OUTOFVIDEOMEMORY) {
    if (mHooks.outOfVideoMemory)
      mHooks.outOfVideoMemory();
    else if (TAppServices* app = TAppServices::Get())
      app->OnOutOfVideoMemory();
  }
  LogDx(hr, line);
  return false;
}

// True means that the device holds the value, whether it was sent now or earlier. The cache is
// filled before the call and marked unknown if the call fails, so the same request is tried again
// next time.
bool TRendererImpl::SetRenderState(uint32_t state, uint32_t value) {
  IDirect3DDevice9* dev = GetDevice();
  if (!dev || state >= 256) return false;
  if (gRenderStates[state] == value) return true;
  gRenderStates[state] = value;
  if (DX_CALL(dev->SetRenderState(D3DRENDERSTATETYPE(state), value))) return true;
  gRenderStates[state] = kUnknown;
  return false;
}

// The type must stay below 64, or it would land in the entries of the next stage. Caching and
// retry work as in SetRenderState.
bool TRendererImpl::SetTextureStageState(uint32_t stage, uint32_t type, uint32_t value) {
  IDirect3DDevice9* dev = GetDevice();
  const uint32_t i = stage * 64 + type;
  if (!dev || i >= 256) return false;
  if (gStageStates[i] == value) return true;
  gStageStates[i] = value;
  if (DX_CALL(dev->SetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(type), value))) return true;
  gStageStates[i] = kUnknown;
  return false;
}

bool TRendererImpl::SetSamplerState(uint32_t stage, uint32_t type, uint32_t value) {
  IDirect3DDevice9* dev = GetDevice();
  const uint32_t i = stage * 64 + type;
  if (!dev || i >= 256) return false;
  if (gSamplerStates[i] == value) return true;
  gSamplerStates[i] = value;
  if (DX_CALL(dev->SetSamplerState(stage, D3DSAMPLERSTATETYPE(type), value))) return true;
  gSamplerStates[i] = kUnknown;
  return false;
}

void TRendererImpl::SetTextureAddressMode(int32_t u, int32_t v, int32_t stage) {
  if (stage < 0 || stage >= 8) return;
  mRequested.addressModes[stage][0] = u;
  mRequested.addressModes[stage][1] = v;
}

void TRendererImpl::SetLight(int32_t index, const TLight& light) {
  if (index < 0 || index > 1023) return;
  // Setting light 3 in an empty list also creates lights 0 to 2 with default values.
  if (mRequested.lights.size() <= size_t(index)) mRequested.lights.resize(size_t(index) + 1);
  mRequested.lights[size_t(index)] = light;
}

// The entries stay in the list with enabled cleared, so that ApplyState notices the change and
// turns the lights off on the device. A negative start counts as 0.
void TRendererImpl::DisableLightsFrom(int32_t first) {
  for (size_t i = size_t(std::max(first, 0)); i < mRequested.lights.size(); ++i) mRequested.lights[i].enabled = false;
}

// False in a headless run even while frames are accepted; HandleDeviceEvent accounts for that case
// separately.
bool TRendererImpl::IsDeviceReady() const {
  if (!GetDevice()) return false;
  return !mDeviceLost;
}

int32_t TRendererImpl::GetMaxPrimitiveCount() const {
  IDirect3DDevice9* dev = GetDevice();
  D3DCAPS9 caps;
  if (!dev || FAILED(dev->GetDeviceCaps(&caps))) return 0;
  // The capability is unsigned and may exceed the signed range, so it is capped before the
  // conversion.
  return int32_t(std::min<DWORD>(caps.MaxPrimitiveCount, 0x7FFFFFFF));
}

bool TRendererImpl::IsSquareOnly() const {
  IDirect3DDevice9* dev = GetDevice();
  D3DCAPS9 caps;
  return dev && SUCCEEDED(dev->GetDeviceCaps(&caps)) && (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY);
}

bool TRendererImpl::IsPow2Only() const {
  IDirect3DDevice9* dev = GetDevice();
  D3DCAPS9 caps;
  return dev && SUCCEEDED(dev->GetDeviceCaps(&caps)) && (caps.TextureCaps & D3DPTEXTURECAPS_POW2);
}

int32_t TRendererImpl::GetVertexSize(int32_t format) { return TVertexArray::GetVertexSize(format); }

// ---------------------------------------------------------------------------------------------
// Frames and blocks.

bool TRendererImpl::BeginDraw() {
  IDirect3DDevice9* dev = GetDevice();
  // A headless run has no scene to open; the last device event decides whether the frame may go
  // ahead.
  if (!dev) return mHeadlessReady;
  if (mDeviceLost) return false;
  const HRESULT hr = dev->BeginScene();
  // A loss is handled before the general error path and remembered, so later frames are refused at
  // once until a reset begins or a device is created.
  if (hr == D3DERR_DEVICELOST) {
    DebugLog("TRenderer::BeginDraw: D3DERR_DEVICELOST on BeginScene");
    mDeviceLost = true;
    return false;
  }
  if (!DX_CALL(hr)) return false;
  mInScene = true;
  return true;
}

void TRendererImpl::EndDraw(int32_t) {
  IDirect3DDevice9* dev = GetDevice();
  if (dev && mInScene) {
    mInScene = false;
    DX_CALL(dev->EndScene());
  }
  // The scene must be closed before the back buffer is read. This also runs when no scene was
  // open.
  CaptureFrame();
}

void TRendererImpl::CaptureFrame() {
  TRenderer* renderer = TRenderer::Instance();
  std::shared_ptr<TTexture> capture = renderer->GetCaptureTexture();
  // Without a device the request stays armed and waits for a later frame.
  if (!capture || !GetDevice()) return;
  // One shot: disarmed whatever happens below.
  renderer->SetCaptureTexture({});
  CaptureBackBuffer(capture, false);
}

// Copies the back buffer by one of two routes: inside the device for a render-target texture, or
// through a system-memory surface for a texture that is locked and written. With exact set, it
// refuses instead of scaling or cropping.
bool TRendererImpl::CaptureBackBuffer(const std::shared_ptr<TTexture>& capture, bool exact) {
  IDirect3DDevice9* dev = GetDevice();
  if (!capture || !dev) return false;
  if (!capture->GetD3DTexture()) {
    DebugLog("Error getting the DX surface for a capture texture!");
    return false;
  }
  if (exact) {
    // The back buffer must hold the screen pixel for pixel.
    float scale = 1.0f;
    const TPoint offset = Letterbox();
    // Bars or a scale other than 1 would mean that back buffer pixels and screen pixels do not
    // match one to one.
    if (offset.x != 0 || offset.y != 0 || (ViewportScale(&scale) && scale != 1.0f)) return false;
  }
  IDirect3DSurface9* back = nullptr;
  if (!DX_CALL(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) {
    DebugLog("Failed to get a back buffer surface from DirectX");
    return false;  // nothing to copy without the back buffer
  }
  D3DSURFACE_DESC desc;
  back->GetDesc(&desc);
  if (exact && (desc.Width != UINT(capture->GetWidth()) || desc.Height != UINT(capture->GetHeight()))) {
    back->Release();
    return false;
  }
  if (capture->IsRenderTarget()) {
    // Copied inside the device: the texture holds the screen in GL only, opaque.
    IDirect3DSurface9* level = nullptr;
    bool ok = DX_CALL(capture->GetD3DTexture()->GetSurfaceLevel(0, &level));
    if (ok) ok = DX_CALL(dev->StretchRect(back, nullptr, level, nullptr, D3DTEXF_NONE));
    if (level) level->Release();
    back->Release();
    return ok;
  }
  IDirect3DSurface9* copy = nullptr;
  // GetRenderTargetData copies only into a system-memory surface of the same size, so the copy
  // takes its size from the back buffer, not from the texture.
  bool ok = DX_CALL(dev->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr));
  if (ok) ok = DX_CALL(dev->GetRenderTargetData(back, copy));
  back->Release();
  D3DLOCKED_RECT lr;
  if (ok) ok = DX_CALL(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY));
  if (ok) {
    uint32_t* dst = nullptr;
    int32_t pitch = 0;
    ok = capture->Lock(&dst, &pitch, 0);
    if (ok) {
      // If the sizes differ, the common top left part is copied and the rest of the texture keeps
      // its pixels.
      const int32_t w = std::min<int32_t>(int32_t(capture->GetWidth()), int32_t(desc.Width));
      const int32_t h = std::min<int32_t>(int32_t(capture->GetHeight()), int32_t(desc.Height));
      const auto* src = static_cast<const uint8_t*>(lr.pBits);
      for (int32_t y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(src + size_t(y) * size_t(lr.Pitch));
        // The two pitches use different units: the surface's counts bytes, the texture's counts
        // pixels. Alpha is forced to 255, as the back buffer's fourth byte carries no meaning.
        for (int32_t x = 0; x < w; ++x) dst[size_t(y) * size_t(pitch) + size_t(x)] = row[x] | 0xFF000000u;
      }
      capture->Unlock();
    }
    // Reached whenever the copy was locked, even if locking the texture failed.
    copy->UnlockRect();
  }
  if (copy) copy->Release();
  return ok;
}

bool TRendererImpl::Begin2d() {
  SetRenderState(D3DRS_SPECULARENABLE, 0);
  SetRenderState(D3DRS_CLIPPING, 0);
  return true;
}

bool TRendererImpl::Begin3d() {
  SetRenderState(D3DRS_SPECULARENABLE, 1);
  SetRenderState(D3DRS_CLIPPING, 1);
  return true;
}

void TRendererImpl::SetTransform(D3DTRANSFORMSTATETYPE which, const TMat4& m) {
  IDirect3DDevice9* dev = GetDevice();
  if (!dev) return;
  const D3DMATRIX d = ToD3D(m);
  DX_CALL(dev->SetTransform(which, &d));
}

void TRendererImpl::GetTransform(D3DTRANSFORMSTATETYPE which, TMat4* m) const {
  IDirect3DDevice9* dev = GetDevice();
  if (!m) return;
  D3DMATRIX d;
  if (dev) dev->GetTransform(which, &d);
  *m = FromD3D(d);
}

// SetViewport cuts the device viewport at the screen edge, so the projection must skip the same
// part to keep one unit per pixel. On an 800 wide screen a viewport from -10 to 790 gives x0 = 10
// and width = 800, hence a range of 10.5 to 800.5 over 790 pixels. The half pixel lines texels up
// with Direct3D 9's pixel centres.
void TRendererImpl::SetOrthoProjection(float zNear, float zFar) {
  const TRect& v = mViewport;
  const float x0 = v.left < mScreen.left ? float(mScreen.left - v.left) : 0.0f;
  const float y0 = v.top < mScreen.top ? float(mScreen.top - v.top) : 0.0f;
  const float width = float(v.right > mScreen.right ? mScreen.right - v.left : v.right - v.left);
  const float height = float(v.bottom > mScreen.bottom ? mScreen.bottom - v.top : v.bottom - v.top);
  TMat4 m;
  m.SetOrthoOffCenter(x0 + 0.5f, width + 0.5f, height + 0.5f, y0 + 0.5f, zNear, zFar);
  SetProjectionMatrix(m);
}

void TRendererImpl::SetDisplaySize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // mScreen is set before the viewport, which is clamped to it.
  mScreen = TRect(0, 0, width, height);
  SetViewport(0, 0, width, height);
  TRenderer::Instance()->SetScreenRect(mScreen);
}

// The bars exist only on the screen, so drawing into a texture gets no offset. A hook takes
// precedence over the platform data.
TPoint TRendererImpl::Letterbox() const {
  if (!TRenderer::Instance()->IsDrawingToScreen()) return TPoint(0, 0);
  if (mHooks.letterboxOffset) return mHooks.letterboxOffset();
  const TPlatformData* data = TPlatformData::Current();
  return data ? data->GetLetterboxOffset() : TPoint(0, 0);
}

// When there is neither a hook nor platform data, scale is left untouched, so callers set it to 1
// beforehand.
bool TRendererImpl::ViewportScale(float* scale) const {
  if (mHooks.viewportScale) return mHooks.viewportScale(scale);
  const TPlatformData* data = TPlatformData::Current();
  return data && data->GetViewportScale(scale);
}

bool TRendererImpl::ChooseTextureFormats(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat) {
  // The candidate lists and the process-wide choice live with the texture data.
  const bool found = QM50::ChooseTextureFormats(adapter, type, adapterFormat);
  // The members are refreshed even if nothing suitable was found, so they mirror the process-wide
  // choice.
  mAlphaFormat = GetAlphaTextureFormat();
  mTargetFormat = GetRenderTargetTextureFormat();
  mOpaqueFormat = GetOpaqueTextureFormat();
  if (!found) DebugLog("TRendererImpl::ChooseTextureFormats: no supported texture format");
  return found;
}

// Takes logical screen coordinates, cuts them to the screen, adds the letterbox offset and then
// scales. With an 800 x 600 screen, an offset of 100 across and a scale of 0.5, the full screen
// becomes X = 50, Y = 0, 400 wide and 300 high. Without a device the rectangle is just recorded.
void TRendererImpl::SetViewport(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  IDirect3DDevice9* dev = GetDevice();
  if (!dev) {
    mViewport = TRect(left, top, right, bottom);
    return;
  }
  const TPoint off = Letterbox();
  // At least 1, so that the clamps below get a valid range even for an empty screen.
  const int32_t sw = std::max(mScreen.right, 1), sh = std::max(mScreen.bottom, 1);
  const int32_t l = std::clamp(left, 0, sw - 1), t = std::clamp(top, 0, sh - 1);
  const int32_t r = std::min(right, mScreen.right), b = std::min(bottom, mScreen.bottom);
  D3DVIEWPORT9 vp;
  vp.X = DWORD(l + off.x);
  vp.Y = DWORD(t + off.y);
  // A rectangle wholly off the screen would give a negative width, which as an unsigned number
  // would be huge; this makes it 0.
  vp.Width = DWORD(std::max(r, l) - l);
  vp.Height = DWORD(std::max(b, t) - t);
  vp.MinZ = 0.0f;
  vp.MaxZ = 1.0f;
  float s = 1.0f;
  if (ViewportScale(&s)) {
    vp.X = DWORD(float(vp.X) * s + 0.5f);
    vp.Y = DWORD(float(vp.Y) * s + 0.5f);
    vp.Width = DWORD(float(vp.Width) * s + 0.5f);
    vp.Height = DWORD(float(vp.Height) * s + 0.5f);
    // Guards the divisions below, which keep the scaled rectangle within the back buffer.
    if (s != 0.0f) {
      const D3DPRESENT_PARAMETERS& pp = dev->PresentParameters();
      if (float(pp.BackBufferWidth) < float(vp.X + vp.Width) / s) vp.Width = DWORD(float(pp.BackBufferWidth) * s + 0.5f) - vp.X;
      if (float(pp.BackBufferHeight) < float(vp.Y + vp.Height) / s)
        vp.Height = DWORD(float(pp.BackBufferHeight) * s + 0.5f) - vp.Y;
    }
  }
  // The rectangle is kept as requested, uncut and without offset: SetOrthoProjection works out
  // from it what was cut off. If the device refuses, the old one stays.
  if (DX_CALL(dev->SetViewport(&vp))) mViewport = TRect(left, top, right, bottom);
}

void TRendererImpl::SetClipRect(const TRect& rect) {
  mClip = rect;
  IDirect3DDevice9* dev = GetDevice();
  if (!dev) return;
  const TPoint off = Letterbox();
  RECT r{rect.left + off.x, rect.top + off.y, rect.right + off.x, rect.bottom + off.y};
  DX_CALL(dev->SetScissorRect(&r));
  // The scissor test is switched on only if the clip cuts something off at one side at least.
  const bool smaller = rect.left > mScreen.left || rect.top > mScreen.top || rect.right < mScreen.right ||
                       rect.bottom < mScreen.bottom;
  SetRenderState(D3DRS_SCISSORTESTENABLE, smaller ? 1 : 0);
}

void TRendererImpl::ClearDepth(float z) {
  IDirect3DDevice9* dev = GetDevice();
  if (!dev || !IsDeviceReady()) return;
  D3DVIEWPORT9 saved;
  dev->GetViewport(&saved);
  D3DVIEWPORT9 whole = saved;
  // A clear reaches no further than the viewport, so it is widened to the whole screen for the
  // call and put back afterwards on the device directly, which leaves mViewport unchanged.
  UINT w = UINT(std::max(mScreen.right, 0)), h = UINT(std::max(mScreen.bottom, 0));
  whole.X = 0;
  whole.Y = 0;
  whole.Width = w;
  whole.Height = h;
  // If the device refuses the wide viewport, the clear still covers the current one.
  if (FAILED(dev->SetViewport(&whole))) whole = saved;
  DX_CALL(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, z, 0));
  dev->SetViewport(&saved);
}

// ---------------------------------------------------------------------------------------------
// Drawing.

void TRendererImpl::SetVertexFormat(int32_t format) {
  IDirect3DDevice9* dev = GetDevice();
  // Bound shaders would replace the fixed-function pipeline that the vertex formats below are
  // meant for.
  DX_CALL(dev->SetPixelShader(nullptr));
  DX_CALL(dev->SetVertexShader(nullptr));
  // Format 0 carries normals for lighting, 1 and 2 carry a ready colour, and 3 carries positions
  // already in screen space, which skip the matrices. The flags must match the memory layout of
  // TVertexArray.
  DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
  if (format == 1 || format == 2) fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
  if (format == 3) fvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
  DX_CALL(dev->SetFVF(fvf));
}

void TRendererImpl::SetWireframe(bool on) {
  if (on) {
    SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
  } else {
    SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    SetRenderState(D3DRS_ANTIALIASEDLINEENABLE, 0);
  }
}

// Brings the device up to date for one draw and turns a vertex or index count into a primitive
// count. The state goes first because the shading choice below reads mApplied.
int32_t TRendererImpl::PrepareDraw(int32_t format, int32_t type, int32_t count) {
  ApplyState();
  if (format != 0) {
    SetRenderState(D3DRS_LIGHTING, 0);
    SetVertexFormat(format);
  } else {
    SetRenderState(D3DRS_LIGHTING, 1);
    // Formats other than 0 skip this choice and are drawn unlit. Mode 4 ends in wireframe, which
    // AfterDraw takes back after the draw.
    const int32_t shade = mApplied.shadeMode;
    if (shade == 1 || shade == 2 || shade == -1) {
      SetVertexFormat(format);
    } else if (shade == 3) {
      SetupToonShading();
    } else {
      SetWireframe(true);
      SetVertexFormat(format);
    }
  }
  // The numbers are those of D3DPRIMITIVETYPE. Seven vertices as a triangle list (4) make 2
  // triangles, with one vertex left over; four as a fan (6) also make 2. Too few vertices give 0
  // or less, and the callers then draw nothing.
  switch (type) {
    case 2: return count / 2;
    case 3: return count - 1;
    case 4: return count / 3;
    case 5:
    case 6: return count - 2;
    default: return count;
  }
}

void TRendererImpl::AfterDraw() {
  if (mApplied.shadeMode == 4) SetWireframe(false);
}

void TRendererImpl::DrawVertices(int32_t type, const TVertexArray& vertices) {
  IDirect3DDevice9* dev = GetDevice();
  if (!dev || !IsDeviceReady()) return;
  const int32_t n = PrepareDraw(vertices.GetFormat(), type, vertices.GetCount());
  if (n <= 0 || !vertices.GetData()) return;
  // The vertices are read during the call, so the array may be released right after it. Running
  // out of video memory gets a line of its own here and does not pass through DeviceCall.
  const HRESULT hr = dev->DrawPrimitiveUP(D3DPRIMITIVETYPE(type), UINT(n), vertices.GetData(), UINT(vertices.GetStride()));
  if (hr == D3DERR_OUTOFVIDEOMEMORY)
    DebugLog("DrawVertices out of video memory");
  else if (FAILED(hr))
    LogDx(hr, __LINE__);
  AfterDraw();
}

void TRendererImpl::DrawIndexedVertices(int32_t type, const TVertexArray& vertices, const uint16_t* indices, int32_t indexCount) {
  IDirect3DDevice9* dev = GetDevice();
  if (!dev || !IsDeviceReady()) return;
  // The primitive count comes from the number of indices, not of vertices. Indices have 16 bits,
  // so a draw can reach vertices 0 to 65535.
  const int32_t n = PrepareDraw(vertices.GetFormat(), type, indexCount);
  if (n <= 0 || !indices || !vertices.GetData()) return;
  DX_CALL(dev->DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE(type), 0, UINT(vertices.GetCount()), UINT(n), indices, D3DFMT_INDEX16,
                                      vertices.GetData(), UINT(vertices.GetStride())));
  AfterDraw();
}

// Sends whatever differs between mRequested and mApplied. In general a value is recorded as
// applied only after the device accepted it, so a refused one is tried again at the next draw. The
// order counts: the write flags precede the blend mode, which reads them, and the stage setup
// follows the blend mode.
void TRendererImpl::ApplyState() {
  IDirect3DDevice9* dev = GetDevice();
  if (!dev || !IsDeviceReady()) return;
  TRenderStateCache& rq = mRequested;
  TRenderStateCache& ap = mApplied;
  bool stages = false;
  // 1. Alpha write, 2. ambient, 3. colour write.
  if (rq.alphaWrite != ap.alphaWrite) {
    ap.alphaWrite = rq.alphaWrite;
    // The blend factors depend on this flag, so marking the mode unknown forces ApplyBlendMode to
    // run again below.
    ap.blendMode = -1;
  }
  if (!SameVec(rq.ambientColor, ap.ambientColor)) {
    if (SetRenderState(D3DRS_AMBIENT, PackColor(rq.ambientColor))) ap.ambientColor = rq.ambientColor;
  }
  if (rq.colorWrite != ap.colorWrite) {
    ap.colorWrite = rq.colorWrite;
    ap.blendMode = -1;
  }
  // 4. Texture, compared by identity.
  if (!ap.textureKnown || rq.texture != ap.texture) {
    IDirect3DTexture9* d3d = rq.texture ? rq.texture->GetD3DTexture() : nullptr;
    if (DX_CALL(dev->SetTexture(0, d3d))) {
      ap.texture = rq.texture;
      ap.boundTexture = rq.texture;
      // An empty applied texture could mean "none bound" or "not known"; the flag tells them
      // apart, so a first request for no texture still reaches the device.
      ap.textureKnown = true;
      stages = true;
    }
  }
  // 5. to 9.: recorded only when the device took them.
  if (rq.shadeMode != ap.shadeMode && ApplyShadeMode(rq.shadeMode)) {
    ap.shadeMode = rq.shadeMode;
    stages = true;
  }
  if (rq.blendMode != ap.blendMode && ApplyBlendMode(rq.blendMode)) {
    ap.blendMode = rq.blendMode;
    stages = true;
  }
  if (rq.alphaRef != ap.alphaRef && ApplyAlphaTest(rq.alphaRef)) ap.alphaRef = rq.alphaRef;
  if (rq.textureFilter != ap.textureFilter && ApplyTextureFilter(rq.textureFilter)) ap.textureFilter = rq.textureFilter;
  if (rq.cullMode != ap.cullMode && ApplyCullMode(rq.cullMode)) ap.cullMode = rq.cullMode;
  // 10. Address modes of the stages that differ.
  for (uint32_t s = 0; s < 8; ++s) {
    if (rq.addressModes[s][0] == ap.addressModes[s][0] && rq.addressModes[s][1] == ap.addressModes[s][1]) continue;
    const bool u = SetSamplerState(s, D3DSAMP_ADDRESSU, MapAddressMode(rq.addressModes[s][0]));
    const bool v = SetSamplerState(s, D3DSAMP_ADDRESSV, MapAddressMode(rq.addressModes[s][1]));
    if (u && v) {
      ap.addressModes[s][0] = rq.addressModes[s][0];
      ap.addressModes[s][1] = rq.addressModes[s][1];
    }
  }
  // 11. Stage-0 combiner.
  if (stages) ApplyStageOps();
  // 12. Depth.
  if (rq.depthTest != ap.depthTest || rq.depthWrite != ap.depthWrite) {
    const bool test = rq.depthTest == 1, write = rq.depthWrite == 1;
    // Direct3D writes no depth while the depth buffer is disabled, so writing without testing
    // needs it enabled with a comparison that always passes. The single & makes all three calls
    // run even if one fails.
    const bool ok = SetRenderState(D3DRS_ZENABLE, (test || write) ? 1 : 0) & SetRenderState(D3DRS_ZWRITEENABLE, write ? 1 : 0) &
                    SetRenderState(D3DRS_ZFUNC, test ? D3DCMP_LESSEQUAL : D3DCMP_ALWAYS);
    if (ok) {
      ap.depthTest = rq.depthTest;
      ap.depthWrite = rq.depthWrite;
    }
  }
  // 13. Lights.
  if (ap.lights.size() < rq.lights.size()) {
    ap.lights.resize(rq.lights.size());
    // New entries start as unknown, so even a light that is off is sent to the device once.
    ap.lightsKnown.resize(rq.lights.size(), false);
  }
  for (size_t i = 0; i < rq.lights.size(); ++i) {
    const TLight& l = rq.lights[i];
    if (ap.lightsKnown[i] && ap.lights[i] == l) continue;
    if (l.enabled) {
      if (!DX_CALL(dev->LightEnable(DWORD(i), true))) return;
      D3DLIGHT9 d;
      d.Type = l.type == 1 ? D3DLIGHT_POINT : (l.type == 2 ? D3DLIGHT_SPOT : D3DLIGHT_DIRECTIONAL);
      d.Diffuse = ToColorValue(l.diffuse);
      d.Specular = ToColorValue(l.specular);
      d.Ambient = ToColorValue(l.ambient);
      d.Position = D3DVECTOR{l.position.x, l.position.y, l.position.z};
      d.Direction = D3DVECTOR{l.direction.x, l.direction.y, l.direction.z};
      d.Range = l.range;
      d.Falloff = 1.0f;
      d.Attenuation0 = l.attenuation0;
      d.Attenuation1 = l.attenuation1;
      d.Attenuation2 = l.attenuation2;
      d.Theta = l.theta;
      d.Phi = l.phi;
      if (!DX_CALL(dev->SetLight(DWORD(i), &d))) {
        // The light was enabled just above; with its values refused it is turned off again and not
        // recorded, so the next draw retries it.
        dev->LightEnable(DWORD(i), false);
        continue;
      }
    } else if (!DX_CALL(dev->LightEnable(DWORD(i), false))) {
      continue;
    }
    ap.lights[i] = l;
    ap.lightsKnown[i] = true;
  }
  // 14. Material.
  if (std::memcmp(&rq.material, &ap.material, sizeof(TMaterial)) != 0) {
    D3DMATERIAL9 m;
    m.Diffuse = ToColorValue(rq.material.diffuse);
    m.Ambient = ToColorValue(rq.material.ambient);
    m.Specular = ToColorValue(rq.material.specular);
    m.Emissive = ToColorValue(rq.material.emissive);
    m.Power = rq.material.power;
    // The comparison above works on bytes, so two materials that differ only in the sign of a zero
    // count as different and cost one extra call.
    if (DX_CALL(dev->SetMaterial(&m))) ap.material = rq.material;
  }
}

bool TRendererImpl::ApplyShadeMode(int32_t mode) {
  if (mode == 1) return SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
  if (mode == 2) return SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  // Other modes need no render state here. Returning true lets them be recorded, and PrepareDraw
  // then acts on them.
  return true;
}

bool TRendererImpl::ApplyBlendMode(int32_t mode) {
  // Unknown (never requested) counts as on, like the effects' default.
  const bool alphaWrite = mApplied.alphaWrite != 0;
  const bool colorWrite = mApplied.colorWrite != 0;
  // These factors either replace the alpha already in the target (one, zero) or keep it (zero,
  // one). They take effect only where separate alpha blending is enabled.
  const DWORD srcA = alphaWrite ? D3DBLEND_ONE : D3DBLEND_ZERO;
  const DWORD dstA = alphaWrite ? D3DBLEND_ZERO : D3DBLEND_ONE;
  bool ok = SetRenderState(D3DRS_SRCBLENDALPHA, srcA) & SetRenderState(D3DRS_DESTBLENDALPHA, dstA);
  if (!colorWrite) {
    ok &= SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 1) & SetRenderState(D3DRS_SRCBLENDALPHA, srcA) &
          SetRenderState(D3DRS_DESTBLENDALPHA, dstA) & SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO) &
          SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE) & SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  }
  auto set = [&](DWORD separate, DWORD src, DWORD dst, DWORD blend) {
    ok &= SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, separate) & SetRenderState(D3DRS_SRCBLEND, src) &
          SetRenderState(D3DRS_DESTBLEND, dst) & SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
  };
  // With a source value of 0.25 over a target of 0.8, mode 3 gives 0.8 x (1 - 0.25) = 0.6 and mode
  // 4 gives 0.8 x 0.25 = 0.2. Modes 0 and 2 weight the source by its alpha; 0 fades the target by
  // the rest, while 2 keeps it in full and adds. Mode 1 turns blending off.
  switch (mode) {
    case 0: set(0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1); break;
    case 1: ok &= SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 0) & SetRenderState(D3DRS_ALPHABLENDENABLE, 0); break;
    case 2: set(0, D3DBLEND_SRCALPHA, D3DBLEND_ONE, 1); break;
    case 3: set(0, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, 1); break;
    case 4: set(0, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, 1); break;
    // The colour is simply copied, yet blending stays enabled, because the separate alpha factors
    // would have no effect without it.
    case 5:
      set(1, D3DBLEND_ONE, D3DBLEND_ZERO, 1);
      ok &= SetRenderState(D3DRS_SRCBLENDALPHA, srcA) & SetRenderState(D3DRS_DESTBLENDALPHA, dstA);
      break;
    case 6:
      // Colour blended normally (kept when colour write is off), source alpha added to the
      // destination's when alpha write is on.
      set(1, colorWrite ? D3DBLEND_SRCALPHA : D3DBLEND_ZERO, colorWrite ? D3DBLEND_INVSRCALPHA : D3DBLEND_ONE, 1);
      // With alpha write on, a source alpha of 0.25 over 0.5 leaves 0.75 in the target; with it
      // off, the 0.5 stays.
      ok &= SetRenderState(D3DRS_SRCBLENDALPHA, alphaWrite ? D3DBLEND_ONE : D3DBLEND_ZERO) &
            SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ONE);
      break;
    default:
      // The result is not turned into a failure, so once the states above are accepted the number
      // is recorded as applied and the line is not logged again at each draw.
      DebugLog(str::Format("Unknown blendMode %x", uint32_t(mode)));
      break;
  }
  return ok;
}

// A reference of 0 turns the test off. Otherwise pixels at or above it are kept: with 128, an
// alpha of 127 is dropped and 128 is drawn. Only the low eight bits of the reference count.
bool TRendererImpl::ApplyAlphaTest(int32_t reference) {
  if (reference == 0) return SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  return SetRenderState(D3DRS_ALPHATESTENABLE, 1) & SetRenderState(D3DRS_ALPHAREF, uint32_t(reference) & 0xFF) &
         SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
}

bool TRendererImpl::ApplyTextureFilter(int32_t filter) {
  // Other numbers leave the sampler as it is but are still recorded as applied.
  if (filter != 0 && filter != 1) return true;
  const DWORD f = filter == 0 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  return SetSamplerState(0, D3DSAMP_MINFILTER, f) & SetSamplerState(0, D3DSAMP_MAGFILTER, f) &
         SetSamplerState(0, D3DSAMP_MIPFILTER, f);
}

bool TRendererImpl::ApplyCullMode(int32_t mode) {
  const DWORD c = mode == 2 ? D3DCULL_CW : (mode == 3 ? D3DCULL_CCW : D3DCULL_NONE);
  return SetRenderState(D3DRS_CULLMODE, c);
}

// Sets how stage 0 mixes the texture with the incoming colour. It reads mApplied.blendMode, so it
// must run after the blend mode has been recorded. Colours are multiplied; alpha depends on the
// mode.
bool TRendererImpl::ApplyStageOps() {
  bool ok = SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
  ok &= SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE) & SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT) &
        SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  const int32_t m = mApplied.blendMode;
  if (m == 1 || m == 3) {
    // The texture factor is white with full alpha, so these modes output an alpha of 1 whatever
    // the texture holds.
    ok &= SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR) & SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  } else if (m == 5) {
    ok &= SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE) & SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  } else {
    ok &= SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE) & SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT) &
          SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  }
  return ok;
}

// Fills a texture by writing its pixels, or the current target by drawing a quad. The second way
// may be called at any point of a frame: it opens a draw if none is running, steps out of a 3D
// block if needed, and puts back the blocks, matrices and requested state it found.
void TRendererImpl::FillRect(const TRect& rect, const TVec4& color, const std::shared_ptr<TTexture>& target) {
  TRect r = rect;
  if (r.right <= r.left || r.bottom <= r.top) return;
  TRenderer* renderer = TRenderer::Instance();
  float scale = 1.0f;
  const bool scaling = ViewportScale(&scale);
  // The scale applies to the real screen only, not to texture pixels.
  if (scaling && !target && renderer->IsDrawingToScreen()) {
    r = TRect(int32_t(float(r.left) * scale), int32_t(float(r.top) * scale), int32_t(float(r.right) * scale),
              int32_t(float(r.bottom) * scale));
  }
  if (target) {
    uint32_t* pixels = nullptr;
    int32_t pitch = 0;
    if (!target->Lock(&pixels, &pitch, 0)) return;
    const uint32_t c = PackColor(color);
    // Nothing is clipped here, so the rectangle must lie inside the texture. The pitch counts
    // pixels.
    for (int32_t y = r.top; y < r.bottom; ++y)
      for (int32_t x = r.left; x < r.right; ++x) pixels[size_t(y) * size_t(pitch) + size_t(x)] = c;
    target->Unlock();
    return;
  }
  const TRenderStateCache saved = mRequested;
  bool begun = false;
  if (!renderer->IsInDraw()) {
    if (!renderer->BeginDraw()) {
      mRequested = saved;
      return;
    }
    begun = true;
  }
  const bool was3d = renderer->IsIn3d();
  TMat4 view, world, projection;
  if (was3d) {
    // The matrices are copied before the 3D block is closed and set again after it is reopened
    // below.
    view = renderer->CopyViewMatrix();
    world = renderer->CopyWorldMatrix();
    projection = renderer->CopyProjectionMatrix();
    renderer->End3d();
  }
  const bool was2d = renderer->IsIn2d();
  if (!was2d) renderer->Begin2d();
  const TRect vp = renderer->GetViewport();
  const TVec2 corners[4] = {TVec2(float(r.left), float(r.top)), TVec2(float(r.right), float(r.top)),
                            TVec2(float(r.right), float(r.bottom)), TVec2(float(r.left), float(r.bottom))};
  const TVec2 uv[2] = {TVec2(0, 0), TVec2(1, 1)};
  TVertex quad[4];
  BuildQuadVertices(quad, corners, uv, color.w, TVec3(color.x, color.y, color.z));
  for (TVertex& v : quad) {
    // 2D coordinates start at the viewport's corner: with a viewport beginning at 100, a rectangle
    // edge at 150 is drawn at 50.
    v.position.x -= float(vp.left);
    v.position.y -= float(vp.top);
  }
  SetTexture({});
  SetBlendMode(5);
  SetAlphaTest(0);
  SetDepthWrite(false);
  SetDepthTest(false);
  TVertexArray* va = TVertexArray::CreateFormat2(quad, 4);
  // Type 6 is a triangle fan, so the four corners make two triangles.
  DrawVertices(6, *va);
  va->Release();
  if (!was2d) renderer->End2d();
  if (was3d) {
    renderer->Begin3d();
    renderer->SetViewMatrix(view);
    renderer->SetWorldMatrix(world);
    renderer->SetProjectionMatrix(projection);
  }
  if (begun) renderer->EndDraw(1);
  // Restores the wishes, not the device: the next ApplyState sends back whatever the quad changed.
  RestoreState(saved);
}

// ---------------------------------------------------------------------------------------------
// Render targets and the device lifecycle.

bool TRendererImpl::BeginRenderTarget(const std::shared_ptr<TTexture>& texture) {
  IDirect3DDevice9* dev = GetDevice();
  if (!dev && !mHeadlessReady) {
    DebugLog("BeginRenderTarget called with no D3D device active.");
    return false;
  }
  if (!texture || !texture->IsRenderTarget()) return false;
  if (!dev) {
    // Headless: the block runs with the texture's viewport and draws nothing.
    const int32_t w = int32_t(texture->GetWidth()), h = int32_t(texture->GetHeight());
    mSavedScreen = mScreen;
    mScreen.right = w;
    mScreen.bottom = h;
    TRenderer::Instance()->PushViewport(TRect(0, 0, w, h));
    mHeadlessTarget = true;
    return true;
  }
  IDirect3DTexture9* d3d = texture->GetD3DTexture();
  if (!d3d) return false;
  IDirect3DSurface9* saved = nullptr;
  // Both surfaces are fetched before anything is changed, so a failure up to here can simply
  // return. The reference gained by this call is kept in mSavedBackBuffer until the block ends.
  if (!DX_CALL(dev->GetRenderTarget(0, &saved))) return false;
  IDirect3DSurface9* surface = nullptr;
  if (!DX_CALL(d3d->GetSurfaceLevel(0, &surface))) {
    saved->Release();
    return false;
  }
  if (mSavedBackBuffer) mSavedBackBuffer->Release();
  mSavedBackBuffer = saved;
  D3DSURFACE_DESC desc;
  surface->GetDesc(&desc);
  const int32_t w = int32_t(texture->GetWidth()), h = int32_t(texture->GetHeight());
  TRenderer* renderer = TRenderer::Instance();
  // There is room for one saved screen and one saved pair of surfaces, so a block must end before
  // the next one begins.
  mSavedScreen = mScreen;
  mScreen.right = w;
  mScreen.bottom = h;
  renderer->PushViewport(TRect(0, 0, w, h));
  const int32_t depthBits = mHooks.displayColorDepth ? mHooks.displayColorDepth() : 32;
  // A depth buffer must be at least as large as the target it is used with, so one is made to the
  // texture's size. Without a hook depthBits is 32, and the branch is taken.
  if (int32_t(desc.Width) > w || int32_t(desc.Height) > h || depthBits != 0) {
    IDirect3DSurface9* depth = nullptr;
    if (SUCCEEDED(dev->GetDepthStencilSurface(&depth))) {
      if (mSavedDepth) mSavedDepth->Release();
      mSavedDepth = depth;
    }
    IDirect3DSurface9* made = nullptr;
    if (FAILED(dev->CreateDepthStencilSurface(desc.Width, desc.Height, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0, true, &made, nullptr)))
      DX_CALL(dev->CreateDepthStencilSurface(desc.Width, desc.Height, D3DFMT_D32, D3DMULTISAMPLE_NONE, 0, true, &made, nullptr));
    if (made) {
      DX_CALL(dev->SetDepthStencilSurface(made));
      // The device holds its own reference once the surface is set, so ours can go; the surface
      // lives until another one replaces it.
      made->Release();
    }
  }
  DX_CALL(dev->SetRenderTarget(0, surface));
  surface->Release();
  // Direct3D resets the viewport when the render target changes, so it has to be set after that
  // call.
  renderer->SetViewport(TRect(0, 0, w, h));
  if (BeginDraw()) return true;
  // The scene could not begin: give back the screen, its depth buffer and the viewport.
  if (mSavedDepth) {
    dev->SetDepthStencilSurface(mSavedDepth);
    mSavedDepth->Release();
    mSavedDepth = nullptr;
  }
  if (mSavedBackBuffer) {
    dev->SetRenderTarget(0, mSavedBackBuffer);
    mSavedBackBuffer->Release();
    mSavedBackBuffer = nullptr;
  }
  mScreen = mSavedScreen;
  renderer->PopViewport();
  return false;
}

void TRendererImpl::EndRenderTarget() {
  IDirect3DDevice9* dev = GetDevice();
  if (!dev) {
    if (!mHeadlessTarget) {
      DebugLog("EndRenderTarget called with no D3D device active.");
      return;
    }
    mHeadlessTarget = false;
    mScreen = mSavedScreen;
    TRenderer::Instance()->PopViewport();
    return;
  }
  // The scene is ended directly and not through EndDraw, so an armed screen capture is not used up
  // by a block that draws into a texture.
  if (mInScene) {
    mInScene = false;
    DX_CALL(dev->EndScene());
  }
  if (mSavedDepth) {
    DX_CALL(dev->SetDepthStencilSurface(mSavedDepth));
    mSavedDepth->Release();
    mSavedDepth = nullptr;
  }
  if (mSavedBackBuffer) {
    DX_CALL(dev->SetRenderTarget(0, mSavedBackBuffer));
    mSavedBackBuffer->Release();
    mSavedBackBuffer = nullptr;
  }
  // The screen size comes back before the viewport, because a viewport set while mScreen still had
  // the texture's size would be cut to it.
  mScreen = mSavedScreen;
  TRenderer::Instance()->PopViewport();
}

void TRendererImpl::PauseLoader() {
  // Remembering the pause lets the next reset, or the destructor, resume the loader exactly when
  // it was paused here.
  mLoaderPaused = true;
  if (mHooks.pauseLoader)
    mHooks.pauseLoader(true);
  else if (TLoader* loader = TLoader::Instance())
    loader->Suspend();
}

void TRendererImpl::ResumeLoader() {
  mLoaderPaused = false;
  if (mHooks.pauseLoader)
    mHooks.pauseLoader(false);
  else if (TLoader* loader = TLoader::Instance())
    loader->Resume();
}

void TRendererImpl::HandleDeviceEvent(int event) {
  // The range test relies on kResetFinished being the lowest event number and kDeviceLost the
  // highest.
  if (event < kResetFinished || event > kDeviceLost) return;
  if (event == kResetBegins && mLoaderPaused) ResumeLoader();
  if (event == kDeviceDestroyed) SetResourceQuery(false);
  // A loss reported twice in a row is handled once here, so the loader is not suspended a second
  // time.
  if (event == kDeviceLost && mLastDeviceEvent != kDeviceLost) {
    SetResourceQuery(false);
    if (!mLoaderPaused) PauseLoader();
  }
  mLastDeviceEvent = event;
  // Headless runs follow the events; with a device, a reset makes it usable again.
  if (event == kDeviceLost || event == kDeviceDestroyed) {
    mHeadlessReady = false;
    if (GetDevice()) mDeviceLost = true;
  }
  if (event == kResetBegins || event == kResetFinished || event == kDeviceCreated) {
    mHeadlessReady = true;
    // A finished reset alone does not clear the flag; the beginning of the reset or a new device
    // does.
    if (event != kResetFinished) mDeviceLost = false;
  }
  if (event == kResetBegins) {
    mInScene = false;
    SetViewport(0, 0, mScreen.right, mScreen.bottom);
    // The lights are switched off on the device itself before both state layers are forgotten, so
    // the next ApplyState starts from known lights and sends all the rest afresh.
    if (IDirect3DDevice9* dev = GetDevice())
      for (size_t i = 0; i < mRequested.lights.size(); ++i) dev->LightEnable(DWORD(i), false);
    mApplied.Reset();
    ResetDeviceCaches();
  }
  if (event == kDeviceCreated || event == kDeviceDestroyed || event == kDeviceLost) {
    // Direct3D 9 refuses a reset while references to the back buffer are still held, so the saved
    // one must be dropped as soon as the device is lost.
    if (mSavedBackBuffer) mSavedBackBuffer->Release();
    mSavedBackBuffer = nullptr;
    mInScene = false;
    if (event != kDeviceCreated) ReleaseNormalizationCubeMap();
    // Shaders survive a reset in Direct3D 9, so they are released only with the device itself.
    if (event == kDeviceDestroyed) ReleaseToonShaders();
  }
  // The renderer also counts as ready in a headless run, for which IsDeviceReady answers false.
  TRenderer::Instance()->SetDeviceReady(IsDeviceReady() || (!GetDevice() && mHeadlessReady));
}

bool TRendererImpl::SetCursorFromTexture(const std::shared_ptr<TTexture>& texture, int hotX, int hotY) {
  IDirect3DDevice9* dev = GetDevice();
  if (!texture || !dev) return false;
  uint32_t* pixels = nullptr;
  int32_t pitch = 0;
  if (!texture->GetD3DTexture()) {
    DebugLog("ERROR setting cursor: Cursor surface null.");
    return false;
  }
  if (!texture->Lock(&pixels, &pitch, 1)) {
    DebugLog("ERROR setting cursor: GetSurfaceLevel failed.");
    return false;
  }
  const int w = int(texture->GetWidth()), h = int(texture->GetHeight());
  // The device takes tightly packed rows, while the locked texture may have wider ones, so the
  // pixels are copied row by row. The copy also allows the texture to be unlocked before the
  // device call.
  std::vector<uint32_t> rows(size_t(std::max(w, 0)) * size_t(std::max(h, 0)));
  for (int y = 0; y < h; ++y)
    std::memcpy(&rows[size_t(y) * size_t(w)], pixels + size_t(y) * size_t(pitch), size_t(w) * 4);
  texture->Unlock();
  return DX_CALL(dev->SetCursorFromPixels(rows.data(), w, h, hotX, hotY));
}

// On failure the point is set to (0, 0), which is also what the overload without a result code
// then returns.
bool TRendererImpl::GetCursorPosition(TPoint* point) const {
  if (!point) return false;
  POINT p;
  if (!GetCursorClientPos(DXUTGetHWND(), &p)) {
    *point = TPoint(0, 0);
    return false;
  }
  *point = ClientToCursorFrame(p.x, p.y);
  return true;
}

// Removes the letterbox offset: with bars of 100 at the sides, a client x of 150 becomes 50.
// SetCursorPosition adds the same offset back.
TPoint TRendererImpl::ClientToCursorFrame(int x, int y) const {
  const TPoint off = Letterbox();
  return TPoint(x - off.x, y - off.y);
}

TPoint TRendererImpl::GetCursorPosition() const {
  TPoint p;
  GetCursorPosition(&p);
  return p;
}

TPoint TRendererImpl::SetCursorPosition(int x, int y) {
  // An x of -1 means "do not move": the call then just reports where the cursor is, and y is
  // ignored.
  if (x != -1) {
    const TPoint off = Letterbox();
    SetCursorClientPos(DXUTGetHWND(), x + off.x, y + off.y);
  }
  return GetCursorPosition();
}

void TRendererImpl::SetResourceQuery(bool on) {
  if (!on) {
    mResourceQuery = false;
    return;
  }
  // Asking again while the query is on does nothing. A failed attempt leaves the flag off, so a
  // later request tries anew.
  if (mResourceQuery) return;
  IDirect3DDevice9* dev = GetDevice();
  IDirect3DQuery9* query = nullptr;
  if (!dev || FAILED(dev->CreateQuery(D3DQUERYTYPE_RESOURCEMANAGER, &query)) || !query) {
    DebugLog("Error creating D3DQUERYTYPE_RESOURCEMANAGER query: This requires that you're running the debug DX libs.");
    return;
  }
  mResourceQuery = true;
}

void TRendererImpl::LogResourceStats() {
  // The statistics exist only with a query, which this device never grants.
}

void TRendererImpl::HandleOption(const str& name, const str& value) {
  if (name == "failure") DebugLog(str::Format("DirectX Failure: %s", value));
}

str TRendererImpl::SetOption(const str& name) {
  // Without any device (headless runs) the frame protocol follows the device events, and so
  // does this answer.
  if (name == "gfxnull") {
    const bool usable = GetDevice() ? !mDeviceLost : mHeadlessReady;
    // "1" means that nothing can be drawn: the device is lost, a headless run is not ready, or
    // OnShutdown has set the "shutdown" setting. Names other than "gfxnull" get an empty string.
    return (!usable || TSettings::Get("shutdown", "") == "1") ? "1" : "0";
  }
  return str();
}

}  // namespace QM50
