#include "core/render/toonshadingeffect.h"

#include "core/render/effect3d.h"
#include "core/render/renderer.h"
#include "core/render/texture.h"

namespace QM50 {

TEffect::ClassIdType TToonShadingEffect::ClassId() {
  return reinterpret_cast<ClassIdType>(&TToonShadingEffect::ClassId);
}

TToonShadingEffect::TToonShadingEffect() {
  for (TLight& light : mLights) light.enabled = false;
  TEffect::SetDefaults();
}

TToonShadingEffect::~TToonShadingEffect() = default;

std::shared_ptr<TEffect> TToonShadingEffect::Clone() const { return std::make_shared<TToonShadingEffect>(*this); }

bool TToonShadingEffect::Apply(TRendererImpl* impl, TRenderer* renderer) {
  impl->SetShadingTexture(mShadingTexture);
  if (renderer) impl->SetTexture(renderer->SetTexture(mTexture));
  ApplyEffectLights(impl, renderer, mLights, kLightCount, kLightCount);
  if (mUseAmbientColor) impl->SetAmbientColor(mAmbientColor);
  impl->SetMaterial(mMaterial);
  impl->SetShadeMode(T3dEffect::kShadeToon);
  return TEffect::Apply(impl, renderer);
}

}  // namespace QM50
