#pragma once

#include "core/render/effect.h"

namespace QM50 {

// An effect with a texture, a texture filter and the stage-0 texture address modes.
class TBasicEffect : public TEffect {
 public:
  enum ETextureFilter : int32_t { kFilterPoint = 0, kFilterLinear = 1 };
  enum EAddressMode : int32_t { kAddressClamp = 0, kAddressWrap = 1, kAddressMirror = 2 };

  static ClassIdType ClassId();

  TBasicEffect() = default;
  TBasicEffect(const TBasicEffect& other) = default;
  ~TBasicEffect() override;

  const char* GetClassName() const override { return "TBasicEffect"; }
  bool IsKindOf(ClassIdType id) const override { return id == ClassId() || TEffect::IsKindOf(id); }
  std::shared_ptr<TEffect> Clone() const override;
  bool Apply(TRenderDevice* impl, TRenderer* renderer) override;
  // Wrap addressing, then the 3D defaults of the base.
  void SetDefaults() override;
  std::shared_ptr<TTexture> GetTexture() const override { return mTexture; }
  // The basic part: filter, addressing and the texture's name (as the scene file gave it,
  // else the texture's asset name); then the base's parts.
  void SaveToMessage(QmProtoBuf::Effect* message) const override;
  // A named texture is looked for beside the scene file first, then by its name alone; the
  // name is kept as the file gave it, found or not.
  void LoadFromMessage(const str& path, const QmProtoBuf::Effect& message) override;

  // Replaces the texture without marking the effect changed: the renderer binds the texture
  // on every draw and flushes by itself when the bound texture changes.
  void SetTexture(const std::shared_ptr<TTexture>& texture) {
    if (mTexture != texture) mTexture = texture;
    if (mTextureName.NotEmpty()) mTextureName = str();
  }
  // Whether SetTexture(texture) would leave the effect as it is (so a caller drawing the same
  // texture again need not make a shared pointer to it).
  bool HoldsTexture(const TTexture* texture) const { return mTexture.get() == texture && mTextureName.IsEmpty(); }
  // The texture name the scene file gave; empty once the texture was set by other means.
  const str& GetTextureName() const { return mTextureName; }
  void SetTextureFilter(int32_t filter) { Assign(mTextureFilter, filter, mChanged); }
  void SetTextureAddressMode(int32_t u, int32_t v) {
    Assign(mAddressU, u, mChanged);
    Assign(mAddressV, v, mChanged);
  }
  int32_t GetTextureFilter() const { return mTextureFilter; }
  int32_t GetTextureAddressModeU() const { return mAddressU; }
  int32_t GetTextureAddressModeV() const { return mAddressV; }

 protected:
  std::shared_ptr<TTexture> mTexture;
  str mTextureName;
  int32_t mTextureFilter = kFilterLinear;
  int32_t mAddressU = kAddressClamp;
  int32_t mAddressV = kAddressClamp;
};

}  // namespace QM50
