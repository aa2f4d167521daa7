#pragma once

#include "core/render/basiceffect.h"
#include "core/render/light.h"
#include "core/base/material.h"

namespace QM50 {

// The lit effect of meshes: a textured effect with a lighting material, up to four lights of
// its own, an ambient colour and a shade mode. The lighting itself is the renderer's.
class T3dEffect : public TBasicEffect {
 public:
  enum EShadeMode : int32_t { kShadeFlat = 1, kShadeGouraud = 2, kShadeToon = 3 };
  static constexpr int32_t kLightCount = 4;

  static ClassIdType ClassId();

  // All-zero material, no own light enabled, no own ambient, Gouraud shading, and the 3D
  // defaults (wrap addressing, counter-clockwise culling, depth test and write on).
  T3dEffect();
  T3dEffect(const T3dEffect& other) = default;
  ~T3dEffect() override;

  const char* GetClassName() const override { return "T3dEffect"; }
  bool IsKindOf(ClassIdType id) const override { return id == ClassId() || TBasicEffect::IsKindOf(id); }
  std::shared_ptr<TEffect> Clone() const override;
  // Texture filter, addressing and the base states, then material, shade mode, ambient colour
  // (the renderer's default unless the effect has its own) and the lights: the enabled own
  // lights first, then the enabled scene lights, at most four slots; slots above are switched
  // off.
  bool Apply(TRenderDevice* impl, TRenderer* renderer) override;
  // The basic and abstract parts, then the 3D part: material, use-ambient flag, shade mode
  // and ambient colour (own lights are not stored).
  void SaveToMessage(QmProtoBuf::Effect* message) const override;
  void LoadFromMessage(const str& path, const QmProtoBuf::Effect& message) override;

  // Builders set these while making an effect, before it is drawn; none marks it changed.
  void SetShadeMode(int32_t mode) { mShadeMode = mode; }
  int32_t GetShadeMode() const { return mShadeMode; }
  void SetMaterial(const TMaterial& material) { mMaterial = material; }
  const TMaterial& GetMaterial() const { return mMaterial; }
  void SetAmbientColor(const TVec4& color) { mAmbientColor = color; }
  const TVec4& GetAmbientColor() const { return mAmbientColor; }
  void SetUseAmbientColor(bool on) { mUseAmbientColor = on; }
  bool GetUseAmbientColor() const { return mUseAmbientColor; }
  // Own light 0..3; null for any other index.
  TLight* GetLight(int32_t index) { return index >= 0 && index < kLightCount ? &mLights[index] : nullptr; }
  const TLight* GetLight(int32_t index) const { return index >= 0 && index < kLightCount ? &mLights[index] : nullptr; }

 protected:
  TMaterial mMaterial{};
  TLight mLights[kLightCount];
  TVec4 mAmbientColor;
  bool mUseAmbientColor = false;
  int32_t mShadeMode = kShadeGouraud;
};

// Fills light slots 0, 1, ... of the state block with the enabled lights of `own`, then with the
// enabled lights of the renderer's scene list, stopping at `limit` slots, and switches off every
// slot above the ones filled. Returns the number of slots filled.
int32_t ApplyEffectLights(TRenderDevice* impl, const TRenderer* renderer, const TLight* own, int32_t ownCount,
                          int32_t limit);

}  // namespace QM50
