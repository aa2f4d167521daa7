/*
 * Keeps a texture's pixels in a memory buffer, a device texture or both, and moves them between
 * the two. GetD3DTexture makes the device texture on first need, uploads the buffer and drops it
 * unless the kind keeps a copy; Release gives the device texture up and Restore makes it again.
 * Lock hands out whichever storage holds the pixels and keeps the renderer mutex until Unlock, so
 * a successful Lock must be paired with an Unlock. Drawing turns a TDrawSpec into four corners,
 * then into vertices for the renderer's default 2D effect. A locked process-wide list of live
 * textures drives the device-loss walks.
 */
#include "core/render/texture.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <map>

#include "core/base/debuglog.h"
#include "core/render/effect2d.h"
#include "core/render/renderer.h"
#include "core/file/settings.h"
#include "core/render/vertexarray.h"
#include "host/dxut/dxut.h"
#include "core/render/renderdevice.h"

namespace QM50 {

using namespace host;

namespace {
std::atomic<bool> gNoFlipCenter{false};
// Held for the whole of a walk, including the Release, Restore or visit calls made from it. It is
// not recursive, so nothing called there may create or destroy a texture, which would take it
// again.
std::mutex gLiveLock;
// Every live texture that holds storage, and whether the device-loss walk takes it (those made
// by Create; the asset manager's walk takes the others).
std::map<TTexture*, bool> gLive;
// -1 means not read yet; afterwards 0 or 1 for the rest of the process, so a later change of the
// setting has no effect.
int gSoftwareCulling = -1;  // read at the first draw

// The device's largest texture; bounds a bad size before it asks for an absurd allocation.
constexpr int32_t kMaxCreateSize = 8192;

// Truncated toward zero, kept within int range (NaN gives 0).
int32_t ToInt(float v) {
  // NaN is the one value that differs from itself.
  if (!(v == v)) return 0;
  // Converting a float outside the int range is undefined behaviour, so the value is bounded
  // first; 1e9 still fits in 32 bits.
  return int32_t(std::clamp(v, -1e9f, 1e9f));
}

// Null while the renderer has no state; Lock and Unlock then go on without a mutex.
TMutex* RendererMutex() {
  TRendererState* s = TRenderer::GetState();
  return s ? &s->mutex : nullptr;
}
}  // namespace

TTexture::TTexture(uint32_t width, uint32_t height, bool hasAlpha, int kind)
    : mWidth(width), mHeight(height), mHasAlpha(hasAlpha), mKind(kind) {
  // A render target starts without a buffer, as its pixels live on the device. The zeros of the
  // other kinds are what the first upload sends, which is how a new texture comes out cleared.
  if (kind != kKindRenderTarget) mPixels.assign(size_t(width) * height, 0u);
  std::lock_guard<std::mutex> g(gLiveLock);
  gLive[this] = true;
}

TTexture::~TTexture() {
  // Leaves the list before anything is freed, so a walk on another thread cannot reach a texture
  // whose storage is going away.
  LeaveLive();
  // Must come before the device texture is released: Unlock still calls UnlockRect on it, and also
  // gives back the renderer mutex.
  if (mLocked) Unlock();
  if (mD3D) mD3D->Release();
}

std::shared_ptr<TTexture> TTexture::Create(int width, int height, int alpha, int kind) {
  // Both limits are inclusive: 8192 by 8192 passes and needs 256 MB at four bytes a pixel.
  if (width <= 0 || height <= 0 || width > kMaxCreateSize || height > kMaxCreateSize) return nullptr;
  // The constructor is protected, so std::make_shared could not call it.
  std::shared_ptr<TTexture> t(new TTexture(uint32_t(width), uint32_t(height), alpha != 0, kind));
  // Only the low 32 bits of the address go into the name.
  t->mName = str::Format("%x:tex:r", uint32_t(reinterpret_cast<uintptr_t>(t.get())));
  t->SetLoadState(kLoaded);  // made, not loaded from a file
  // With a device the device texture is made now, so a refusal gives no texture.
  if (!t->IsSlow() && TRenderDevice::GetDevice() && !t->GetD3DTexture()) return nullptr;
  return t;
}

void TTexture::SetNoFlipCenter() { gNoFlipCenter.store(true); }
bool TTexture::GetNoFlipCenter() { return gNoFlipCenter.load(); }

void TTexture::JoinLive() {
  std::lock_guard<std::mutex> g(gLiveLock);
  // emplace leaves an existing entry alone, so a texture that entered through the sized
  // constructor keeps its place in the device-loss walk.
  gLive.emplace(this, false);
}

void TTexture::LeaveLive() {
  std::lock_guard<std::mutex> g(gLiveLock);
  gLive.erase(this);
}

void TTexture::ReleaseAll() {
  std::lock_guard<std::mutex> g(gLiveLock);
  for (const auto& [t, walked] : gLive)
    if (walked) t->Release();
}

void TTexture::ForEachLive(const std::function<void(TTexture&)>& visit) {
  std::lock_guard<std::mutex> g(gLiveLock);
  for (const auto& entry : gLive) visit(*entry.first);
}

void TTexture::RestoreAll() {
  std::lock_guard<std::mutex> g(gLiveLock);
  for (const auto& [t, walked] : gLive)
    if (walked) t->Restore();
}

uint64_t TTexture::GetContentSerial() {
  // Goes through the getter, so asking for the serial can itself create and fill the device
  // texture.
  IDirect3DTexture9* device = GetD3DTexture();
  return device ? device->GetContentSerial() : 0;
}

IDirect3DTexture9* TTexture::GetD3DTexture() {
  // A slow texture never gets a device texture here and stays in its memory buffer.
  if (mD3D || IsSlow()) return mD3D;
  IDirect3DDevice9* dev = TRenderDevice::GetDevice();
  if (!dev) return nullptr;
  DWORD usage = 0;
  // Direct3D restores managed textures itself after a device loss. Render targets and dynamic
  // textures cannot be managed, so they go to the default pool and must be released before a
  // reset.
  D3DPOOL pool = D3DPOOL_MANAGED;
  if (mKind == kKindRenderTarget) {
    usage = D3DUSAGE_RENDERTARGET;
    pool = D3DPOOL_DEFAULT;
  } else if (mKind == kKindDynamic || mKind == kKindKeepPixelsDynamic) {
    usage = D3DUSAGE_DYNAMIC;
    pool = D3DPOOL_DEFAULT;
  }
  const D3DFORMAT format = mHasAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
  IDirect3DTexture9* made = nullptr;
  const HRESULT hr = dev->CreateTexture(mWidth, mHeight, 1, usage, format, pool, &made, nullptr);
  if (FAILED(hr) || !made) {
    DebugLog(str::Format("DX Error: %s (0x%x), File %s, Line %d", DxErrorText(int32_t(hr)), uint32_t(hr), "texture", __LINE__));
    // The memory buffer is untouched at this point, so a later call can try again with the same
    // pixels.
    return nullptr;
  }
  if (!mPixels.empty()) {
    D3DLOCKED_RECT lr;
    if (SUCCEEDED(made->LockRect(0, &lr, nullptr, 0))) {
      // Copied row by row because the device may pad its rows: 100 pixels are 400 bytes, but the
      // pitch can be larger.
      for (uint32_t y = 0; y < mHeight; ++y)
        std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * size_t(lr.Pitch), &mPixels[size_t(y) * mWidth],
                    size_t(mWidth) * 4);
      made->UnlockRect(0);
    }
    // The device texture holds the pixels from now on, unless they are to be kept.
    if (mKind != kKindKeepPixels && mKind != kKindKeepPixelsDynamic) std::vector<uint32_t>().swap(mPixels);
  }
  mD3D = made;
  return mD3D;
}

