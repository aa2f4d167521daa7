/*
 * Gives the 2D effect its class id and its copy, and saves it as the basic effect plus an empty 2D
 * part.
 */
#include "core/render/effect2d.h"

#include "core/p3d/effect.pb.h"

namespace QM50 {

TEffect::ClassIdType T2dEffect::ClassId() { return reinterpret_cast<ClassIdType>(&T2dEffect::ClassId); }

T2dEffect::~T2dEffect() = default;

std::shared_ptr<TEffect> T2dEffect::Clone() const { return std::make_shared<T2dEffect>(*this); }

void T2dEffect::SaveToMessage(QmProtoBuf::Effect* message) const {
  TBasicEffect::SaveToMessage(message);
  message->mutable_effect2d();
}

}  // namespace QM50
