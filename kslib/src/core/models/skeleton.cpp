/*
 * Keeps a tree of bones, poses it from weighted animation tracks and draws meshes attached to it.
 * ApplyAnimations only stores a blended pose in each bone; UpdateBones then turns poses, or the
 * local matrices where there is none, into world matrices, which DrawMesh reads. The order is
 * therefore apply, update, draw. Copies of a skeleton share their bone array until one of them
 * changes it, which is why changes go through OwnBones. Bone matrices hold their translation in
 * the w column of the first three rows.
 */
#include "core/models/skeleton.h"

#include <cfloat>
#include <cmath>

#include "core/base/debuglog.h"
#include "core/models/animationtrack.h"
#include "core/models/mesh.h"
#include "core/models/p3dmessages.h"
#include "core/models/skeletalanimation.h"
#include "core/models/skinmesh.h"
#include "core/render/renderer.h"

namespace QM50 {

namespace {

inline float& At(TMat4& m, int row, int column) {
  TVec4& r = m.Row(row);
  return column == 0 ? r.x : column == 1 ? r.y : column == 2 ? r.z : r.w;
}

inline float At(const TMat4& m, int row, int column) {
  const TVec4& r = m.Row(row);
  return column == 0 ? r.x : column == 1 ? r.y : column == 2 ? r.z : r.w;
}

inline void SetTranslation(TMat4& m, const TVec3& t) {
  m.Row(0).w = t.x;
  m.Row(1).w = t.y;
  m.Row(2).w = t.z;
}

}  // namespace

// Expects a unit quaternion. A quarter turn about z (z = w = 0.7071) gives the rows (0, 1, 0) and
// (-1, 0, 0), the transpose of the common column-vector form; QuatFromMatrix relies on exactly
// these signs.
TMat4 QuatToMatrix(const TVec4& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  return TMat4(1 - 2 * y * y - 2 * z * z, 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y, 0,  //
               2 * x * y - 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z + 2 * w * x, 0,  //
               2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, 1 - 2 * x * x - 2 * y * y, 0,  //
               0, 0, 0, 1);
}

TVec4 QuatFromMatrix(const TMat4& source) {
  TMat4 m = source;
  m.Row(0).w = m.Row(1).w = m.Row(2).w = 0.0f;
  // A determinant away from 1 means the rows carry scale or a mirror; a uniform scale of 2 gives
  // 8. The rows are then rebuilt as a right-handed orthonormal set: row 0 keeps its direction, row
  // 2 is made perpendicular to rows 0 and 1, and row 1 follows from those two. A mirror is lost in
  // this.
  if (std::fabs(m.Determinant() - 1.0f) > 0.01f) {
    TVec3 r0(m.Row(0).x, m.Row(0).y, m.Row(0).z);
    const TVec3 row1(m.Row(1).x, m.Row(1).y, m.Row(1).z);
    r0.Normalize();
    TVec3 r2 = Cross(r0, row1);
    r2.Normalize();
    const TVec3 r1 = Cross(r2, r0);
    m.Row(0) = TVec4(r0, 0.0f);
    m.Row(1) = TVec4(r1, 0.0f);
    m.Row(2) = TVec4(r2, 0.0f);
  }
  const float m00 = At(m, 0, 0), m01 = At(m, 0, 1), m02 = At(m, 0, 2);
  const float m10 = At(m, 1, 0), m11 = At(m, 1, 1), m12 = At(m, 1, 2);
  const float m20 = At(m, 2, 0), m21 = At(m, 2, 1), m22 = At(m, 2, 2);
  TVec4 q;
  const float t = m00 + m11 + m22;
  // Here t + 1 equals 4w², so s is 4w and safe to divide by. The other branches start from the
  // largest diagonal element for the same reason: a half turn about x has the diagonal (1, -1, -1)
  // and t = -1, and the second branch gets s = 4 and x = 1.
  if (t > 0.0f) {
    const float s = 2.0f * std::sqrt(t + 1.0f);
    q = TVec4((m12 - m21) / s, (m20 - m02) / s, (m01 - m10) / s, s / 4.0f);
  } else if (m00 > m11 && m00 > m22) {
    const float s = 2.0f * std::sqrt(1.0f + m00 - m11 - m22);
    q = TVec4(s / 4.0f, (m10 + m01) / s, (m20 + m02) / s, (m12 - m21) / s);
  } else if (m11 > m22) {
    const float s = 2.0f * std::sqrt(1.0f + m11 - m00 - m22);
    q = TVec4((m10 + m01) / s, s / 4.0f, (m21 + m12) / s, (m20 - m02) / s);
  } else {
    const float s = 2.0f * std::sqrt(1.0f + m22 - m00 - m11);
    q = TVec4((m20 + m02) / s, (m21 + m12) / s, s / 4.0f, (m01 - m10) / s);
  }
  return q;
}

// ---------------------------------------------------------------------------------------------
// TBone

TBone::TBone(const str& name, const str& nodeId, int32_t parentIndex, const TMat4& local)
    : mLocal(local), mName(name), mNodeId(nodeId), mParentIndex(parentIndex) {
  ClearPose();
}

TBone::~TBone() = default;

// -FLT_MAX stands for "no pose".
void TBone::ClearPose() {
  mPoseRotation = TVec4(-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX);
  mPoseTranslation = TVec3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
  mPoseScale = TVec3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
}

void TBone::SetPose(const TVec4& rotation, const TVec3& translation, const TVec3& scale) {
  mPoseRotation = rotation;
  mPoseTranslation = translation;
  mPoseScale = scale;
}

// One component is enough to tell, because SetPose and ClearPose write all the pose fields
// together. A real translation must not have -FLT_MAX as its x.
bool TBone::HasPose() const { return mPoseTranslation.x != -FLT_MAX; }

// A pose replaces the local matrix rather than adding to it. The parent's world matrix is read as
// it stands, so it has to be updated before this call.
void TBone::Update(const TBone* parent) {
  const bool pose = HasPose();
  if (parent && pose) {
    TMat4 l = QuatToMatrix(mPoseRotation);
    const float scale[3] = {mPoseScale.x, mPoseScale.y, mPoseScale.z};
    // Scaling whole columns applies the scale along the bone's own axes, before the rotation; the
    // translation in column 3 stays unscaled.
    for (int column = 0; column < 3; ++column)
      for (int row = 0; row < 3; ++row) At(l, row, column) *= scale[column];
    SetTranslation(l, mPoseTranslation);
    TMat4::Multiply(mWorld, parent->mWorld, l);
  } else if (parent) {
    TMat4::Multiply(mWorld, parent->mWorld, mLocal);
  } else if (pose) {
    mWorld = QuatToMatrix(mPoseRotation);
    SetTranslation(mWorld, mPoseTranslation);
  } else {
    mWorld = mLocal;
  }
}

TBone TBone::FromMessage(const QmProtoBuf::Skeleton_Bone& message) {
  TVec4 rotation;
  TVec3 translation;
  Vec4FromMessage(message.rotation().xyzw(), rotation);
  Vec3FromMessage(message.translation(), translation);
  TMat4 local = QuatToMatrix(rotation);
  SetTranslation(local, translation);
  return TBone(str(message.name().data(), int(message.name().size())),
               str(message.node_id().data(), int(message.node_id().size())), message.parent_index(), local);
}

void TBone::SaveToMessage(QmProtoBuf::Skeleton_Bone* message) const {
  message->set_name(mName.c_str(), size_t(mName.ByteLength()));
  message->set_node_id(mNodeId.c_str(), size_t(mNodeId.ByteLength()));
  // Index 0 is left unset in the message, while the -1 of a root is written.
  if (mParentIndex != 0) message->set_parent_index(mParentIndex);
  // What is saved is the local matrix, split into rotation and translation; a current pose is not
  // part of it.
  Vec4ToMessage(QuatFromMatrix(mLocal), message->mutable_rotation()->mutable_xyzw());
  Vec3ToMessage(TVec3(mLocal.Row(0).w, mLocal.Row(1).w, mLocal.Row(2).w), message->mutable_translation());
}

// ---------------------------------------------------------------------------------------------
// TSkeleton

TSkeleton::TSkeleton(const str& name, std::vector<TBone> bones)
    : mName(name), mBones(std::make_shared<std::vector<TBone>>(std::move(bones))) {
  // Assignment lets the last bone win when a name or node id occurs twice.
  auto index = std::make_shared<TBoneIndex>();
  for (size_t i = 0; i < mBones->size(); ++i) {
    index->byName[(*mBones)[i].GetName()] = int32_t(i);
    index->byNodeId[(*mBones)[i].GetNodeId()] = int32_t(i);
  }
  mIndex = std::move(index);
  // Gives every bone a world matrix from the start, before any animation is applied.
  UpdateBones();
}

// The index can be shared for good, since OwnBones copies the bones in the same order and
// positions stay valid. The base is default-constructed, so the copy does not take over the other
// skeleton's owner.
TSkeleton::TSkeleton(const TSkeleton& other)
    : std::enable_shared_from_this<TSkeleton>(), mName(other.mName), mBones(other.mBones), mIndex(other.mIndex) {}

// Changing bones without this would also move every skeleton that shares the array. The call may
// replace the array, so references to bones taken earlier may no longer point into this skeleton.
std::vector<TBone>& TSkeleton::OwnBones() {
  if (mBones.use_count() > 1) mBones = std::make_shared<std::vector<TBone>>(*mBones);
  return *mBones;
}

TSkeleton::~TSkeleton() = default;

// The first loop has to finish before the walk, which uses parent indices as subscripts without
// checking them again.
bool TSkeleton::Validate(const std::vector<TBone>& bones, str* reason) {
  const int32_t count = int32_t(bones.size());
  for (int32_t i = 0; i < count; ++i) {
    const int32_t parent = bones[size_t(i)].GetParentIndex();
    if (parent == -1) continue;
    if (parent < 0 || parent >= count) {
      if (reason) *reason = str::Format("bone %d (%s) has parent index %d", i, bones[size_t(i)].GetName(), parent);
      return false;
    }
    if (parent == i) {
      if (reason) *reason = str::Format("bone %d (%s) is its own parent", i, bones[size_t(i)].GetName());
      return false;
    }
  }
  // Walking up from any bone must reach a root. One pass over all bones: a walk stops at the
  // first bone already known to reach a root, so every bone is walked over once; meeting a bone
  // of the walk itself is a cycle.
  enum : uint8_t { kUnknown, kOnWalk, kReachesRoot };
  std::vector<uint8_t> state(size_t(count), kUnknown);
  for (int32_t i = 0; i < count; ++i) {
    // With parents {-1, 0, 1}, bone 0 reaches the root, and the walks from bones 1 and 2 each stop
    // after one step at a bone already known. With parents {1, 0}, the walk goes 0, 1 and back to
    // 0, still marked kOnWalk, so the skeleton is refused.
    int32_t at = i;
    while (at != -1 && state[size_t(at)] == kUnknown) {
      state[size_t(at)] = kOnWalk;
      at = bones[size_t(at)].GetParentIndex();
    }
    if (at != -1 && state[size_t(at)] == kOnWalk) {
      if (reason) *reason = str::Format("bone %d (%s) lies on a cycle of parents", i, bones[size_t(i)].GetName());
      return false;
    }
    for (at = i; at != -1 && state[size_t(at)] == kOnWalk; at = bones[size_t(at)].GetParentIndex())
      state[size_t(at)] = kReachesRoot;
  }
  return true;
}

std::shared_ptr<TSkeleton> TSkeleton::CreateFromMessage(const QmProtoBuf::Skeleton& message) {
  const str name(message.name().data(), int(message.name().size()));
  std::vector<TBone> bones;
  bones.reserve(size_t(message.bones_size()));
  for (const auto& bone : message.bones()) bones.push_back(TBone::FromMessage(bone));
  str reason;
  if (!Validate(bones, &reason)) {
    DebugLog(str::Format("TSkeleton : skeleton %s refused: %s", name, reason));
    return nullptr;
  }
  return std::make_shared<TSkeleton>(name, bones);
}

void TSkeleton::SaveToMessage(QmProtoBuf::Skeleton* message) const {
  message->set_name(mName.c_str(), size_t(mName.ByteLength()));
  for (const TBone& bone : *mBones) bone.SaveToMessage(message->add_bones());
}

void TSkeleton::UpdateBones() {
  std::vector<TBone>& bones = OwnBones();
  const int32_t count = int32_t(bones.size());
  // Going in index order means that a parent with a lower index than its child already has its new
  // world matrix when the child reads it.
  for (int32_t i = 0; i < count; ++i) {
    const int32_t parent = bones[size_t(i)].GetParentIndex();
    // The constructor does not call Validate, so an index out of range or pointing at the bone
    // itself is treated here like -1, as a root.
    bones[size_t(i)].Update(parent >= 0 && parent < count && parent != i ? &bones[size_t(parent)] : nullptr);
  }
}

int32_t TSkeleton::FindBoneByName(const str& name) const {
  const auto it = mIndex->byName.find(name);
  return it == mIndex->byName.end() ? -1 : it->second;
}

int32_t TSkeleton::FindBoneByNodeId(const str& nodeId) const {
  const auto it = mIndex->byNodeId.find(nodeId);
  return it == mIndex->byNodeId.end() ? -1 : it->second;
}

namespace {

// The track's animation as a 3D animation: the animation itself or, down the chain, the
// asset it stands for; null when none is one.
const T3dAnimation* As3dAnimation(const std::shared_ptr<TAnimation>& animation) {
  std::shared_ptr<TAsset> asset = animation;
  // The depth limit ends the search even if the source assets form a loop.
  for (int depth = 0; asset && depth < 16; ++depth) {
    // IsA is asked because IsKindOf can also answer for the source asset, which would make the
    // cast wrong. The returned pointer owns nothing and is good only while the track keeps the
    // animation alive.
    if (asset->IsA(T3dAnimation::TypeTag())) return static_cast<const T3dAnimation*>(asset.get());
    if (!asset->IsKindOf(TAnimation::TypeTag())) return nullptr;
    asset = static_cast<const TAnimation*>(asset.get())->GetSourceAsset();
  }
  return nullptr;
}

}  // namespace

void TSkeleton::ApplyAnimations(const TAnimationTrackList& tracks) {
  struct TActive {
    const T3dAnimation* animation;
    float weight;
    float time;
  };
  std::vector<TActive> active;
  active.reserve(tracks.size());
  // All tracks are updated before any is read, so the weights and times collected below are the
  // ones after the update.
  for (const auto& track : tracks)
    if (track && track->GetAnimation() && track->GetWeight() != 0.0f) track->Update();
  for (const auto& track : tracks) {
    if (!track || track->GetWeight() == 0.0f) continue;
    if (const T3dAnimation* animation = As3dAnimation(track->GetAnimation()))
      active.push_back({animation, track->GetWeight(), track->GetTime()});
  }

  for (TBone& bone : OwnBones()) {
    TVec4 rotation;
    TVec3 translation, scale;
    float total = 0.0f;
    bool first = true;
    TVec4 reference;
    for (const TActive& a : active) {
      TVec4 r;
      TVec3 t, s;
      if (!a.animation->Sample(bone.GetNodeId(), a.time, r, t, s)) continue;
      // q and -q are the same rotation: every sample is turned to the hemisphere of the first
      // one, so that opposite signs do not cancel in the sum.
      if (first) {
        reference = r;
        first = false;
      } else if (Dot(reference, r) < 0.0f) {
        r = -r;
      }
      // Only tracks that move this bone count towards the total, so weights need not add up to 1:
      // translations 10 and 2 with weights 3 and 1 give 32 / 4 = 8. The rotation sum is normalised
      // instead of divided.
      total += a.weight;
      rotation += r * a.weight;
      translation += t * a.weight;
      scale += s * a.weight;
    }
    if (total != 0.0f) {
      rotation.Normalize();
      translation /= total;
      scale /= total;
      bone.SetPose(rotation, translation, scale);
    } else {
      // With no sample for the bone, or weights that cancel out, any earlier pose is dropped and
      // the next update uses the local matrix.
      bone.ClearPose();
    }
  }
}

void TSkeleton::DrawMesh(const std::shared_ptr<TMesh>& mesh, const str& attachNode) {
  if (!mesh) return;
  TRenderer* renderer = TRenderer::Instance();
  TMat4 kept;
  bool changed = false;
  if (!attachNode.IsEmpty() && renderer) {
    const int32_t bone = FindBoneByNodeId(attachNode);
    if (bone >= 0) {
      renderer->GetWorldMatrix(&kept);
      TMat4 boneWorld, world;
      (*mBones)[size_t(bone)].GetWorldMatrix().Transposed(boneWorld);
      // The transpose moves the bone's translation from the last column to the last row. In that
      // row-vector form the left factor acts first, so the mesh is placed by the bone and then by
      // the renderer's current matrix. An unknown node leaves the current matrix in use.
      TMat4::Multiply(world, boneWorld, kept);
      renderer->SetWorldMatrix(world);
      changed = true;
    }
  }
  // The skin has to take up this skeleton's bones before Draw, or it would be drawn in an earlier
  // pose.
  if (mesh->IsKindOf(TSkinMesh::TypeTag())) static_cast<TSkinMesh*>(mesh.get())->UpdateSkin(*this);
  mesh->Draw();
  // Restored so that the next mesh does not inherit this bone's placement.
  if (changed) renderer->SetWorldMatrix(kept);
}

}  // namespace QM50
