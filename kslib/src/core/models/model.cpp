/*
 * Draws models as lists of mesh entries, each under its own effect, either rigidly or posed by a
 * skeleton, and writes them to protobuf messages. Skinned models are also built from messages;
 * their entries are resolved by registered name, so the meshes of the file have to be registered
 * first. Both drawing paths set the caller's world matrix on the shared renderer, draw the entries
 * and put the former matrix back.
 */
#include "core/models/model.h"

#include "core/asset/assetmanager.h"
#include "core/base/debuglog.h"
#include "core/models/mesh.h"
#include "core/models/p3dmessages.h"
#include "core/render/effect.h"
#include "core/render/renderer.h"
#include "core/render/toonshadingeffect.h"

namespace QM50 {

const void* TModel::TypeTag() { return reinterpret_cast<const void*>(&TModel::TypeTag); }
const void* TModelImpl::TypeTag() { return reinterpret_cast<const void*>(&TModelImpl::TypeTag); }
const void* TSkinnedModel::TypeTag() { return reinterpret_cast<const void*>(&TSkinnedModel::TypeTag); }

TModel::~TModel() = default;

bool TModel::IsKindOf(const void* classId) const {
  if (classId == TypeTag() || classId == TAsset::TypeTag()) return true;
  const std::shared_ptr<TAsset> source = GetSourceAsset();
  return source ? source->IsKindOf(classId) : false;
}

bool TModel::IsA(const void* classId) const { return classId == TypeTag() || classId == TAsset::TypeTag(); }

// ---------------------------------------------------------------------------------------------
// TModelImpl

TModelImpl::TModelImpl(const str& name, const TMeshList& entries, const TMat4& transform)
    : TModel(name), mMeshes(entries), mTransform(transform) {}

TModelImpl::~TModelImpl() = default;

bool TModelImpl::IsKindOf(const void* classId) const { return classId == TypeTag() || TModel::IsKindOf(classId); }

// A load that failed is not tried again from here, since the state is then no longer kNotLoaded.
void TModelImpl::EnsureLoaded() {
  if (GetLoadState() == kNotLoaded) RequestLoadNow();
}

// Hands out the member itself, so a change made through the reference is what WriteEntries later
// saves.
TMat4& TModelImpl::GetTransform() {
  EnsureLoaded();
  return mTransform;
}

TModel::TMeshList& TModelImpl::GetMeshes() {
  EnsureLoaded();
  return mMeshes;
}

// The first match wins when names repeat. The pointer leads into mMeshes, so it holds only while
// that entry stays in the list.
TModel::TModelMeshData* TModelImpl::FindMesh(const str& name) {
  EnsureLoaded();
  for (TModelMeshData& entry : mMeshes)
    if (entry.mesh && entry.mesh->GetName() == name) return &entry;
  return nullptr;
}

// Draws the entries it is given, not mMeshes, under world alone: mTransform is not applied here
// and the tracks are ignored.
void TModelImpl::Draw(const TMeshList& entries, const TAnimationTrackList&, const TMat4& world) {
  EnsureLoaded();
  TRenderer* renderer = TRenderer::Instance();
  if (!renderer) return;
  TMat4 kept;
  renderer->GetWorldMatrix(&kept);
  renderer->SetWorldMatrix(world);
  for (const TModelMeshData& entry : entries) {
    // Set before the mesh draws, because a mesh draws under the renderer's current effect.
    renderer->SetEffect(entry.effect);
    if (entry.mesh) entry.mesh->Draw();
  }
  renderer->SetWorldMatrix(kept);
}

// Expects a loaded model; both SaveToMessage versions load first. Entries are appended in list
// order.
void TModelImpl::WriteEntries(QmProtoBuf::Model* message) {
  message->set_name(GetName().c_str(), size_t(GetName().ByteLength()));
  Mat4ToMessage(mTransform, message->mutable_transform());
  for (const TModelMeshData& entry : mMeshes) {
    QmProtoBuf::Model_MeshData* data = message->add_meshes();
    const str meshName = entry.mesh ? entry.mesh->GetName() : str();
    data->set_mesh_name(meshName.c_str(), size_t(meshName.ByteLength()));
    data->set_flag(entry.flag);
    data->set_attach_node_id(entry.attachNode.c_str(), size_t(entry.attachNode.ByteLength()));
    // mutable_effect creates the field, so it is called only for a real effect; BuildModelMeshList
    // tells the two cases apart with has_effect.
    if (entry.effect) SaveEffectToMessage(*entry.effect, data->mutable_effect());
  }
}

void TModelImpl::SaveToMessage(QmProtoBuf::Model* message) {
  EnsureLoaded();
  WriteEntries(message);
}

// ---------------------------------------------------------------------------------------------
// TSkinnedModel

TSkinnedModel::TSkinnedModel(const str& name, const std::shared_ptr<TSkeleton>& skeleton, const TMeshList& entries,
                             const TMat4& transform)
    : TModelImpl(name, entries, transform), mSkeleton(skeleton ? std::make_shared<TSkeleton>(*skeleton) : nullptr) {
  // All parts were passed in, so nothing is left to load and EnsureLoaded does nothing from here
  // on. The skeleton is a separate object copied from the one passed in.
  SetLoadState(kLoaded);
}

TSkinnedModel::~TSkinnedModel() = default;

bool TSkinnedModel::IsKindOf(const void* classId) const {
  return classId == TypeTag() || classId == TModelImpl::TypeTag() || TModel::IsKindOf(classId);
}

TMat4 TSkinnedModel::GetIdentityTransform() {
  EnsureLoaded();
  return TMat4();
}

void TSkinnedModel::Draw(const TMeshList& entries, const TAnimationTrackList& tracks, const TMat4& world) {
  EnsureLoaded();
  if (!mSkeleton) {
    TModelImpl::Draw(entries, tracks, world);
    return;
  }
  // The tracks are applied before the bones are updated, so that the bones follow the new pose.
  // Both happen ahead of the renderer check, so the pose changes even when nothing can be drawn.
  mSkeleton->ApplyAnimations(tracks);
  mSkeleton->UpdateBones();
  TRenderer* renderer = TRenderer::Instance();
  if (!renderer) return;
  TMat4 kept;
  renderer->GetWorldMatrix(&kept);
  renderer->SetWorldMatrix(world);
  for (const TModelMeshData& entry : entries) {
    renderer->SetEffect(entry.effect);
    mSkeleton->DrawMesh(entry.mesh, entry.attachNode);
  }
  renderer->SetWorldMatrix(kept);
}

// A model without a skeleton is written without that field, and CreateFromMessage returns null for
// such a message.
void TSkinnedModel::SaveToMessage(QmProtoBuf::Model* message) {
  EnsureLoaded();
  if (mSkeleton) mSkeleton->SaveToMessage(message->mutable_skeleton());
  WriteEntries(message);
}

std::shared_ptr<TMesh> FindFileMesh(const str& fileName, const str& meshName) {
  TAssetManager* manager = TAssetManager::Get();
  if (!manager) return nullptr;
  return AssetCast<TMesh>(manager->Find(fileName + "<" + meshName + ">"));
}

TModel::TMeshList BuildModelMeshList(const str& fileName, const QmProtoBuf::Model& message) {
  TModel::TMeshList entries;
  for (const auto& data : message.meshes()) {
    std::shared_ptr<TMesh> mesh = FindFileMesh(fileName, str(data.mesh_name().data(), int(data.mesh_name().size())));
    // An entry whose mesh is not found is dropped without a log line, so the list can be shorter
    // than the message's.
    if (!mesh) continue;
    TModel::TModelMeshData entry(mesh);
    if (data.has_effect()) {
      entry.effect = CreateEffectFromMessage(data.effect(), fileName);
      // The entry stays in the model and draws nothing; say so once, here, rather than never.
      if (!entry.effect)
        DebugLog(str::Format("TSkinnedModel : %s: model %s, entry %s: its effect could not be built; the entry draws "
                             "nothing",
                             fileName, str(message.name().data(), int(message.name().size())), mesh->GetName()));
      // Toon textures are looked up by their plain asset name only, so a file shipped beside
      // its textures draws its toon passes without them: say which.
      for (std::shared_ptr<TEffect> pass = entry.effect; pass; pass = pass->GetNextPass()) {
        // The class id check is what makes the cast below valid; passes of other kinds are
        // skipped.
        if (!pass->IsKindOf(TToonShadingEffect::ClassId())) continue;
        const auto& toon = static_cast<const TToonShadingEffect&>(*pass);
        // Handles both textures of the pass alike. An empty name means no texture was asked for
        // and is not reported.
        for (const auto& [name, texture] : {std::pair(toon.GetTextureName(), toon.GetTexture()),
                                            std::pair(toon.GetShadingTextureName(), toon.GetShadingTexture())})
          if (name.NotEmpty() && !texture)
            DebugLog(str::Format("TSkinnedModel : %s: model %s, entry %s: no toon texture %s (toon textures are found "
                                 "by their asset name, not beside the file)",
                                 fileName, str(message.name().data(), int(message.name().size())), mesh->GetName(),
                                 name));
      }
    }
    entry.flag = data.flag();
    entries.PushBack(entry);
  }
  return entries;
}

// A message without a skeleton gives null without a log line; one whose skeleton cannot be built
// gives null with one.
std::shared_ptr<TModel> TSkinnedModel::CreateFromMessage(const str& fileName, const QmProtoBuf::Model& message) {
  if (!message.has_skeleton()) return nullptr;
  const str name(message.name().data(), int(message.name().size()));
  const std::shared_ptr<TSkeleton> skeleton = TSkeleton::CreateFromMessage(message.skeleton());
  if (!skeleton) {
    DebugLog(str::Format("TSkinnedModel : model %s refused: its skeleton was refused", name));
    return nullptr;
  }
  const TModel::TMeshList entries = BuildModelMeshList(fileName, message);
  TMat4 transform;
  Mat4FromMessage(message.transform(), transform);
  auto model = std::make_shared<TSkinnedModel>(name, skeleton, entries, transform);
  // The key has the same form as a mesh's, so the models and meshes of a file share one set of
  // names.
  if (TAssetManager* manager = TAssetManager::Get()) manager->Register(fileName + "<" + name + ">", model, false);
  return model;
}

}  // namespace QM50
