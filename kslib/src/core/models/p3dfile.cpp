/*
 * Reads a scene file from disk, parses it into one message and passes each part to its builder,
 * collecting what the builders return in the container's lists. Load does this at most once:
 * mResult remembers the outcome, good or bad, and hands it back when the load state has been reset
 * in between.
 */
#include "core/models/p3dfile.h"

#include <vector>

#include <google/protobuf/stubs/common.h>

#include "core/base/heappolicy.h"
#include "core/file/file.h"
#include "core/models/camera.h"
#include "core/models/mesh.h"
#include "core/models/model.h"
#include "core/models/p3dmessages.h"
#include "core/models/skeletalanimation.h"
#include "core/models/skinmesh.h"

namespace QM50 {

const void* TP3dFile::TypeTag() { return reinterpret_cast<const void*>(&TP3dFile::TypeTag); }

TP3dFile::TP3dFile(const str& name) : mFileName(name) {}
TP3dFile::~TP3dFile() = default;

bool TP3dFile::IsKindOf(const void* classId) const { return classId == TypeTag() || TContainerFileImpl::IsKindOf(classId); }

bool TP3dFile::Load() {
  if (GetLoadState() != kNotLoaded) return GetLoadState() == kLoaded;
  if (mResult != kNotLoaded) {
    // Read before: the loader queued the container again after a device change.
    SetLoadState(mResult);
    return mResult == kLoaded;
  }
  // An empty name leaves both states at not loaded, so unlike a failed read it is not remembered.
  if (mFileName.IsEmpty()) return false;
  const THeapPolicy::TLargeLoad largeLoad;  // the file, its messages and the meshes built from them

  auto fail = [this]() {
    mResult = kFailed;
    SetLoadState(kFailed);
    return false;
  };
  std::vector<uint8_t> buffer;
  {
    TFile file;
    // Asset options ("?...") name no part of the file.
    if (!file.Open(StripAssetOptions(mFileName), 0)) return fail();
    const int size = file.GetSize();
    if (size < 0) return fail();
    // The spare byte gives Read a real buffer even when the size is 0; the later resize cuts it
    // off, so the parser sees exactly the file's bytes.
    buffer.resize(size_t(size) + 1);
    if (file.Read(buffer.data(), size) != size) return fail();
    buffer.resize(size_t(size));
    file.Close();
  }

  GOOGLE_PROTOBUF_VERIFY_VERSION;
  QmProtoBuf::P3dFile message;
  if (!ParseP3dMessage(message, buffer.data(), buffer.size())) return fail();
  buffer.clear();

  const str base = GetBaseName();
  // A builder that returns null costs only its own item: the loops go on, and the container still
  // ends up loaded.
  for (const auto& animation : message.skeletal_animations())
    if (auto built = TSkeletalAnimation::CreateFromMessage(base, animation)) mAnimations.PushBack(built);
  for (const auto& camera : message.cameras())
    if (auto built = TCameraImpl::CreateFromMessage(base, camera)) mCameras.PushBack(built);
  for (const auto& mesh : message.meshes())
    if (auto built = TMeshImpl::CreateFromMessage(base, mesh)) mMeshes.PushBack(built);
  for (const auto& skin : message.skins())
    if (auto built = TSkinMesh::CreateFromMessage(base, skin)) mMeshes.PushBack(built);
  for (const auto& model : message.models()) {
    if (!model.has_skeleton()) continue;
    if (auto built = TSkinnedModel::CreateFromMessage(base, model)) mModels.PushBack(built);
  }
  mResult = kLoaded;
  SetLoadState(kLoaded);
  return true;
}

}  // namespace QM50
