#include "core/models/skinmesh.h"

#include <cstring>

#include "core/asset/assetmanager.h"
#include "core/base/debuglog.h"
#include "core/models/p3dmessages.h"
#include "core/models/skeleton.h"

namespace QM50 {

const void* TSkinMesh::TypeTag() { return reinterpret_cast<const void*>(&TSkinMesh::TypeTag); }

TSkinMesh::TSkinMesh(const str& name, const std::shared_ptr<TMeshImpl>& baseMesh, const std::vector<TSkinWeights>& weights,
                     const std::vector<TMat4>& inverseBindMatrices, const std::vector<str>& boneNames)
    : TMesh(name), mBase(baseMesh), mWeights(weights), mBoneNames(boneNames) {
  // One record per base vertex: a missing record names no bone (the vertex keeps its bind
  // position), extra ones have no vertex.
  mWeights.resize(size_t(GetVertexCount()));
  mBones.resize(inverseBindMatrices.size());
  for (size_t i = 0; i < inverseBindMatrices.size(); ++i) mBones[i].inverseBind = inverseBindMatrices[i];
  SetLoadState(kLoaded);
}

TSkinMesh::~TSkinMesh() {
  delete[] mSkinnedPNT;
  delete[] mSkinned;
}

bool TSkinMesh::IsKindOf(const void* classId) const { return classId == TypeTag() || TMesh::IsKindOf(classId); }

void TSkinMesh::EnsureSkinnedVertices() {
  if (mSkinnedPNT || mSkinned || !mBase) return;
  const int32_t count = mBase->GetVertexCount();
  if (count <= 0) return;
  if (const TVertexPNT* base = mBase->GetVerticesPNT()) {
    mSkinnedPNT = new TVertexPNT[size_t(count)];
    std::memcpy(static_cast<void*>(mSkinnedPNT), base, sizeof(TVertexPNT) * size_t(count));
  } else if (const TVertex* base = mBase->GetVertices()) {
    mSkinned = new TVertex[size_t(count)];
    std::memcpy(static_cast<void*>(mSkinned), base, sizeof(TVertex) * size_t(count));
  }
}

TVertexPNT* TSkinMesh::GetVerticesPNT() {
  EnsureSkinnedVertices();
  return mSkinnedPNT;
}

TVertex* TSkinMesh::GetVertices() {
  EnsureSkinnedVertices();
  return mSkinned;
}

void TSkinMesh::UpdateBoneMatrices(const TSkeleton& skeleton) {
  auto it = mBoneMaps.find(skeleton.GetName());
  if (it == mBoneMaps.end()) {
    std::vector<int32_t> map(mBones.size(), -1);
    for (size_t i = 0; i < mBones.size(); ++i) {
      if (i < mBoneNames.size()) map[i] = skeleton.FindBoneByName(mBoneNames[i]);
      if (map[i] < 0)
        DebugLog(str::Format("TSkinMesh : skin %s: skeleton %s has no bone %s; it keeps its bind pose", GetName(),
                             skeleton.GetName(), i < mBoneNames.size() ? mBoneNames[i] : str("(unnamed)")));
    }
    it = mBoneMaps.emplace(skeleton.GetName(), std::move(map)).first;
  }
  const std::vector<TBone>& bones = skeleton.GetBones();
  const std::vector<int32_t>& map = it->second;
  for (size_t i = 0; i < mBones.size(); ++i) {
    TSkinBone& bone = mBones[i];
    const int32_t b = map[i];
    if (b < 0 || size_t(b) >= bones.size()) {
      bone.skin = TMat4();
      bone.normal = TMat4();
      continue;
    }
    TMat4::Multiply(bone.skin, bones[size_t(b)].GetWorldMatrix(), bone.inverseBind);
    TMat4 inverse;
    bone.skin.Inverse(inverse);
    inverse.Transposed(bone.normal);
  }
}

namespace {

// p' = M p with the translation from column 3.
inline void AddTransformed(const TMat4& m, const TVec3& p, float w, TVec3& out) {
  const TVec4 &r0 = m.Row(0), &r1 = m.Row(1), &r2 = m.Row(2);
  out.x += w * (r0.x * p.x + r0.y * p.y + r0.z * p.z + r0.w);
  out.y += w * (r1.x * p.x + r1.y * p.y + r1.z * p.z + r1.w);
  out.z += w * (r2.x * p.x + r2.y * p.y + r2.z * p.z + r2.w);
}

inline TVec3 RotateColumns(const TMat4& m, const TVec3& n) {
  const TVec4 &r0 = m.Row(0), &r1 = m.Row(1), &r2 = m.Row(2);
  return TVec3(r0.x * n.x + r0.y * n.y + r0.z * n.z, r1.x * n.x + r1.y * n.y + r1.z * n.z,
               r2.x * n.x + r2.y * n.y + r2.z * n.z);
}

}  // namespace

void TSkinMesh::SkinVertexPNT(int32_t index) {
  const TVertexPNT& base = mBase->GetVerticesPNT()[index];
  TVertexPNT& out = mSkinnedPNT[index];
  const TSkinWeights& record = mWeights[size_t(index)];
  const size_t boneCount = mBones.size();
  TVec3 position, normal;
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    const float w = record.weights[i];
    if (w == 0.0f) break;
    const uint16_t c = record.bones[i];
    if (c >= boneCount) continue;  // names no bone of the skin: contributes nothing
    any = true;
    const TSkinBone& bone = mBones[c];
    AddTransformed(bone.skin, base.position, w, position);
    TVec3 n = RotateColumns(bone.normal, base.normal);
    n.Normalize();
    normal += n * w;
  }
  if (!any) {
    out.position = base.position;
    out.normal = base.normal;
    out.normal.Normalize();
    return;
  }
  normal.Normalize();
  out.position = position;
  out.normal = normal;
}

