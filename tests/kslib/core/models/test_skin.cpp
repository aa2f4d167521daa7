#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/asset/assetmanager.h"
#include "core/models/mesh.h"
#include "core/models/p3dmessages.h"
#include "core/models/skeleton.h"
#include "core/models/skinmesh.h"
#include "model_test_support.h"
#include "support/file_tree.h"
#include "support/skin_reference.h"

using namespace QM50;
using mtest::Near3;

namespace {

// Bone "a" at (1, 0, 0); its child "b" 2 up from it, turned 90 degrees about z (which takes +x
// to -y under the column convention): world of b = T(1,2,0) R.
std::shared_ptr<TSkeleton> TwoBones(const char* name = "two") {
  TMat4 b = QuatToMatrix(mtest::RotationZ(90));
  b.Row(1).w = 2;
  return std::make_shared<TSkeleton>(
      name, std::vector<TBone>{TBone("a", "na", -1, mtest::Translation(1, 0, 0)), TBone("b", "nb", 0, b)});
}

TSkinWeights Weights(std::initializer_list<std::pair<uint16_t, float>> influences) {
  TSkinWeights w;
  int i = 0;
  for (const auto& [bone, weight] : influences) {
    w.bones[i] = bone;
    w.weights[i] = weight;
    ++i;
  }
  for (; i < 4; ++i) {
    w.bones[i] = 0;
    w.weights[i] = 0;
  }
  return w;
}

struct SkinCase {
  const char* name;
  TVec3 position, normal;
  TSkinWeights weights;
  TVec3 wantPosition, wantNormal;
};

TEST(Skinning, PosedVerticesAgainstHandComputedValues) {
  const float h = 0.70710678f;
  const SkinCase cases[] = {
      {"one bone", TVec3(0, 0, 0), TVec3(0, 0, 1), Weights({{0, 1}}), TVec3(1, 0, 0), TVec3(0, 0, 1)},
      {"turned child bone", TVec3(0, 0, 0), TVec3(1, 0, 0), Weights({{1, 1}}), TVec3(1, 2, 0), TVec3(0, -1, 0)},
      {"halfway between two bones", TVec3(1, 0, 0), TVec3(1, 0, 0), Weights({{0, 0.5f}, {1, 0.5f}}),
       TVec3(1.5f, 0.5f, 0), TVec3(h, -h, 0)},
      {"a zero weight ends the influences", TVec3(1, 0, 0), TVec3(1, 0, 0), Weights({{0, 0.7f}, {1, 0}, {1, 0.3f}}),
       TVec3(1.4f, 0, 0), TVec3(1, 0, 0)},
      {"weights are not renormalised", TVec3(1, 0, 0), TVec3(0, 1, 0), Weights({{0, 0.5f}}), TVec3(1, 0, 0),
       TVec3(0, 1, 0)},
      {"a bone past the skin's bones contributes nothing", TVec3(1, 0, 0), TVec3(0, 0, 1),
       Weights({{5, 0.5f}, {0, 0.5f}}), TVec3(1, 0, 0), TVec3(0, 0, 1)},
      {"the default record names no bone: bind pose", TVec3(3, 4, 5), TVec3(0, 0, 2), TSkinWeights(), TVec3(3, 4, 5),
       TVec3(0, 0, 1)},
      {"four influences", TVec3(0, 0, 0), TVec3(0, 0, 1), Weights({{0, 0.25f}, {0, 0.25f}, {1, 0.25f}, {1, 0.25f}}),
       TVec3(1, 1, 0), TVec3(0, 0, 1)},
      // Normals take the inverse transpose: on a bone stretched along x they lean away from x.
      {"stretched bone", TVec3(1, 1, 0), TVec3(h, h, 0), Weights({{2, 1}}), TVec3(2, 1, 0),
       TVec3(0.4472136f, 0.8944272f, 0)},
  };
  // The two bones and a third root bone "c" stretched twice along x.
  std::vector<TBone> bones = TwoBones()->GetBones();
  TMat4 stretch;
  stretch.Row(0).x = 2;
  bones.emplace_back("c", "nc", -1, stretch);
  const auto skeleton = std::make_shared<TSkeleton>("three", bones);
  for (const SkinCase& c : cases) {
    SCOPED_TRACE(c.name);
    TVertexPNT* v = new TVertexPNT[1];
    v[0].position = c.position;
    v[0].normal = c.normal;
    auto base = std::make_shared<TMeshImpl>("base", v, 1, std::vector<uint16_t>{0}, 1);
    TSkinMesh skin("skin", base, {c.weights}, {TMat4(), TMat4(), TMat4()}, {"a", "b", "c"});
    skin.UpdateSkin(skeleton);
    EXPECT_TRUE(Near3(skin.GetVerticesPNT()[0].position, c.wantPosition));
    EXPECT_TRUE(Near3(skin.GetVerticesPNT()[0].normal, c.wantNormal));
    EXPECT_TRUE(Near3(base->GetVerticesPNT()[0].position, c.position, 0));  // the base stays as it was
  }
}

TEST(Skinning, InverseBindMatricesTakeBindPoseVerticesIntoBoneSpace) {
  // With each inverse bind matrix the inverse of its bone's bind world, the bind pose skins to
  // the base positions; moving bone a by (0, 0, 3) then moves its vertices and b's with it.
  const auto skeleton = TwoBones();
  std::vector<TMat4> inverse(2);
  for (int i = 0; i < 2; ++i) skeleton->GetBones()[size_t(i)].GetWorldMatrix().Inverse(inverse[size_t(i)]);
  TVertexPNT* v = new TVertexPNT[2];
  v[0].position = TVec3(1, 0, 0);
  v[1].position = TVec3(1, 3, 0);
  auto base = std::make_shared<TMeshImpl>("base", v, 2, std::vector<uint16_t>{0, 1}, 1);
  TSkinMesh skin("skin", base, {Weights({{0, 1}}), Weights({{1, 1}})}, inverse, {"a", "b"});
  skin.UpdateSkin(skeleton);
  EXPECT_TRUE(Near3(skin.GetVerticesPNT()[0].position, TVec3(1, 0, 0)));
  EXPECT_TRUE(Near3(skin.GetVerticesPNT()[1].position, TVec3(1, 3, 0)));

  skeleton->GetBones()[0].SetPose(TVec4(0, 0, 0, 1), TVec3(1, 0, 3), TVec3(1, 1, 1));
  skeleton->UpdateBones();
  skin.UpdateSkin(skeleton);
  EXPECT_TRUE(Near3(skin.GetVerticesPNT()[0].position, TVec3(1, 0, 3)));
  EXPECT_TRUE(Near3(skin.GetVerticesPNT()[1].position, TVec3(1, 3, 3)));
}

TEST(Skinning, ColouredVerticesMoveWhileColoursAndTextureCoordinatesPassThrough) {
  TVertex* v = new TVertex[1];
  v[0].position = TVec3(0, 0, 0);
  v[0].color = TColor(0xFF112233u);
  v[0].uv = TVec2(0.25f, 0.75f);
  auto base = std::make_shared<TMeshImpl>("base", v, 1, std::vector<uint16_t>{0}, 1);
  TSkinMesh skin("skin", base, {Weights({{1, 1}})}, {TMat4(), TMat4()}, {"a", "b"});
  EXPECT_EQ(skin.GetVerticesPNT(), nullptr);
  skin.UpdateSkin(TwoBones());
  ASSERT_NE(skin.GetVertices(), nullptr);
  EXPECT_TRUE(Near3(skin.GetVertices()[0].position, TVec3(1, 2, 0)));
  EXPECT_EQ(skin.GetVertices()[0].color.GetValue(), 0xFF112233u);
  EXPECT_EQ(skin.GetVertices()[0].uv.x, 0.25f);
}

// Skins `count` vertices on bones turned, moved and scaled unevenly (so each influence's normal
// has its own length), vertices with one to four influences, zero weights, bones past the
// skin's and a zero normal, and checks each against the plain scalar skinning within float
// rounding.
void ExpectSkinAgreesWithThePlainScalarSkinning(const int kVertices) {
  constexpr int kBones = 6;
  const size_t vertexCount = static_cast<size_t>(kVertices);
  std::vector<TBone> bones;
  for (int b = 0; b < kBones; ++b) {
    TMat4 local = QuatToMatrix(mtest::RotationZ(17.0f * float(b + 1)));
    local.Row(0).x *= 1.0f + 0.3f * float(b);
    local.Row(2).z *= 0.5f + 0.2f * float(b);
    local.Row(0).w = 0.1f * float(b);
    local.Row(1).w = b == 0 ? 0.0f : 0.4f;
    bones.emplace_back(str::Printf("b%d", b), str::Printf("n%d", b), b - 1, local);
  }
  const auto skeleton = std::make_shared<TSkeleton>("uneven", bones);
  std::vector<TMat4> inverseBind(kBones);
  std::vector<str> names;
  for (int b = 0; b < kBones; ++b) {
    inverseBind[size_t(b)] = mtest::Translation(0.05f * float(b), -0.1f, 0.2f);
    names.push_back(str::Printf("b%d", b));
  }
  TVertexPNT* v = new TVertexPNT[vertexCount];
  std::vector<TSkinWeights> weights(vertexCount);
  for (int i = 0; i < kVertices; ++i) {
    v[i].position = TVec3(float(i % 7) * 0.3f - 1.0f, float(i % 11) * 0.2f, float(i % 5) * -0.4f);
    v[i].normal = i % 97 == 0 ? TVec3(0, 0, 0) : TVec3(float(i % 3) - 1.0f, 0.5f, float(i % 4) * 0.25f + 0.1f);
    const int influences = 1 + i % 4;
    for (int k = 0; k < 4; ++k) {
      weights[size_t(i)].bones[k] = uint16_t((i / 4 + 2 * k) % (kBones + 1));  // kBones names no bone
      weights[size_t(i)].weights[k] = k < influences ? 0.1f + 0.2f * float((i + k) % 4) : 0.0f;
    }
    if (i % 13 == 0) weights[size_t(i)].weights[1] = 0.0f;  // ends the walk early
  }
  auto base = std::make_shared<TMeshImpl>("base", v, kVertices, std::vector<uint16_t>{0, 1, 2}, 4);
  TSkinMesh skin("skin", base, weights, inverseBind, names);
  skeleton->GetBones()[0].SetPose(mtest::RotationZ(33), TVec3(0.2f, -0.3f, 0.1f), TVec3(1.5f, 0.7f, 1.2f));
  skeleton->UpdateBones();
  skin.UpdateSkin(*skeleton);

  std::vector<TVertexPNT> want(vertexCount);
  skin_reference::SkinPNT(base->GetVerticesPNT(), weights.data(), kVertices, skin.GetBones(), want.data());
  for (int i = 0; i < kVertices; ++i) {
    SCOPED_TRACE(i);
    const TVec3& p = want[size_t(i)].position;
    const float scale = std::max({1.0f, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    EXPECT_TRUE(Near3(skin.GetVerticesPNT()[i].position, p, 2e-6f * scale));
    EXPECT_TRUE(Near3(skin.GetVerticesPNT()[i].normal, want[size_t(i)].normal, 2e-6f));
  }
}

TEST(Skinning, TheVertexLoopAgreesWithThePlainScalarSkinning) { ExpectSkinAgreesWithThePlainScalarSkinning(600); }

// The skin takes lit vertices a block at a time where the processor allows it: counts that fill
// no whole block (and no whole step inside one) must skin every vertex, and nothing past the
// last; the loop taking one vertex at a time must agree as well.
TEST(Skinning, EveryVertexCountAgreesWithThePlainScalarSkinningInBothLoops) {
  for (const bool blocks : {true, false}) {
    const bool used = TSkinMesh::SetBlockSkinningForTest(blocks);
    for (const int count : {1, 2, 3, 5, 8, 9, 31, 32, 33, 70}) {
      SCOPED_TRACE(std::string(used ? "blocks, " : "one at a time, ") + std::to_string(count) + " vertices");
      ExpectSkinAgreesWithThePlainScalarSkinning(count);
    }
  }
  TSkinMesh::SetBlockSkinningForTest(true);
}

// One vertex skinned on its own: before the first UpdateSkin there is no skinned copy and no
// bone columns, so nothing is done; an index outside the mesh is ignored; afterwards one vertex
// follows the skeleton as UpdateSkin would move it.
TEST(Skinning, SkinningOneVertexBeforeTheFirstUpdateOrOutsideTheMeshDoesNothing) {
  TVertexPNT* v = new TVertexPNT[2];
  v[0].position = TVec3(0, 0, 0);
  v[1].position = TVec3(0, 0, 0);
  auto base = std::make_shared<TMeshImpl>("base", v, 2, std::vector<uint16_t>{0, 1}, 1);
  TSkinMesh skin("skin", base, {Weights({{0, 1}}), Weights({{1, 1}})}, {TMat4(), TMat4()}, {"a", "b"});
  skin.SkinVertexPNT(0);
  skin.SkinVertex(0);

  TVertex* c = new TVertex[1];
  c[0].position = TVec3(0, 0, 0);
  auto colouredBase = std::make_shared<TMeshImpl>("coloured", c, 1, std::vector<uint16_t>{0}, 1);
  TSkinMesh coloured("coloured", colouredBase, {Weights({{1, 1}})}, {TMat4(), TMat4()}, {"a", "b"});
  coloured.SkinVertex(0);
  coloured.SkinVertexPNT(0);

  const auto skeleton = TwoBones();
  skin.UpdateSkin(skeleton);
  for (int32_t index : {-1, 2, 1000000}) {
    skin.SkinVertexPNT(index);
    skin.SkinVertex(index);
  }
  ASSERT_NE(skin.GetVerticesPNT(), nullptr);
  skin.GetVerticesPNT()[1].position = TVec3(9, 9, 9);
  skin.SkinVertexPNT(1);
  EXPECT_TRUE(Near3(skin.GetVerticesPNT()[1].position, TVec3(1, 2, 0)));
  EXPECT_TRUE(Near3(skin.GetVerticesPNT()[0].position, TVec3(1, 0, 0)));
}

class SkinLogTest : public FileTreeTest {
 protected:
  TAssetManager manager;
};

TEST_F(SkinLogTest, BoneMapsAreKeptPerSkeletonNameAndMissingBonesKeepTheBindPose) {
  TVertexPNT* v = new TVertexPNT[3];
  auto base = std::make_shared<TMeshImpl>("base", v, 3, std::vector<uint16_t>{0, 1, 2}, 1);
  // Three inverse bind matrices, two names: the third skin bone has no name; "zz" no bone.
  TSkinMesh skin("skin", base, {Weights({{0, 1}}), Weights({{1, 1}}), Weights({{2, 1}})}, {TMat4(), TMat4(), TMat4()},
                 {"b", "zz"});
  skin.UpdateSkin(TwoBones("first"));
  EXPECT_TRUE(Near3(skin.GetVerticesPNT()[0].position, TVec3(1, 2, 0)));  // "b"
  EXPECT_TRUE(Near3(skin.GetVerticesPNT()[1].position, TVec3(0, 0, 0)));  // "zz": bind pose
  EXPECT_TRUE(Near3(skin.GetVerticesPNT()[2].position, TVec3(0, 0, 0)));  // unnamed: bind pose
  EXPECT_NE(Log().find("TSkinMesh : skin skin: skeleton first has no bones zz, (unnamed); they keep their bind pose"),
            std::string::npos);
  ASSERT_EQ(skin.GetBoneMaps().size(), 1u);
  EXPECT_EQ(skin.GetBoneMaps().at("first"), (std::vector<int32_t>{1, -1, -1}));

  // Another skeleton of the same name reuses the map: skin bone "b" still reads bone 1.
  auto renamed = std::make_shared<TSkeleton>("first", std::vector<TBone>{TBone("b", "n", -1, mtest::Translation(0, 0, 7)),
                                                                         TBone("zz", "m", -1, mtest::Translation(0, 0, 9))});
  skin.UpdateSkin(renamed);
  EXPECT_TRUE(Near3(skin.GetVerticesPNT()[0].position, TVec3(0, 0, 9)));
  EXPECT_EQ(skin.GetBoneMaps().size(), 1u);
  skin.UpdateSkin(TwoBones("second"));
  EXPECT_EQ(skin.GetBoneMaps().size(), 2u);
}

TEST_F(SkinLogTest, BonesASkeletonLacksAreNamedOnOneLineASkeleton) {
  // One bone missing, then six (the first three named): one line each, whatever the count.
  struct Case {
    std::vector<str> names;
    const char* line;
  };
  const Case cases[] = {
      {{"b", "zz"}, "TSkinMesh : skin skin: skeleton first has no bone zz; it keeps its bind pose"},
      {{"p", "q", "b", "r", "s", "t", "u"},
       "TSkinMesh : skin skin: skeleton first has no bones p, q, r and 3 more; they keep their bind pose"},
  };
  for (const Case& c : cases) {
    const size_t before = Log().size();
    TVertexPNT* v = new TVertexPNT[1];
    auto base = std::make_shared<TMeshImpl>("base", v, 1, std::vector<uint16_t>{0}, 1);
    TSkinMesh skin("skin", base, {Weights({{0, 1}})}, std::vector<TMat4>(c.names.size()), c.names);
    skin.UpdateSkin(TwoBones("first"));
    skin.UpdateSkin(TwoBones("first"));
    const std::string added = Log().substr(before);
    size_t lines = 0;
    for (size_t at = added.find("TSkinMesh : skin skin:"); at != std::string::npos;
         at = added.find("TSkinMesh : skin skin:", at + 1))
      ++lines;
    EXPECT_EQ(lines, 1u) << added;
    EXPECT_NE(added.find(c.line), std::string::npos) << added;
  }
}

TEST_F(SkinLogTest, BuilderRefusesSkinsTheFormatDoesNotAllow) {
  auto make = [](const char* name, int vertices) {
    QmProtoBuf::Skin skin;
    skin.set_name(name);
    QmProtoBuf::Mesh* mesh = skin.mutable_mesh();
    mesh->set_name(std::string(name) + "_base");
    for (int i = 0; i < vertices; ++i) {
      Vec3ToMessage(TVec3(float(i), 0, 0), mesh->add_vertices()->mutable_position());
      mesh->add_indices(uint32_t(i));
    }
    skin.add_bone_names("a");
    Mat4ToMessage(TMat4(), skin.add_inverse_bind_matrices());
    return skin;
  };
  struct Case {
    const char* name;
    QmProtoBuf::Skin skin;
    const char* log;
  };
  std::vector<Case> cases;
  {
    QmProtoBuf::Skin s = make("five", 1);
    auto* w = s.add_vertex_weights();
    for (int i = 0; i < 5; ++i) {
      w->add_bone_indices(0);
      w->add_weights(0.2f);
    }
    cases.push_back({"five influences", s, "TSkinMesh : skin five refused: vertex 0 has 5 bone indices and 5 weights"});
  }
  {
    QmProtoBuf::Skin s = make("short", 1);
    auto* w = s.add_vertex_weights();
    w->add_bone_indices(0);
    w->add_bone_indices(0);
    w->add_weights(1);
    cases.push_back({"a short weight list", s, "TSkinMesh : skin short refused: vertex 0 has 2 bone indices and 1 weights"});
  }
  {
    QmProtoBuf::Skin s = make("few", 2);
    s.add_vertex_weights()->add_bone_indices(0);
    s.mutable_vertex_weights(0)->add_weights(1);
    cases.push_back({"fewer records than vertices", s, "TSkinMesh : skin few refused: 1 weight records for 2 vertices"});
  }
  {
    QmProtoBuf::Skin s = make("names", 1);
    s.add_vertex_weights();
    Mat4ToMessage(TMat4(), s.add_inverse_bind_matrices());
    cases.push_back({"fewer names than matrices", s, "TSkinMesh : skin names refused: 1 bone names for 2 inverse bind matrices"});
  }
  {
    QmProtoBuf::Skin s = make("nomesh", 0);
    cases.push_back({"a base mesh that cannot be built", s, "TSkinMesh : skin nomesh refused: its mesh could not be built"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TSkinMesh::CreateFromMessage("f", c.skin), nullptr);
    EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
    EXPECT_EQ(manager.Find(str("f<") + c.skin.name().c_str() + ">"), nullptr);
  }

  // A good one registers both the skin and its base mesh.
  QmProtoBuf::Skin good = make("good", 1);
  good.add_vertex_weights();  // no influences: the vertex names no bone
  const auto skin = TSkinMesh::CreateFromMessage("f", good);
  ASSERT_NE(skin, nullptr);
  EXPECT_EQ(manager.Find("f<good>"), skin);
  EXPECT_NE(manager.Find("f<good_base>"), nullptr);
  EXPECT_STREQ(skin->GetClassName(), "TSkinMesh");
  EXPECT_TRUE(skin->IsKindOf(TSkinMesh::TypeTag()));
  EXPECT_TRUE(skin->IsKindOf(TMesh::TypeTag()));
}

TEST(SkinMessages, WeightRecordsWriteTheirInfluencesBeforeTheFirstZeroWeight) {
  struct Case {
    TSkinWeights record;
    int written;
  } cases[] = {{Weights({{3, 1}}), 1}, {Weights({{0, 0.25f}, {1, 0.25f}, {2, 0.25f}, {3, 0.25f}}), 4},
               {Weights({{0, 0.5f}, {1, 0}, {2, 0.5f}}), 1}};
  for (const Case& c : cases) {
    QmProtoBuf::Skin_VertexSkinData message;
    TSkinWeights::ToMessage(&message, c.record);
    ASSERT_EQ(message.bone_indices_size(), c.written);
    ASSERT_EQ(message.weights_size(), c.written);
    TSkinWeights back;
    ASSERT_TRUE(TSkinWeights::FromMessage(back, message));
    for (int i = 0; i < c.written; ++i) {
      EXPECT_EQ(back.bones[i], c.record.bones[i]);
      EXPECT_EQ(back.weights[i], c.record.weights[i]);
    }
  }
}

}  // namespace
