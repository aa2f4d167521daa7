#include "core/models/p3dmessages.h"

#include "core/render/effect.h"

namespace QM50 {

std::shared_ptr<TEffect> CreateEffectFromMessage(const QmProtoBuf::Effect&, const str&) { return nullptr; }

void SaveEffectToMessage(const TEffect&, QmProtoBuf::Effect*) {}

}  // namespace QM50
