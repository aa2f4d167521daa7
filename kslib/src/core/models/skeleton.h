#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/base/matrix.h"
#include "core/base/str.h"
#include "core/base/vec.h"

namespace QmProtoBuf {
class Skeleton;
class Skeleton_Bone;
}  // namespace QmProtoBuf

namespace QM50 {

class TAnimationTrack;
class TMesh;

using TAnimationTrackList = std::vector<std::shared_ptr<TAnimationTrack>>;

// Bone and skin matrices take points as columns: p' = M p, translation in column 3, and M N
// applies N first. The renderer's matrices take points as rows; a bone's world matrix is
// transposed before it is combined with them.

// The rotation matrix of a unit quaternion (x, y, z vector part, w scalar part).
TMat4 QuatToMatrix(const TVec4& q);
// The quaternion of the rotation part of a matrix; a matrix whose determinant is not 1 is
// first rebuilt to a pure rotation.
TVec4 QuatFromMatrix(const TMat4& m);

// One bone: a bind-pose matrix relative to its parent, an optional animated pose and the world
// matrix recomputed from the parent on each update.
class TBone : public std::enable_shared_from_this<TBone> {
 public:
  TBone(const str& name, const str& nodeId, int32_t parentIndex, const TMat4& local);
  TBone(const TBone& other) = default;
  TBone& operator=(const TBone& other) = default;
  virtual ~TBone();

  // Marks the bone as having no pose: every component -FLT_MAX.
  void ClearPose();
  void SetPose(const TVec4& rotation, const TVec3& translation, const TVec3& scale);
  bool HasPose() const;
  // Recomputes the world matrix from the parent's (null for a root).
  void Update(const TBone* parent);

  const TMat4& GetWorldMatrix() const { return mWorld; }
  const TMat4& GetLocalMatrix() const { return mLocal; }
  const TVec4& GetPoseRotation() const { return mPoseRotation; }
  const TVec3& GetPoseTranslation() const { return mPoseTranslation; }
  const TVec3& GetPoseScale() const { return mPoseScale; }
  const str& GetName() const { return mName; }
  const str& GetNodeId() const { return mNodeId; }
  int32_t GetParentIndex() const { return mParentIndex; }

  static TBone FromMessage(const QmProtoBuf::Skeleton_Bone& message);
  void SaveToMessage(QmProtoBuf::Skeleton_Bone* message) const;

 private:
  TMat4 mWorld;
  TVec4 mPoseRotation;
  TVec3 mPoseTranslation;
  TVec3 mPoseScale;
  TMat4 mLocal;
  str mName;
  str mNodeId;
  int32_t mParentIndex;
};

// A named array of bones forming a hierarchy through parent indices. Bones are updated in array
// order, each from its parent's current world matrix, so a parent listed after its child is
// one update late for it.
class TSkeleton : public std::enable_shared_from_this<TSkeleton> {
 public:
  // Copies the bones, maps names and node ids to indices (a later duplicate wins) and runs
  // UpdateBones. A parent index that is neither -1 nor a bone is treated as -1 when updating;
  // builders refuse such skeletons first (Validate).
  TSkeleton(const str& name, std::vector<TBone> bones);
  // A copy of its own to pose: it shares the other's bone array and maps (which nothing
  // changes while they are shared) until one of the two changes its bones, which then takes a
  // private array first. Many models copying one skeleton thus cost one array until they are
  // posed.
  TSkeleton(const TSkeleton& other);
  TSkeleton& operator=(const TSkeleton&) = delete;
  virtual ~TSkeleton();

  // The skeleton of the message; null, with a log line, when its parent indices are invalid.
  static std::shared_ptr<TSkeleton> CreateFromMessage(const QmProtoBuf::Skeleton& message);
  void SaveToMessage(QmProtoBuf::Skeleton* message) const;

  // True when every parent index is -1 or another bone and the parents form no cycle; else
  // false with the reason.
  static bool Validate(const std::vector<TBone>& bones, str* reason);

  void UpdateBones();
  // Sets the pose of every bone from the weighted samples of the active tracks; bones that no
  // track animates lose their pose.
  void ApplyAnimations(const TAnimationTrackList& tracks);
  // Draws the mesh under the world matrix of the bone with the node id (when there is one),
  // skinning it first when it is a skin mesh.
  void DrawMesh(const std::shared_ptr<TMesh>& mesh, const str& attachNode);

  const str& GetName() const { return mName; }
  // The bones to change: a shared array is made private first.
  std::vector<TBone>& GetBones() { return OwnBones(); }
  const std::vector<TBone>& GetBones() const { return *mBones; }
  // True while this skeleton and the other read one bone array.
  bool SharesBonesWith(const TSkeleton& other) const { return mBones == other.mBones; }
  // -1 when no bone has the name / node id.
  int32_t FindBoneByName(const str& name) const;
  int32_t FindBoneByNodeId(const str& nodeId) const;

 private:
  struct TBoneIndex {
    std::map<str, int32_t> byName;
    std::map<str, int32_t> byNodeId;
  };
  std::vector<TBone>& OwnBones();

  str mName;
  std::shared_ptr<std::vector<TBone>> mBones;
  std::shared_ptr<const TBoneIndex> mIndex;
};

}  // namespace QM50
