/*
 * Presents a region of another texture as a texture of its own. Create stores the target, the
 * region and the region's place as fractions of the target's surface. After that the size comes
 * from the region, while the pixel properties, the device texture and the drawing come from the
 * target. Draw moves the caller's source rectangle into the target's coordinates first, and a
 * turned region swaps its axes both there and in the reported size.
 */
#include "core/render/proxytexture.h"

#include "core/asset/assetmanager.h"
#include "core/render/textureoptions.h"

namespace QM50 {

const void* TProxyTexture::TypeTag() { return reinterpret_cast<const void*>(&TProxyTexture::TypeTag); }
const char* TProxyTexture::GetClassName() const { return "TProxyTexture"; }
bool TProxyTexture::IsKindOf(const void* classId) const { return classId == TypeTag() || TTexture::IsKindOf(classId); }

std::shared_ptr<TProxyTexture> TProxyTexture::Create(const str& name, const TRect& region,
                                                     const std::shared_ptr<TTexture>& target, bool rotated) {
  if (!target) return nullptr;
  std::shared_ptr<TProxyTexture> proxy(new TProxyTexture);
  proxy->mNoRotate = ParseTextureOptions(name).noRotate;
  proxy->mTarget = target;
  proxy->mRegion = region;
  int32_t surfaceWidth = 0;
  int32_t surfaceHeight = 0;
  target->GetSurfaceSize(&surfaceWidth, &surfaceHeight);
  // With no known surface size the offsets stay 0 and the scales 1. Otherwise a region from 64 to
  // 128 on a surface 256 wide gets offset 0.25 and scale 0.25.
  if (surfaceWidth > 0 && surfaceHeight > 0) {
    proxy->mUOffset = float(region.left) / float(surfaceWidth);
    proxy->mVOffset = float(region.top) / float(surfaceHeight);
    proxy->mUScale = float(region.right - region.left) / float(surfaceWidth);
    proxy->mVScale = float(region.bottom - region.top) / float(surfaceHeight);
  }
  proxy->mRotated = rotated;
  if (TAssetManager* manager = TAssetManager::Get()) manager->Register(name, proxy, true);
  proxy->mProxyName = name;
  proxy->SetLoadState(kLoaded);
  return proxy;
}

std::shared_ptr<TTexture> TProxyTexture::FindAssetTexture(const str& name) {
  TAssetManager* manager = TAssetManager::Get();
  return manager ? FromAsset(manager->Find(name)) : nullptr;
}

uint32_t TProxyTexture::GetWidth() const {
  // A turned region stored 32 wide and 64 high reports width 64 and height 32.
  return uint32_t(mRotated ? mRegion.bottom - mRegion.top : mRegion.right - mRegion.left);
}

uint32_t TProxyTexture::GetHeight() const {
  return uint32_t(mRotated ? mRegion.right - mRegion.left : mRegion.bottom - mRegion.top);
}

bool TProxyTexture::IsSlow() const { return mTarget->IsSlow(); }
bool TProxyTexture::IsRenderTarget() const { return mTarget->IsRenderTarget(); }
bool TProxyTexture::HasAlpha() const { return mTarget->HasAlpha(); }

void TProxyTexture::ComputeQuad(const TDrawSpec& spec, TVec2 corners[4], TVec2 uv[2]) const {
  if (!mRotated) {
    TTexture::ComputeQuad(spec, corners, uv);
    return;
  }
  TDrawSpec turned = spec;
  turned.flags |= TDrawSpec::kRotated;
  TTexture::ComputeQuad(turned, corners, uv);
}

void TProxyTexture::Draw(const TDrawSpec& spec) {
  TDrawSpec copy = spec;
  if (copy.flags & TDrawSpec::kSourceRect) {
    // The caller's rectangle is in upright coordinates: turn it into the stored region's.
    if (mRotated) {
      // For a region at (100, 200), the upright source (0, 0, 10, 20) becomes (0, 0, 20, 10) here
      // and (100, 200, 120, 210) after the shift.
      copy.source = TRect(copy.source.top, copy.source.left, copy.source.bottom, copy.source.right);
    }
    copy.source = TRect(copy.source.left + mRegion.left, copy.source.top + mRegion.top,
                        copy.source.right + mRegion.left, copy.source.bottom + mRegion.top);
  } else {
    copy.source = mRegion;
  }
  // Set even when the caller gave no rectangle, so that the target uses the region stored above.
  copy.flags |= TDrawSpec::kSourceRect;
  if (mRotated) copy.flags |= TDrawSpec::kRotated;
  mTarget->Draw(copy);
}

bool TProxyTexture::GetUVRegion(float* uOffset, float* vOffset, float* uScale, float* vScale, bool* rotated) const {
  if (uOffset) *uOffset = mUOffset;
  if (vOffset) *vOffset = mVOffset;
  if (uScale) *uScale = mUScale;
  if (vScale) *vScale = mVScale;
  if (rotated) *rotated = mRotated;
  return true;
}

void TProxyTexture::GetSurfaceSize(int32_t* width, int32_t* height) const {
  if (width) *width = 0;
  if (height) *height = 0;
}

host::IDirect3DTexture9* TProxyTexture::GetD3DTexture() { return mTarget->GetD3DTexture(); }

}  // namespace QM50
