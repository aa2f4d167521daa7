#pragma once

#include "core/render/effect.h"
#include "core/render/light.h"
#include "core/base/material.h"

namespace QM50 {

// Selects the renderer's toon-shading path: the lighting term N . L of the first light is
// looked up in a ramp (the shading texture) and multiplies the light's and the material's
// diffuse colours and the main texture. Up to three lights of its own, a material and an
// ambient colour; no texture filter or addressing of its own.
class TToonShadingEffect : public TEffect {
 public:
  static constexpr int32_t kLightCount = 3;

  static ClassIdType ClassId();

  // No textures, no own light enabled, all-zero material, no own ambient, and the 3D defaults
  // of the base (counter-clockwise culling, depth test and write on).
  TToonShadingEffect();
  TToonShadingEffect(const TToonShadingEffect& other) = default;
  ~TToonShadingEffect() override;

  const char* GetClassName() const override { return "TToonShadingEffect"; }
  bool IsKindOf(ClassIdType id) const override { return id == ClassId() || TEffect::IsKindOf(id); }
  std::shared_ptr<TEffect> Clone() const override;
  // Shading texture, main texture, lights (at most three slots; slots above are switched off),
  // the own ambient colour when it has one (else the ambient stays as the state block holds
  // it), material, shade mode 3, then the base states.
  bool Apply(TRenderDevice* impl, TRenderer* renderer) override;
  // The main texture (not the shading texture).
  std::shared_ptr<TTexture> GetTexture() const override { return mTexture; }
  // The toon part (texture names, use-ambient flag, ambient colour, material), then the
  // abstract part. Texture names are looked up as they are, not beside the scene file, and
  // written back as the file gave them, found or not.
  void SaveToMessage(QmProtoBuf::Effect* message) const override;
  void LoadFromMessage(const str& path, const QmProtoBuf::Effect& message) override;

  // Plain members: builders set them before the effect is drawn; none marks it changed.
  void SetTexture(const std::shared_ptr<TTexture>& texture) {
    mTexture = texture;
    mTextureName = str();
  }
  void SetShadingTexture(const std::shared_ptr<TTexture>& texture) {
    mShadingTexture = texture;
    mShadingTextureName = str();
  }
  // The texture names the scene file gave; empty once a texture was set by other means.
  const str& GetTextureName() const { return mTextureName; }
  const str& GetShadingTextureName() const { return mShadingTextureName; }
  std::shared_ptr<TTexture> GetShadingTexture() const { return mShadingTexture; }
  void SetMaterial(const TMaterial& material) { mMaterial = material; }
  const TMaterial& GetMaterial() const { return mMaterial; }
  void SetAmbientColor(const TVec4& color) { mAmbientColor = color; }
  const TVec4& GetAmbientColor() const { return mAmbientColor; }
  void SetUseAmbientColor(bool on) { mUseAmbientColor = on; }
  bool GetUseAmbientColor() const { return mUseAmbientColor; }
  // Own light 0..2; null for any other index.
  TLight* GetLight(int32_t index) { return index >= 0 && index < kLightCount ? &mLights[index] : nullptr; }
  const TLight* GetLight(int32_t index) const { return index >= 0 && index < kLightCount ? &mLights[index] : nullptr; }

 protected:
  std::shared_ptr<TTexture> mTexture;
  std::shared_ptr<TTexture> mShadingTexture;
  str mTextureName;
  str mShadingTextureName;
  TLight mLights[kLightCount];
  TMaterial mMaterial{};
  bool mUseAmbientColor = false;
  TVec4 mAmbientColor;
};

}  // namespace QM50