void TTexture::Release() {
  // A locked texture is left alone, since a caller still holds a pointer into its pixels.
  if (!mD3D || mLocked) return;
  // Managed textures survive a lost device; the others are made again at Restore.
  if (mKind == kKindManaged) return;
  if (mKind == kKindKeepPixels || mKind == kKindKeepPixelsDynamic) {
    D3DLOCKED_RECT lr;
    // The pixels are read back while the device texture still exists; if the lock fails, the
    // earlier kept copy stays in place.
    if (SUCCEEDED(mD3D->LockRect(0, &lr, nullptr, D3DLOCK_READONLY))) {
      mPixels.resize(size_t(mWidth) * mHeight);
      for (uint32_t y = 0; y < mHeight; ++y)
        std::memcpy(&mPixels[size_t(y) * mWidth], static_cast<uint8_t*>(lr.pBits) + size_t(y) * size_t(lr.Pitch),
                    size_t(mWidth) * 4);
      mD3D->UnlockRect(0);
    }
  } else if (mKind != kKindRenderTarget) {
    // A dynamic texture keeps no copy, so it gets a zeroed buffer and comes back transparent
    // black.
    mPixels.assign(size_t(mWidth) * mHeight, 0u);
  }
  mD3D->Release();
  // The null pointer is what makes the next GetD3DTexture, from Restore or any other use, build a
  // new texture.
  mD3D = nullptr;
}