void TSkinMesh::SkinVertex(int32_t index) {
  const TVertex& base = mBase->GetVertices()[index];
  const TSkinWeights& record = mWeights[size_t(index)];
  const size_t boneCount = mBones.size();
  TVec3 position;
  bool any = false;
  for (int i = 0; i < 4; ++i) {
    const float w = record.weights[i];
    if (w == 0.0f) break;
    const uint16_t c = record.bones[i];
    if (c >= boneCount) continue;
    any = true;
    AddTransformed(mBones[c].skin, base.position, w, position);
  }
  mSkinned[index].position = any ? position : base.position;
}

void TSkinMesh::UpdateSkin(const std::shared_ptr<TSkeleton>& skeleton) {
  if (skeleton) UpdateSkin(*skeleton);
}

void TSkinMesh::UpdateSkin(const TSkeleton& skeleton) {
  EnsureSkinnedVertices();
  if (!mSkinnedPNT && !mSkinned) return;
  UpdateBoneMatrices(skeleton);
  const int32_t count = GetVertexCount();
  if (mSkinnedPNT) {
    for (int32_t v = 0; v < count; ++v) SkinVertexPNT(v);
  } else {
    for (int32_t v = 0; v < count; ++v) SkinVertex(v);
  }
}

void TSkinMesh::Draw() {
  if (!mBase) return;
  if (!mSkinnedPNT && !mSkinned) {
    mBase->Draw();
    return;
  }
  if (!mBase->IndicesValid()) return;
  const int32_t count = mBase->GetVertexCount();
  TVertexArray* array =
      mSkinnedPNT ? TVertexArray::CreateFormat0(mSkinnedPNT, count) : TVertexArray::CreateFormat1(mSkinned, count);
  DrawIndexedMesh(*array, mBase->GetIndexList(), mBase->GetPrimitiveType());
  array->Release();
}

// ---------------------------------------------------------------------------------------------
// Messages.

bool TSkinWeights::FromMessage(TSkinWeights& record, const QmProtoBuf::Skin_VertexSkinData& message) {
  const int count = message.bone_indices_size();
  if (count > 4 || message.weights_size() != count) return false;
  for (int i = 0; i < count; ++i) {
    record.bones[i] = uint16_t(message.bone_indices(i) & 0xFFFFu);
    record.weights[i] = message.weights(i);
  }
  return true;
}

void TSkinWeights::ToMessage(QmProtoBuf::Skin_VertexSkinData* message, const TSkinWeights& record) {
  for (int i = 0; i < 4; ++i) {
    if (record.weights[i] == 0.0f) break;
    message->add_bone_indices(uint32_t(record.bones[i]));
    message->add_weights(record.weights[i]);
  }
}

std::shared_ptr<TMesh> TSkinMesh::CreateFromMessage(const str& fileName, const QmProtoBuf::Skin& message) {
  const str name(message.name().data(), int(message.name().size()));
  std::vector<TSkinWeights> weights(size_t(message.vertex_weights_size()));
  for (int i = 0; i < message.vertex_weights_size(); ++i) {
    const auto& data = message.vertex_weights(i);
    if (!TSkinWeights::FromMessage(weights[size_t(i)], data)) {
      DebugLog(str::Format("TSkinMesh : skin %s refused: vertex %d has %d bone indices and %d weights (at most four "
                           "of each, as many of one as of the other)",
                           name, i, data.bone_indices_size(), data.weights_size()));
      return nullptr;
    }
  }
  const std::shared_ptr<TMesh> built = TMeshImpl::CreateFromMessage(fileName, message.mesh());
  if (!built) {
    DebugLog(str::Format("TSkinMesh : skin %s refused: its mesh could not be built", name));
    return nullptr;
  }
  const std::shared_ptr<TMeshImpl> base = std::static_pointer_cast<TMeshImpl>(built);
  if (int32_t(weights.size()) != base->GetVertexCount()) {
    DebugLog(str::Format("TSkinMesh : skin %s refused: %d weight records for %d vertices", name, int(weights.size()),
                         base->GetVertexCount()));
    return nullptr;
  }
  std::vector<str> boneNames;
  boneNames.reserve(size_t(message.bone_names_size()));
  for (const std::string& bone : message.bone_names()) boneNames.emplace_back(bone.data(), int(bone.size()));
  std::vector<TMat4> inverseBind(size_t(message.inverse_bind_matrices_size()));
  for (int i = 0; i < message.inverse_bind_matrices_size(); ++i)
    Mat4FromMessage(message.inverse_bind_matrices(i), inverseBind[size_t(i)]);
  if (boneNames.size() < inverseBind.size()) {
    DebugLog(str::Format("TSkinMesh : skin %s refused: %d bone names for %d inverse bind matrices", name,
                         int(boneNames.size()), int(inverseBind.size())));
    return nullptr;
  }
  auto skin = std::make_shared<TSkinMesh>(name, base, weights, inverseBind, boneNames);
  if (TAssetManager* manager = TAssetManager::Get()) manager->Register(fileName + "<" + name + ">", skin, false);
  return skin;
}

void TSkinMesh::SaveToMessage(QmProtoBuf::Skin* message) const {
  message->set_name(GetName().c_str(), size_t(GetName().ByteLength()));
  for (const TSkinWeights& record : mWeights) TSkinWeights::ToMessage(message->add_vertex_weights(), record);
  if (mBase) mBase->SaveToMessage(message->mutable_mesh());
  for (const str& bone : mBoneNames) message->add_bone_names(bone.c_str(), size_t(bone.ByteLength()));
  for (const TSkinBone& bone : mBones) Mat4ToMessage(bone.inverseBind, message->add_inverse_bind_matrices());
}

}  // namespace QM50
