/*
 * Adds a texture, its filter and its address modes to the base effect's state, and carries them to
 * the device and to and from scene messages. Apply, SetDefaults, saving and loading each handle
 * this class's part, then hand over to TEffect for the rest.
 */
#include "core/render/basiceffect.h"

#include "core/p3d/effect.pb.h"
#include "core/p3d/p3dconvert.h"
#include "core/render/texture.h"
#include "core/render/renderdevice.h"

namespace QM50 {

TEffect::ClassIdType TBasicEffect::ClassId() { return reinterpret_cast<ClassIdType>(&TBasicEffect::ClassId); }

TBasicEffect::~TBasicEffect() = default;

std::shared_ptr<TEffect> TBasicEffect::Clone() const { return std::make_shared<TBasicEffect>(*this); }

bool TBasicEffect::Apply(TRenderDevice* impl, TRenderer* renderer) {
  impl->SetTextureFilter(mTextureFilter);
  impl->SetTextureAddressMode(mAddressU, mAddressV, 0);
  return TEffect::Apply(impl, renderer);
}

void TBasicEffect::SaveToMessage(QmProtoBuf::Effect* message) const {
  QmProtoBuf::BasicEffect* part = message->mutable_basic_effect();
  part->set_texture_filter(TextureFilterToMessage(mTextureFilter));
  part->set_address_u(AddressModeToMessage(mAddressU));
  part->set_address_v(AddressModeToMessage(mAddressV));
  // The name from the file wins, so a name whose texture was not found is still written back.
  if (mTextureName.NotEmpty())
    part->set_texture_name(mTextureName.c_str());
  else if (mTexture)
    part->set_texture_name(mTexture->GetName().c_str());
  TEffect::SaveToMessage(message);
}

void TBasicEffect::LoadFromMessage(const str& path, const QmProtoBuf::Effect& message) {
  const QmProtoBuf::BasicEffect& part = message.basic_effect();
  SetTextureFilter(TextureFilterFromMessage(part.texture_filter()));
  SetTextureAddressMode(AddressModeFromMessage(part.address_u()), AddressModeFromMessage(part.address_v()));
  if (part.has_texture_name()) {
    const str name(part.texture_name().c_str());
    const std::string_view whole = path.View();
    const size_t slash = whole.rfind('/');
    const str folder = slash == std::string_view::npos ? str() : str(whole.data(), int(slash));
    // For the path "maps/room.p3d" and the name "wood" this tries "maps/wood", then "wood".
    std::shared_ptr<TTexture> texture = TTexture::Get(folder + str("/") + name);
    if (!texture) texture = TTexture::Get(name);
    SetTexture(texture);
    // Has to follow SetTexture, which clears the name.
    mTextureName = name;
  }
  TEffect::LoadFromMessage(path, message);
}

void TBasicEffect::SetDefaults() {
  // Written directly rather than through the setter, so mChanged stays as it was; the filter is
  // not touched.
  mAddressU = kAddressWrap;
  mAddressV = kAddressWrap;
  TEffect::SetDefaults();
}

}  // namespace QM50
