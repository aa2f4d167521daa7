/*
 * Passes the members of a toon effect to the render device and converts them to and from the scene
 * message. Apply sets the effect's own states first and leaves the rest to TEffect::Apply, whose
 * result it returns. Saving and loading mirror each other field by field; the effect's own lights
 * are neither written nor read here.
 */
#include "core/render/toonshadingeffect.h"

#include "core/p3d/effect.pb.h"
#include "core/p3d/p3dconvert.h"
#include "core/render/effect3d.h"
#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "core/render/renderdevice.h"

namespace QM50 {

// The function's own address serves as the class id, which is what IsKindOf compares.
TEffect::ClassIdType TToonShadingEffect::ClassId() {
  return reinterpret_cast<ClassIdType>(&TToonShadingEffect::ClassId);
}

TToonShadingEffect::TToonShadingEffect() {
  for (TLight& light : mLights) light.enabled = false;
  TEffect::SetDefaults();
}

TToonShadingEffect::~TToonShadingEffect() = default;

// The copy shares both textures with the original but has its own lights, material and colours.
std::shared_ptr<TEffect> TToonShadingEffect::Clone() const { return std::make_shared<TToonShadingEffect>(*this); }

bool TToonShadingEffect::Apply(TRenderDevice* impl, TRenderer* renderer) {
  impl->SetShadingTexture(mShadingTexture);
  // Without a renderer the device keeps whatever main texture it had.
  if (renderer) impl->SetTexture(renderer->SetTexture(mTexture));
  ApplyEffectLights(impl, renderer, mLights, kLightCount, kLightCount);
  if (mUseAmbientColor) impl->SetAmbientColor(mAmbientColor);
  impl->SetMaterial(mMaterial);
  impl->SetShadeMode(T3dEffect::kShadeToon);
  return TEffect::Apply(impl, renderer);
}

void TToonShadingEffect::SaveToMessage(QmProtoBuf::Effect* message) const {
  QmProtoBuf::ToonShadingEffect* part = message->mutable_toon_shading_effect();
  // The setter clears the stored name, so a texture set by code is saved under its GetName. With
  // neither, the field stays unset.
  if (mTextureName.NotEmpty())
    part->set_texture_name(mTextureName.c_str());
  else if (mTexture)
    part->set_texture_name(mTexture->GetName().c_str());
  if (mShadingTextureName.NotEmpty())
    part->set_shading_texture_name(mShadingTextureName.c_str());
  else if (mShadingTexture)
    part->set_shading_texture_name(mShadingTexture->GetName().c_str());
  part->set_use_ambient_color(mUseAmbientColor);
  ColorVec4ToMessage(mAmbientColor, part->mutable_ambient_color());
  MaterialToMessage(mMaterial, part->mutable_material());
  TEffect::SaveToMessage(message);
}

void TToonShadingEffect::LoadFromMessage(const str& path, const QmProtoBuf::Effect& message) {
  const QmProtoBuf::ToonShadingEffect& part = message.toon_shading_effect();
  if (part.has_texture_name()) {
    mTextureName = str(part.texture_name().c_str());
    mTexture = TTexture::Get(mTextureName);
  }
  if (part.has_shading_texture_name()) {
    mShadingTextureName = str(part.shading_texture_name().c_str());
    mShadingTexture = TTexture::Get(mShadingTextureName);
  }
  // Absent texture names leave the current textures alone, but these fields are read
  // unconditionally, so absent ones take the message's defaults.
  mUseAmbientColor = part.use_ambient_color();
  ColorVec4FromMessage(part.ambient_color(), mAmbientColor);
  MaterialFromMessage(part.material(), mMaterial);
  TEffect::LoadFromMessage(path, message);
}

}  // namespace QM50
