/*
 * Builds scene cameras from messages, writes them back, and answers run-time type questions by
 * comparing class ids.
 */
#include "core/models/camera.h"

#include "core/models/p3dmessages.h"

namespace QM50 {

// The function's own address is the class id, so it differs per class and needs no registration.
const void* TCamera::TypeTag() { return reinterpret_cast<const void*>(&TCamera::TypeTag); }
const void* TCameraImpl::TypeTag() { return reinterpret_cast<const void*>(&TCameraImpl::TypeTag); }

TCamera::TCamera(const str& name) : mName(name) { SetLoadState(kLoaded); }
TCamera::~TCamera() = default;

bool TCamera::IsKindOf(const void* classId) const { return classId == TypeTag() || classId == TAsset::TypeTag(); }

TCameraImpl::TCameraImpl(const str& name) : TCamera(name) {}
TCameraImpl::~TCameraImpl() = default;

// Compares its own id first, then asks the base, so a TCameraImpl also answers to the ids of
// TCamera and TAsset.
bool TCameraImpl::IsKindOf(const void* classId) const { return classId == TypeTag() || TCamera::IsKindOf(classId); }

std::shared_ptr<TCamera> TCameraImpl::CreateFromMessage(const str&, const QmProtoBuf::Camera& message) {
  auto camera = std::make_shared<TCameraImpl>(str(message.name().data(), int(message.name().size())));
  TMat4 matrix;
  Mat4FromMessage(message.matrix(), matrix);
  camera->SetMatrix(matrix);
  return camera;
}

void TCameraImpl::SaveToMessage(QmProtoBuf::Camera* message) {
  message->set_name(GetName().c_str(), size_t(GetName().ByteLength()));
  Mat4ToMessage(mMatrix, message->mutable_matrix());
}

}  // namespace QM50