void TTexture::Restore() { GetD3DTexture(); }

bool TTexture::Lock(uint32_t** pixels, int32_t* pitch, int mode) {
  // Locks do not nest: a second Lock before Unlock fails and leaves the first one valid.
  if (!pixels || !pitch || mLocked) return false;
  IDirect3DTexture9* d3d = GetD3DTexture();
  // A render target on the device is read back, never written; without a device it is a
  // plain memory texture.
  if (d3d && IsRenderTarget() && mode != kLockRead) return false;
  TMutex* mutex = RendererMutex();
  if (mutex) mutex->Lock();
  bool ok = false;
  // Without a device, a texture that has no buffer, such as a render target, gets a zeroed one so
  // that it can still be locked.
  if (!d3d && mPixels.empty() && !IsSlow()) mPixels.assign(size_t(mWidth) * mHeight, 0u);
  if (d3d && IsRenderTarget()) {
    // Read back through a system-memory copy.
    IDirect3DDevice9* dev = TRenderDevice::GetDevice();
    IDirect3DSurface9* level = nullptr;
    IDirect3DSurface9* copy = nullptr;
    // Zeroed first, so a read-back that fails part-way shows transparent black and not the pixels
    // of an earlier read.
    mPixels.assign(size_t(mWidth) * mHeight, 0u);
    // The chain stops at the first failure, leaving later pointers null, which is why both are
    // tested before their release below.
    if (dev && d3d && SUCCEEDED(d3d->GetSurfaceLevel(0, &level)) &&
        SUCCEEDED(dev->CreateOffscreenPlainSurface(mWidth, mHeight, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
        SUCCEEDED(dev->GetRenderTargetData(level, copy))) {
      D3DLOCKED_RECT lr;
      if (SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
        for (uint32_t y = 0; y < mHeight; ++y)
          std::memcpy(&mPixels[size_t(y) * mWidth], static_cast<uint8_t*>(lr.pBits) + size_t(y) * size_t(lr.Pitch),
                      size_t(mWidth) * 4);
        copy->UnlockRect();
      }
    }
    if (level) level->Release();
    if (copy) copy->Release();
    *pixels = mPixels.data();
    *pitch = int32_t(mWidth);
    // The caller's pointer leads into the memory buffer, so Unlock must not call UnlockRect.
    mLockedDevice = false;
    ok = true;
  } else if (d3d) {
    D3DLOCKED_RECT lr;
    DWORD flags = mode == kLockRead ? D3DLOCK_READONLY : (mode == kLockDiscard ? D3DLOCK_DISCARD : 0);
    if (SUCCEEDED(d3d->LockRect(0, &lr, nullptr, flags))) {
      *pixels = static_cast<uint32_t*>(lr.pBits);
      *pitch = lr.Pitch / 4;
      // A discarding lock returns undefined contents, so they are zeroed here. The fill covers
      // whole rows with their padding, pitch times height pixels.
      if (mode == kLockDiscard) std::fill(*pixels, *pixels + size_t(*pitch) * mHeight, 0u);
      mLockedDevice = true;
      ok = true;
    }
  } else if (!mPixels.empty()) {
    if (mode == kLockDiscard) std::fill(mPixels.begin(), mPixels.end(), 0u);
    *pixels = mPixels.data();
    *pitch = int32_t(mWidth);
    mLockedDevice = false;
    ok = true;
  }
  mLocked = ok;
  mLockedReadOnly = mode == kLockRead;
  // On success the mutex stays held for the caller until Unlock; on failure it is given back here,
  // because Unlock would do nothing.
  if (!ok && mutex) mutex->Unlock();
  return ok;
}

void TTexture::Unlock() {
  // Without this test a stray call would release a renderer mutex that no Lock had taken.
  if (!mLocked) return;
  mLocked = false;
  if (mLockedDevice && mD3D) {
    mD3D->UnlockRect(0);
    // A read-only lock changed nothing, so the copy is refreshed only after a writable one.
    if ((mKind == kKindKeepPixels || mKind == kKindKeepPixelsDynamic) && !mLockedReadOnly) {
      // Keep the pixel copy in step with the device texture.
      D3DLOCKED_RECT lr;
      if (SUCCEEDED(mD3D->LockRect(0, &lr, nullptr, D3DLOCK_READONLY))) {
        mPixels.resize(size_t(mWidth) * mHeight);
        for (uint32_t y = 0; y < mHeight; ++y)
          std::memcpy(&mPixels[size_t(y) * mWidth], static_cast<uint8_t*>(lr.pBits) + size_t(y) * size_t(lr.Pitch),
                      size_t(mWidth) * 4);
        mD3D->UnlockRect(0);
      }
    }
  }
  mLockedDevice = false;
  // Released last, so that the copy back from the device above still runs under the mutex.
  if (TMutex* mutex = RendererMutex()) mutex->Unlock();
}

void TTexture::Clear() {
  // A render target on the device refuses a writing lock, so it is cleared by drawing a
  // transparent rectangle into it.
  if (IsRenderTarget()) {
    TRenderer::Instance()->FillRect(TRect(0, 0, int32_t(mWidth), int32_t(mHeight)), TVec4(0, 0, 0, 0), shared_from_this());
    return;
  }
  uint32_t* p = nullptr;
  int32_t pitch = 0;
  if (!Lock(&p, &pitch, kLockReadWrite)) return;
  for (uint32_t y = 0; y < mHeight; ++y) std::fill(p + size_t(y) * size_t(pitch), p + size_t(y) * size_t(pitch) + mWidth, 0u);
  Unlock();
}

bool TTexture::GetUVRegion(float*, float*, float*, float*, bool*) const { return false; }

void TTexture::GetSurfaceSize(int32_t* width, int32_t* height) const {
  if (width) *width = int32_t(mWidth);
  if (height) *height = int32_t(mHeight);
}

// Builds the quad around the origin, mirrors it, then applies the transform. Flips and quarter
// turns move the corners while the texture coordinates stay as they are. A plain 64 by 32 image
// runs from (-32, -16) to (32, 16) before the transform.
void TTexture::ComputeQuad(const TDrawSpec& spec, TVec2 corners[4], TVec2 uv[2]) const {
  const float W = float(GetWidth()), H = float(GetHeight());
  float left = 0, top = 0, right = W, bottom = H;
  if (spec.flags & TDrawSpec::kSourceRect) {
    left = float(spec.source.left);
    top = float(spec.source.top);
    right = float(spec.source.right);
    bottom = float(spec.source.bottom);
  }
  float w = right - left, h = bottom - top;
  // A region stored turned has its sides exchanged: one 20 wide and 50 high is drawn 50 wide and
  // 20 high.
  if (spec.flags & TDrawSpec::kRotated) std::swap(w, h);
  // With kOffsetIsOrigin an offset of (10, 5) puts the top-left corner at (-10, -5), so that point
  // of the quad lands on the draw position.
  const TVec2 o = (spec.flags & TDrawSpec::kOffsetIsOrigin) ? -spec.offset : TVec2(-w / 2.0f, -h / 2.0f);
  if (spec.flags & TDrawSpec::kRotated) {
    // The source's top-left goes to the quad's top-right and the rest follow round, a quarter turn
    // clockwise on screen.
    corners[0] = o + TVec2(w, 0);
    corners[1] = o + TVec2(w, h);
    corners[2] = o + TVec2(0, h);
    corners[3] = o;
  } else {
    corners[0] = o;
    corners[1] = o + TVec2(w, 0);
    corners[2] = o + TVec2(w, h);
    corners[3] = o + TVec2(0, h);
  }
  if (spec.flags & (TDrawSpec::kFlipVertical | TDrawSpec::kFlipHorizontal)) {
    // Mirrors about the origin, so an off-centre quad moves: x from -10 to 54 becomes 10 to -54.
    // The other branch gives 54 to -10 and covers the same area. For a centred quad both give the
    // same result.
    if (!(spec.flags & TDrawSpec::kFlipInPlace) && !GetNoFlipCenter()) {
      for (int i = 0; i < 4; ++i) {
        if (spec.flags & TDrawSpec::kFlipVertical) corners[i].y = -corners[i].y;
        if (spec.flags & TDrawSpec::kFlipHorizontal) corners[i].x = -corners[i].x;
      }
    } else {
      if (spec.flags & TDrawSpec::kFlipVertical) {
        // Corners 0 and 2, like 1 and 3, are diagonal opposites in both the plain and the turned
        // layout, so the swap mirrors either one.
        std::swap(corners[0].y, corners[2].y);
        std::swap(corners[1].y, corners[3].y);
      }
      if (spec.flags & TDrawSpec::kFlipHorizontal) {
        std::swap(corners[0].x, corners[2].x);
        std::swap(corners[1].x, corners[3].x);
      }
    }
  }
  // Applied last, so flips act along the image's own axes and not those of the screen.
  for (int i = 0; i < 4; ++i) corners[i] = TransformPoint(corners[i], spec.transform);
  if (uv && !(spec.flags & TDrawSpec::kSourceRect)) {
    // The whole texture: 0 / W and W / W without the divisions.
    uv[0] = TVec2(0.0f, 0.0f);
    uv[1] = TVec2(W > 0 ? 1.0f : 0.0f, H > 0 ? 1.0f : 0.0f);
  } else if (uv) {
    // On a 256 wide texture a source from 64 to 128 gives 0.25 and 0.5. A texture of no size gives
    // 0 and avoids the division.
    uv[0] = TVec2(W > 0 ? left / W : 0.0f, H > 0 ? top / H : 0.0f);
    uv[1] = TVec2(W > 0 ? right / W : 0.0f, H > 0 ? bottom / H : 0.0f);
  }
}

void TTexture::Draw(const TDrawSpec& spec) {
  TRenderer* renderer = TRenderer::Instance();
  TVec2 corners[4], uv[2];
  ComputeQuad(spec, corners, uv);
  // The quad's bounding box, for the observer and the culling only.
  const auto box = [&corners](float* minX, float* minY, float* maxX, float* maxY) {
    *minX = *maxX = corners[0].x;
    *minY = *maxY = corners[0].y;
    for (const TVec2& c : corners) {
      *minX = std::min(*minX, c.x);
      *maxX = std::max(*maxX, c.x);
      *minY = std::min(*minY, c.y);
      *maxY = std::max(*maxY, c.y);
    }
  };
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  // The observer sees every draw asked for, drawn or not.
  if (renderer->HasObserver()) {
    box(&minX, &minY, &maxX, &maxY);
    renderer->Notify({TRenderCall::kDrawTexture, TRect(ToInt(minX), ToInt(minY), ToInt(maxX), ToInt(maxY)), spec.color,
                      spec.flags, this});
  }
  if (!renderer->IsIn2d() || IsSlow()) return;
  if (gSoftwareCulling < 0) gSoftwareCulling = TSettings::Get("softwaretextureculling", "0") == "1" ? 1 : 0;
  if (gSoftwareCulling == 1) {
    TRect clip = renderer->GetClipRect();
    // An empty clip rectangle turns culling off for this draw; it does not hide the quad.
    if (clip.right > clip.left) {
      const TRect vp = renderer->GetViewport();
      // Moves the clip rectangle into viewport coordinates, those of the quad: a clip edge at 110
      // in a viewport starting at 100 becomes 10.
      clip = TRect(clip.left - vp.left, clip.top - vp.top, clip.right - vp.left, clip.bottom - vp.top);
      box(&minX, &minY, &maxX, &maxY);
      // Skips only a quad wholly outside; one that just touches an edge is still drawn.
      if (minX > float(clip.right) || maxX < float(clip.left) || minY > float(clip.bottom) || maxY < float(clip.top)) return;
    }
  }
  TVertex quad[4];
  BuildQuadVertices(quad, corners, uv, spec.alpha * spec.color.w, TVec3(spec.color.x, spec.color.y, spec.color.z));
  const std::shared_ptr<T2dEffect>& effect = renderer->GetDefault2dEffect();
  // Sets the texture only when the effect does not hold it already, so a run of draws with one
  // texture skips the change.
  if (!effect->HoldsTexture(this)) effect->SetTexture(shared_from_this());
  if (spec.blendMode == -1) {
    renderer->DrawVertices(6, TVertexArray(quad, 4, 2));
    return;
  }
  const int32_t savedBlend = effect->GetBlendMode();
  // Saved along with the blend mode and put back after it, so this draw leaves both as it found
  // them for the next user of the shared effect.
  const bool savedAlphaTest = effect->GetAlphaTest();
  effect->SetBlendMode(spec.blendMode);
  renderer->DrawVertices(6, TVertexArray(quad, 4, 2));
  effect->SetBlendMode(savedBlend);
  effect->SetAlphaTest(savedAlphaTest);
}

void TTexture::DrawSprite(float x, float y, float alpha, float scale, float rotation, int flags) {
  if (!TRenderer::Instance()->IsIn2d()) return;
  TDrawSpec spec(TVec2(x, y), alpha, scale, flags);
  // Any blend mode other than -1 makes Draw set it for this quad and restore the old one. Unlike
  // the culling setting, this one is looked up on every call.
  if (TSettings::Get("fixdrawsprite", "0") == "1") spec.blendMode = 0;
  spec.transform.Rotate(rotation);
  Draw(spec);
}

}  // namespace QM50
