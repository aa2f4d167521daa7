#pragma once

#include <cstdint>
#include <memory>

#include "core/base/rect.h"
#include "core/render/texture.h"

namespace QM50 {

// A texture that owns no pixels: a rectangular region of another texture (an atlas page or an
// animation sheet), registered under the image's own name. A region stored turned by a quarter
// reports the upright size and draws upright.
class TProxyTexture : public TTexture {
 public:
  static const void* TypeTag();
  const char* GetClassName() const override;
  bool IsKindOf(const void* classId) const override;

  // Registered under the name, the name without options and, unless that ends in "]", without
  // its extension; made loaded. Null when the target is empty.
  static std::shared_ptr<TProxyTexture> Create(const str& name, const TRect& region,
                                               const std::shared_ptr<TTexture>& target, bool rotated);
  // The asset registered under the name as a texture, or null.
  static std::shared_ptr<TTexture> FindAssetTexture(const str& name);

  std::shared_ptr<TTexture> GetTarget() const { return mTarget; }
  const TRect& GetRegion() const { return mRegion; }

  void Release() override {}
  void Restore() override {}
  void Draw(const TDrawSpec& spec) override;
  void CopyTo(int32_t, int32_t, const TRect*, const std::shared_ptr<TTexture>&) override {}
  bool Lock(uint32_t**, int32_t*, int) override { return false; }
  void Unlock() override {}
  bool IsLocked() const override { return false; }
  uint32_t GetWidth() const override;
  uint32_t GetHeight() const override;
  str GetName() const override { return mProxyName; }
  bool IsSlow() const override;
  bool IsRenderTarget() const override;
  bool HasAlpha() const override;
  void Clear() override {}
  bool Save(const str&, float) override { return false; }
  void ComputeQuad(const TDrawSpec& spec, TVec2 corners[4], TVec2 uv[2]) const override;
  bool IsRotated() const override { return mRotated; }
  bool IsNoRotate() const override { return mNoRotate; }
  bool GetUVRegion(float* uOffset, float* vOffset, float* uScale, float* vScale, bool* rotated) const override;
  void GetSurfaceSize(int32_t* width, int32_t* height) const override;
  host::IDirect3DTexture9* GetD3DTexture() override;
  std::shared_ptr<TTexture> GetSourceTexture() override { return mTarget; }
  virtual void OnLoaded() {}

 private:
  TProxyTexture() = default;

  std::shared_ptr<TTexture> mTarget;
  float mUOffset = 0;
  float mVOffset = 0;
  float mUScale = 1;
  float mVScale = 1;
  TRect mRegion;
  bool mRotated = false;
  bool mNoRotate = false;
  str mProxyName;
};

}  // namespace QM50
