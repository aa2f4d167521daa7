/*
 * Tells animation types apart by tags, the address of a class's own TypeTag function serving as
 * its id. IsKindOf passes a tag it does not know on to the source asset; IsA does not.
 */
#include "core/render/animation.h"

namespace QM50 {

const void* TAnimation::TypeTag() { return reinterpret_cast<const void*>(&TAnimation::TypeTag); }
const void* T2dAnimation::TypeTag() { return reinterpret_cast<const void*>(&T2dAnimation::TypeTag); }

TAnimation::~TAnimation() = default;

bool TAnimation::IsKindOf(const void* classId) const {
  if (classId == TypeTag() || classId == TAsset::TypeTag()) return true;
  const std::shared_ptr<TAsset> source = GetSourceAsset();
  return source ? source->IsKindOf(classId) : false;
}

bool TAnimation::IsA(const void* classId) const { return classId == TypeTag() || classId == TAsset::TypeTag(); }

}  // namespace QM50
