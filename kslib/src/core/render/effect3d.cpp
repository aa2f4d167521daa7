/*
 * Puts the state of a lit mesh effect on the render device and moves it to and from its message.
 * Applying, saving and loading each let the basic effect go first and then add the 3D part.
 * ApplyEffectLights stands outside the class and shares a limited run of light slots between an
 * effect's own lights and the scene's.
 */
#include "core/render/effect3d.h"

#include "core/p3d/effect.pb.h"
#include "core/p3d/p3dconvert.h"
#include "core/render/renderer.h"
#include "core/render/renderdevice.h"

namespace QM50 {

TEffect::ClassIdType T3dEffect::ClassId() { return reinterpret_cast<ClassIdType>(&T3dEffect::ClassId); }

T3dEffect::T3dEffect() {
  for (TLight& light : mLights) light.enabled = false;
  TBasicEffect::SetDefaults();
}

T3dEffect::~T3dEffect() = default;

std::shared_ptr<TEffect> T3dEffect::Clone() const { return std::make_shared<T3dEffect>(*this); }

bool T3dEffect::Apply(TRenderDevice* impl, TRenderer* renderer) {
  const bool result = TBasicEffect::Apply(impl, renderer);
  impl->SetMaterial(mMaterial);
  impl->SetShadeMode(mShadeMode);
  // With neither an own ambient colour nor a renderer, nothing is set and the device is left with
  // the ambient colour it had.
  if (mUseAmbientColor)
    impl->SetAmbientColor(mAmbientColor);
  else if (renderer)
    impl->SetAmbientColor(renderer->GetAmbientColor());
  ApplyEffectLights(impl, renderer, mLights, kLightCount, kLightCount);
  return result;
}

void T3dEffect::SaveToMessage(QmProtoBuf::Effect* message) const {
  TBasicEffect::SaveToMessage(message);
  QmProtoBuf::Effect3d* part = message->mutable_effect3d();
  MaterialToMessage(mMaterial, part->mutable_material());
  part->set_use_ambient_color(mUseAmbientColor);
  part->set_shade_mode(ShadeModeToMessage(mShadeMode));
  ColorVec4ToMessage(mAmbientColor, part->mutable_ambient_color());
}

void T3dEffect::LoadFromMessage(const str& path, const QmProtoBuf::Effect& message) {
  TBasicEffect::LoadFromMessage(path, message);
  // For a message without a 3D part, protobuf hands back the default instance, so the fields below
  // take default values.
  const QmProtoBuf::Effect3d& part = message.effect3d();
  MaterialFromMessage(part.material(), mMaterial);
  mUseAmbientColor = part.use_ambient_color();
  mShadeMode = ShadeModeFromMessage(part.shade_mode());
  ColorVec4FromMessage(part.ambient_color(), mAmbientColor);
}

// With own lights 0 and 2 enabled, three scene lights on and a limit of 4, the own ones take slots
// 0 and 1, the first two scene lights take 2 and 3, and the third is left out.
int32_t ApplyEffectLights(TRenderDevice* impl, const TRenderer* renderer, const TLight* own, int32_t ownCount,
                          int32_t limit) {
  int32_t n = 0;
  for (int32_t i = 0; i < ownCount && n < limit; ++i) {
    if (own[i].enabled) impl->SetLight(n++, own[i]);
  }
  if (renderer) {
    for (const TLight& light : renderer->GetSceneLights()) {
      if (n >= limit) break;
      if (light.enabled) impl->SetLight(n++, light);
    }
  }
  // A slot left lit by an earlier draw would light this one too.
  impl->DisableLightsFrom(n);
  return n;
}

}  // namespace QM50
