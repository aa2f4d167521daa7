/*
 * Forwards effect conversion to TEffect, swapping the argument order when building and ignoring a
 * null message when saving.
 */
#include "core/models/p3dmessages.h"

#include "core/render/effect.h"

namespace QM50 {

std::shared_ptr<TEffect> CreateEffectFromMessage(const QmProtoBuf::Effect& message, const str& fileName) {
  return TEffect::CreateFromMessage(fileName, message);
}

void SaveEffectToMessage(const TEffect& effect, QmProtoBuf::Effect* message) {
  if (message) effect.SaveToMessage(message);
}

}  // namespace QM50
