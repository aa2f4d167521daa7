#include "platform/rendererimpl.h"

#include <algorithm>

#include "core/debuglog.h"
#include "core/loader.h"
#include "core/platform.h"
#include "core/renderer.h"
#include "core/texture.h"
#include "host/dxut/dxut.h"
#include "platform/platformdata.h"

namespace QM50 {

TRendererImpl* TRendererImpl::Instance() {
  static TRendererImpl instance;
  return &instance;
}

void TRendererImpl::HandleDeviceEvent(int event) {
  switch (event) {
    case kResetFinished:
    case kDeviceCreated:
      mReady = true;
      break;
    case kResetBegins:
    case kDeviceDestroyed:
    case kDeviceLost:
      mReady = false;
      break;
    default:
      return;
  }
  TRenderer::Instance()->SetDeviceReady(mReady);
  // The loader waits while the device is unusable (enabled cleared, its work lock held here
  // until the device is back).
  if (TLoader* loader = TLoader::Instance()) {
    if (mReady)
      loader->Resume();
    else
      loader->Suspend();
  }
}

bool TRendererImpl::IsDeviceReady() const { return mReady && !host::DXUTGetDeviceLost(); }

bool TRendererImpl::ChooseTextureFormats(host::UINT adapter, host::D3DDEVTYPE type, host::D3DFORMAT adapterFormat) {
  host::IDirect3D9* d3d = host::DXUTGetD3D9Object();
  auto first = [&](std::initializer_list<host::D3DFORMAT> list, host::DWORD usage) {
    if (d3d)
      for (host::D3DFORMAT f : list)
        if (SUCCEEDED(d3d->CheckDeviceFormat(adapter, type, adapterFormat, usage, host::D3DRTYPE_TEXTURE, f))) return f;
    return host::D3DFMT_UNKNOWN;
  };
  mAlphaFormat = first({host::D3DFMT_A8R8G8B8, host::D3DFMT_A4R4G4B4}, 0);
  mTargetFormat = first({host::D3DFMT_A8R8G8B8, host::D3DFMT_X8R8G8B8}, host::D3DUSAGE_RENDERTARGET);
  mOpaqueFormat = first({host::D3DFMT_X8R8G8B8, host::D3DFMT_R5G6B5, host::D3DFMT_A8R8G8B8}, 0);
  if (mAlphaFormat == host::D3DFMT_UNKNOWN || mTargetFormat == host::D3DFMT_UNKNOWN || mOpaqueFormat == host::D3DFMT_UNKNOWN) {
    DebugLog("TRendererImpl::ChooseTextureFormats: no supported texture format");
    return false;
  }
  return true;
}

bool TRendererImpl::GetCursorPosition(TPoint* point) const {
  if (!point) return false;
  host::POINT p;
  if (!host::GetCursorClientPos(host::DXUTGetHWND(), &p)) {
    *point = TPoint(0, 0);
    return false;
  }
  *point = TPoint(p.x, p.y);
  return true;
}

bool TRendererImpl::SetCursorFromTexture(const std::shared_ptr<TTexture>& texture, int hotX, int hotY) {
  host::IDirect3DDevice9* dev = host::DXUTGetD3D9Device();
  uint32_t* pixels = nullptr;
  int pitch = 0;
  if (!texture || !dev) {
    DebugLog("ERROR setting cursor: no texture or no device");
    return false;
  }
  if (!texture->Lock(&pixels, &pitch, 1) || !pixels) {
    DebugLog("ERROR setting cursor: the texture cannot be read");
    return false;
  }
  const int w = int(texture->GetWidth());
  const int h = int(texture->GetHeight());
  std::vector<uint32_t> rows(size_t(std::max(w, 0)) * size_t(std::max(h, 0)));
  for (int y = 0; y < h; ++y)
    std::copy(pixels + size_t(y) * size_t(pitch), pixels + size_t(y) * size_t(pitch) + size_t(w), rows.begin() + ptrdiff_t(y) * w);
  texture->Unlock();
  const host::HRESULT hr = dev->SetCursorFromPixels(rows.data(), w, h, hotX, hotY);
  if (FAILED(hr)) {
    DebugLog(str::Format("ERROR setting cursor: %s", DxErrorText(hr)));
    return false;
  }
  return true;
}

namespace {
TPoint LetterboxOffset() {
  TPlatform* p = TPlatform::Instance();
  return (p && p->GetPlatformData()) ? p->GetPlatformData()->GetLetterboxOffset() : TPoint(0, 0);
}
}  // namespace

bool TRendererImpl::BeginFrame() {
  host::IDirect3DDevice9* dev = host::DXUTGetD3D9Device();
  if (!dev) return true;  // no device yet: a frame that draws nothing
  if (host::DXUTGetDeviceLost() || FAILED(dev->BeginScene())) return false;
  mInScene = true;
  return true;
}

void TRendererImpl::EndFrame() {
  if (!mInScene) return;
  mInScene = false;
  if (host::IDirect3DDevice9* dev = host::DXUTGetD3D9Device()) dev->EndScene();
}

void TRendererImpl::FillRect(const TRect& rect, const TVec4& color) {
  host::IDirect3DDevice9* dev = host::DXUTGetD3D9Device();
  if (!dev || !mInScene || rect.right <= rect.left || rect.bottom <= rect.top) return;
  const TPoint o = LetterboxOffset();
  auto byte = [](float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  host::D3DVIEWPORT9 saved;
  dev->GetViewport(&saved);
  const host::D3DPRESENT_PARAMETERS& pp = dev->PresentParameters();
  host::D3DVIEWPORT9 whole{0, 0, pp.BackBufferWidth, pp.BackBufferHeight, saved.MinZ, saved.MaxZ};
  dev->SetViewport(&whole);
  const host::D3DRECT d{rect.left + o.x, rect.top + o.y, rect.right + o.x, rect.bottom + o.y};
  dev->Clear(1, &d, host::D3DCLEAR_TARGET, host::D3DCOLOR_ARGB(byte(color.w), byte(color.x), byte(color.y), byte(color.z)), 1.0f, 0);
  dev->SetViewport(&saved);
}

void TRenderStateCache::Reset() {}

void TRendererImpl::SetDisplaySize(int width, int height) {
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  TRenderer::Instance()->SetScreenRect(TRect(0, 0, width, height));
}

}  // namespace QM50
