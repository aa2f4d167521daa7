#include "core/render/basiceffect.h"

#include "core/render/texture.h"
#include "platform/rendererimpl.h"

namespace QM50 {

TEffect::ClassIdType TBasicEffect::ClassId() { return reinterpret_cast<ClassIdType>(&TBasicEffect::ClassId); }

TBasicEffect::~TBasicEffect() = default;

std::shared_ptr<TEffect> TBasicEffect::Clone() const { return std::make_shared<TBasicEffect>(*this); }

bool TBasicEffect::Apply(TRendererImpl* impl, TRenderer* renderer) {
  impl->SetTextureFilter(mTextureFilter);
  impl->SetTextureAddressMode(mAddressU, mAddressV, 0);
  return TEffect::Apply(impl, renderer);
}

void TBasicEffect::SetDefaults() {
  mAddressU = kAddressWrap;
  mAddressV = kAddressWrap;
  TEffect::SetDefaults();
}

}  // namespace QM50
