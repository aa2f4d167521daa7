#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/base/matrix.h"
#include "core/models/mesh.h"

namespace QmProtoBuf {
class Skin;
class Skin_VertexSkinData;
}  // namespace QmProtoBuf

namespace QM50 {

class TSkeleton;

// The bone influences of one vertex: the leading entries up to the first weight of exactly 0,
// at most four. An influence whose bone index is not below the skin's bone count (0xFFFF, the
// default of a vertex that names no bone, included) contributes nothing.
struct TSkinWeights {
  static constexpr uint16_t kNoBone = 0xFFFF;

  uint16_t bones[4] = {kNoBone, kNoBone, kNoBone, kNoBone};
  float weights[4] = {1.0f, 0.0f, 0.0f, 0.0f};

  // Fills the record from the message. False (the record left as it was) when the message has
  // more than four influences or its two lists differ in length.
  static bool FromMessage(TSkinWeights& record, const QmProtoBuf::Skin_VertexSkinData& message);
  // Writes the influences before the first zero weight.
  static void ToMessage(QmProtoBuf::Skin_VertexSkinData* message, const TSkinWeights& record);
};

// One bone of a skin. Matrices take points as columns (translation in column 3).
struct TSkinBone {
  TMat4 inverseBind;
  TMat4 skin;    // skeleton bone world x inverseBind
  TMat4 normal;  // transpose of the inverse of skin
};

// The columns of a skin bone's skin matrix (four, the last the translation) and of its normal
// matrix (three and a zero column), x, y, z and a zero in each: the form the vertex loops
// multiply fastest (two columns side by side fill one 8-wide register).
struct alignas(32) TSkinBoneColumns {
  float skin[4][4];
  float normal[4][4];
};

// The influences of one vertex that count, in walk order: those before the first zero weight
// whose bone is one of the skin's; the slots past count hold bone 0 and weight 0.
struct TSkinInfluences {
  uint16_t bones[4] = {0, 0, 0, 0};
  alignas(16) float weights[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  int32_t count = 0;
};

// A mesh whose vertices follow the bones of a skeleton: skinning deforms a private copy of the
// base mesh's vertices on the CPU before each draw, and the copy is drawn with the base mesh's
// indices and primitive type.
//
// Inputs the format does not allow for are handled: weight records are made to match the base
// vertex count (missing records take the default, extra ones are dropped); a skin bone without
// a name or whose name the skeleton lacks keeps the bind pose (skin matrix identity); a vertex
// none of whose influences names a skin bone keeps its base position and normal.
class TSkinMesh : public TMesh {
 public:
  static const void* TypeTag();

  // The base mesh may be null (the skin then has no vertices).
  TSkinMesh(const str& name, const std::shared_ptr<TMeshImpl>& baseMesh, std::vector<TSkinWeights> weights,
            const std::vector<TMat4>& inverseBindMatrices, const std::vector<str>& boneNames);
  // The same over inverse bind matrices and bone names that several skins read: the arrays are
  // shared, not copied, and nothing changes them (the per-draw bone matrices are the skin's
  // own, made on its first skinning).
  TSkinMesh(const str& name, const std::shared_ptr<TMeshImpl>& baseMesh, std::vector<TSkinWeights> weights,
            std::shared_ptr<const std::vector<TMat4>> inverseBindMatrices,
            std::shared_ptr<const std::vector<str>> boneNames);
  ~TSkinMesh() override;
  TSkinMesh(const TSkinMesh&) = delete;
  TSkinMesh& operator=(const TSkinMesh&) = delete;

  // Builds the skin of the message (its base mesh is built and registered like any mesh) and
  // registers it under fileName + "<" + name + ">". Null, with a log line, when the base mesh
  // cannot be built, a vertex has more than four influences or uneven lists, the weight
  // records do not match the vertices, or there are fewer bone names than inverse bind
  // matrices.
  static std::shared_ptr<TMesh> CreateFromMessage(const str& fileName, const QmProtoBuf::Skin& message);

  const char* GetClassName() const override { return "TSkinMesh"; }
  bool IsKindOf(const void* classId) const override;
  bool IsA(const void* classId) const override { return IsKindOf(classId); }
  bool Load() override { return GetLoadState() == kLoaded; }
  void Draw() override;
  const uint16_t* GetIndices() const override { return mBase ? mBase->GetIndices() : nullptr; }
  int32_t GetIndexCount() const override { return mBase ? mBase->GetIndexCount() : 0; }
  int32_t GetVertexCount() const override { return mBase ? mBase->GetVertexCount() : 0; }
  TVertexPNT* GetVerticesPNT() override;
  TVertex* GetVertices() override;
  void SaveToMessage(QmProtoBuf::Skin* message) const;
  using TMesh::SaveToMessage;

  // Poses the copy from the skeleton's current world matrices.
  void UpdateSkin(const std::shared_ptr<TSkeleton>& skeleton);
  void UpdateSkin(const TSkeleton& skeleton);
  void EnsureSkinnedVertices();
  void UpdateBoneMatrices(const TSkeleton& skeleton);
  void SkinVertexPNT(int32_t index);
  void SkinVertex(int32_t index);
  // Lit vertices are skinned a block at a time where the processor has 8-wide fused
  // multiply-adds, else one at a time. Tests and benchmarks turn the blocks off to reach the
  // other loop (process-wide); true when blocks are used from now on.
  static bool SetBlockSkinningForTest(bool allowed);

  const std::shared_ptr<TMeshImpl>& GetBaseMesh() const { return mBase; }
  const std::vector<TSkinWeights>& GetWeights() const { return mWeights; }
  // The skin bones: inverse bind matrices and the matrices of the last skinning (identity
  // before the first).
  const std::vector<TSkinBone>& GetBones() const;
  const std::vector<str>& GetBoneNames() const { return *mBoneNames; }
  const std::shared_ptr<const std::vector<TMat4>>& GetInverseBindMatrices() const { return mInverseBind; }
  // The skeleton bone index of every skin bone for a skeleton name met so far (-1: none).
  const std::map<str, std::vector<int32_t>>& GetBoneMaps() const { return mBoneMaps; }

 private:
  std::shared_ptr<TMeshImpl> mBase;
  std::vector<TSkinWeights> mWeights;
  std::vector<TSkinInfluences> mInfluences;  // of mWeights, for the skin's bones
  // The same influences for the loop that skins a block of vertices at once: four bones and
  // four weights a vertex, unused slots weight 0; a vertex with no influence names the
  // identity (the bone columns' last entry) with weight 1. Zero weights pad the last block.
  std::vector<uint32_t> mBlockBones;
  std::vector<float> mBlockWeights;
  TVertexPNT* mSkinnedPNT = nullptr;
  TVertex* mSkinned = nullptr;
  std::shared_ptr<const std::vector<TMat4>> mInverseBind;
  std::shared_ptr<const std::vector<str>> mBoneNames;
  // One per inverse bind matrix, made on first use (skinning, or a look at the bones).
  mutable std::vector<TSkinBone> mBones;
  std::vector<TSkinBoneColumns> mColumns;  // of mBones and the identity, refreshed by UpdateBoneMatrices
  std::map<str, std::vector<int32_t>> mBoneMaps;
};

}  // namespace QM50
