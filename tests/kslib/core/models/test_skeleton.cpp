#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "core/models/p3dmessages.h"
#include "core/models/skeleton.h"
#include "model_test_support.h"
#include "support/file_tree.h"

using namespace QM50;
using mtest::Near3;
using mtest::Near4;
using mtest::NearMat;

namespace {

TVec3 Apply(const TMat4& m, const TVec3& p) { return TransformPointColumns(m, p); }

TEST(Quaternions, MatrixConversionsAreInverseForUnitQuaternions) {
  const TVec4 cases[] = {TVec4(0, 0, 0, 1), mtest::RotationZ(90), mtest::RotationZ(-30), TVec4(0.5f, 0.5f, 0.5f, 0.5f),
                         TVec4(0.7071068f, 0, 0, 0.7071068f), TVec4(0, 0.8f, 0, 0.6f),
                         // w near 0 takes the branches of the largest diagonal element
                         TVec4(1, 0, 0, 0), TVec4(0, 1, 0, 0), TVec4(0, 0, 1, 0),
                         // turns of 150 degrees: the same branches with w far from 0
                         TVec4(0.9659258f, 0, 0, 0.2588190f), TVec4(0, 0.9659258f, 0, 0.2588190f),
                         TVec4(0, 0, 0.9659258f, 0.2588190f)};
  for (const TVec4& q : cases) {
    SCOPED_TRACE(::testing::Message() << q.x << " " << q.y << " " << q.z << " " << q.w);
    const TVec4 back = QuatFromMatrix(QuatToMatrix(q));
    EXPECT_TRUE(Near4(back, q, 1e-5f) || Near4(back, -q, 1e-5f));
  }
  // Column convention: a quarter turn about z takes +y to +x, +x to -y.
  EXPECT_TRUE(Near3(Apply(QuatToMatrix(mtest::RotationZ(90)), TVec3(0, 1, 0)), TVec3(1, 0, 0)));
  EXPECT_TRUE(Near3(Apply(QuatToMatrix(mtest::RotationZ(90)), TVec3(1, 0, 0)), TVec3(0, -1, 0)));
  // A matrix scaled by 2 is rebuilt to its rotation first (its determinant is 8).
  TMat4 scaled = QuatToMatrix(mtest::RotationZ(90));
  for (int r = 0; r < 3; ++r) scaled.Row(r) = scaled.Row(r) * 2.0f;
  EXPECT_TRUE(Near4(QuatFromMatrix(scaled), mtest::RotationZ(90), 1e-5f));
}

TEST(Bones, WorldMatricesFromPoseOrLocalMatrix) {
  // A root with a pose: rotation and translation; the pose scale is not applied to a root.
  TBone root("r", "nr", -1, mtest::Translation(9, 9, 9));
  root.SetPose(TVec4(0, 0, 0, 1), TVec3(1, 2, 3), TVec3(2, 2, 2));
  root.Update(nullptr);
  EXPECT_TRUE(NearMat(root.GetWorldMatrix(), mtest::Translation(1, 2, 3)));

  // A child with a pose of scale 2 doubles lengths along its own axes.
  TBone child("c", "nc", 0, TMat4());
  child.SetPose(TVec4(0, 0, 0, 1), TVec3(0, 0, 0), TVec3(2, 2, 2));
  child.Update(&root);
  EXPECT_TRUE(Near3(Apply(child.GetWorldMatrix(), TVec3(1, 1, 0)), TVec3(3, 4, 3)));

  // Per-axis scale goes to the columns: the x axis is stretched before the quarter turn.
  child.SetPose(mtest::RotationZ(90), TVec3(0, 0, 0), TVec3(3, 1, 1));
  child.Update(&root);
  EXPECT_TRUE(Near3(Apply(child.GetWorldMatrix(), TVec3(1, 0, 0)), TVec3(1, 2 - 3, 3)));

  // Without a pose (translation x at -FLT_MAX) the local matrix counts, whatever else is set.
  TBone local("l", "nl", 0, mtest::Translation(0, 5, 0));
  local.SetPose(mtest::RotationZ(90), TVec3(-FLT_MAX, 0, 0), TVec3(2, 2, 2));
  EXPECT_FALSE(local.HasPose());
  local.Update(&root);
  EXPECT_TRUE(NearMat(local.GetWorldMatrix(), mtest::Translation(1, 7, 3)));
  local.Update(nullptr);
  EXPECT_TRUE(NearMat(local.GetWorldMatrix(), mtest::Translation(0, 5, 0)));
}

// Bones of a message: parent indices as given (-2 meaning "absent").
QmProtoBuf::Skeleton SkeletonMessage(const std::vector<int>& parents) {
  QmProtoBuf::Skeleton message;
  message.set_name("s");
  for (size_t i = 0; i < parents.size(); ++i) {
    QmProtoBuf::Skeleton_Bone* bone = message.add_bones();
    bone->set_name("b" + std::to_string(i));
    bone->set_node_id("n" + std::to_string(i));
    if (parents[i] != -2) bone->set_parent_index(parents[i]);
    Vec3ToMessage(TVec3(0, 1, 0), bone->mutable_translation());
    Vec4ToMessage(TVec4(0, 0, 0, 1), bone->mutable_rotation()->mutable_xyzw());
  }
  return message;
}

class SkeletonTest : public FileTreeTest {};

TEST_F(SkeletonTest, ParentIndicesAreCheckedWhenBuilt) {
  struct Case {
    const char* name;
    std::vector<int> parents;
    const char* log;  // null: accepted
  } cases[] = {
      {"absent parent index means bone 0", {-1, -2, -2}, nullptr},
      {"a parent after its child", {-1, 2, 0}, nullptr},
      {"bone 0 without -1 is its own parent", {-2}, "TSkeleton : skeleton s refused: bone 0 (b0) is its own parent"},
      {"a bone that names itself", {-1, 1}, "TSkeleton : skeleton s refused: bone 1 (b1) is its own parent"},
      {"a cycle", {-1, 2, 1}, "TSkeleton : skeleton s refused: bone 1 (b1) lies on a cycle of parents"},
      {"a chain leading into a cycle", {-1, 0, 4, 2, 5, 3},
       "TSkeleton : skeleton s refused: bone 2 (b2) lies on a cycle of parents"},
      {"chains joining one already checked", {-1, 0, 1, 2, 1, 4, 3}, nullptr},
      {"past the bones", {-1, 5}, "TSkeleton : skeleton s refused: bone 1 (b1) has parent index 5"},
      {"below -1", {-1, -3}, "TSkeleton : skeleton s refused: bone 1 (b1) has parent index -3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto skeleton = TSkeleton::CreateFromMessage(SkeletonMessage(c.parents));
    if (c.log) {
      EXPECT_EQ(skeleton, nullptr);
      EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
    } else {
      EXPECT_NE(skeleton, nullptr);
    }
  }
}

TEST_F(SkeletonTest, BindPoseWorldsAreProductsDownEachChainAndALaterParentIsOneUpdateLate) {
  // Parents first: 0 root at (0,1,0); 1 under 0; 2 under 1; 3 under 0.
  const auto chain = TSkeleton::CreateFromMessage(SkeletonMessage({-1, 0, 1, 0}));
  ASSERT_NE(chain, nullptr);
  const TVec3 want[] = {TVec3(0, 1, 0), TVec3(0, 2, 0), TVec3(0, 3, 0), TVec3(0, 2, 0)};
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(Near3(Apply(chain->GetBones()[size_t(i)].GetWorldMatrix(), TVec3()), want[i])) << i;

  // Bone 1's parent (2) comes after it: at construction bone 2 still had the identity when
  // bone 1 was updated; the next update sees bone 2's world of the first one.
  const auto late = TSkeleton::CreateFromMessage(SkeletonMessage({-1, 2, 0}));
  ASSERT_NE(late, nullptr);
  EXPECT_TRUE(Near3(Apply(late->GetBones()[1].GetWorldMatrix(), TVec3()), TVec3(0, 1, 0)));
  late->UpdateBones();
  EXPECT_TRUE(Near3(Apply(late->GetBones()[1].GetWorldMatrix(), TVec3()), TVec3(0, 3, 0)));
}

TEST_F(SkeletonTest, BonesWriteParentIndexZeroByOmittingIt) {
  const auto skeleton = TSkeleton::CreateFromMessage(SkeletonMessage({-1, -2, 1}));
  ASSERT_NE(skeleton, nullptr);
  EXPECT_EQ(skeleton->GetBones()[1].GetParentIndex(), 0);
  QmProtoBuf::Skeleton written;
  skeleton->SaveToMessage(&written);
  ASSERT_EQ(written.bones_size(), 3);
  EXPECT_TRUE(written.bones(0).has_parent_index());
  EXPECT_EQ(written.bones(0).parent_index(), -1);
  EXPECT_FALSE(written.bones(1).has_parent_index());
  EXPECT_EQ(written.bones(2).parent_index(), 1);
  EXPECT_TRUE(written.IsInitialized());
  const auto back = TSkeleton::CreateFromMessage(written);
  ASSERT_NE(back, nullptr);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back->GetBones()[i].GetParentIndex(), skeleton->GetBones()[i].GetParentIndex());
    EXPECT_TRUE(NearMat(back->GetBones()[i].GetWorldMatrix(), skeleton->GetBones()[i].GetWorldMatrix()));
  }
  EXPECT_EQ(back->FindBoneByNodeId("n2"), 2);
  EXPECT_EQ(back->FindBoneByName("b1"), 1);
  EXPECT_EQ(back->FindBoneByName("n1"), -1);
}

// Skins find their bones by name and attached meshes by node id: of two bones sharing one, the
// later bone is the one found.
TEST(Skeleton, BonesSharingANameOrNodeIdAreFoundAsTheLaterOne) {
  const TSkeleton skeleton("s", {TBone("a", "n", -1, TMat4()), TBone("a", "m", -1, TMat4()),
                                 TBone("b", "n", -1, TMat4())});
  EXPECT_EQ(skeleton.FindBoneByName("a"), 1);
  EXPECT_EQ(skeleton.FindBoneByNodeId("n"), 2);
  EXPECT_EQ(skeleton.FindBoneByNodeId("m"), 1);
}

}  // namespace
