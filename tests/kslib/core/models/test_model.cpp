/*
 * Checks how skinned models and cameras are built from protobuf messages and written back, without
 * drawing anything. The model tests first register small meshes under a file name, then build a
 * model message that names them, so the meshes have to exist before CreateFromMessage resolves the
 * entries. Where saving matters, the model is written to a second message and built again from it,
 * and the camera test takes a matrix round the same way. Matrices are compared with a tolerance of
 * 0, so values must survive exactly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/asset/assetmanager.h"
#include "core/models/camera.h"
#include "core/models/mesh.h"
#include "core/models/model.h"
#include "core/models/p3dmessages.h"
#include "core/render/basiceffect.h"
#include "core/render/effect3d.h"
#include "model_test_support.h"
#include "support/file_tree.h"

using namespace QM50;
using mtest::NearMat;

namespace {

class ModelTest : public FileTreeTest {
 protected:
  // A one-vertex mesh registered under file + "<" + name + ">".
  std::shared_ptr<TMesh> Mesh(const char* file, const char* name) {
    QmProtoBuf::Mesh message;
    message.set_name(name);
    Vec3ToMessage(TVec3(), message.add_vertices()->mutable_position());
    message.add_indices(0);
    return TMeshImpl::CreateFromMessage(file, message);
  }
  // The smallest message a model can be built from: one root bone, because a message without a
  // skeleton is refused. The transform is left unset and then reads as zeros, so a test that cares
  // about it has to fill it in.
  static QmProtoBuf::Model ModelMessage(std::initializer_list<const char*> meshes) {
    QmProtoBuf::Model message;
    message.set_name("m");
    QmProtoBuf::Skeleton* skeleton = message.mutable_skeleton();
    skeleton->set_name("s");
    QmProtoBuf::Skeleton_Bone* bone = skeleton->add_bones();
    bone->set_name("root");
    bone->set_node_id("root_node");
    // -1 marks a root. It has to be set explicitly, since an absent index reads as 0, which would
    // name this bone as its own parent.
    bone->set_parent_index(-1);
    for (const char* mesh : meshes) message.add_meshes()->set_mesh_name(mesh);
    return message;
  }
  // Lists the mesh names in entry order and keeps repeats, so one comparison covers order, dropped
  // entries and duplicates.
  static std::vector<std::string> EntryNames(TModel& model) {
    std::vector<std::string> names;
    for (const auto& entry : model.GetMeshes()) names.push_back(entry.mesh->GetName().c_str());
    return names;
  }

  // gtest constructs the fixture anew for each test, so every test starts with its own manager and
  // can reuse names such as "f" and "a".
  TAssetManager manager;
};

TEST_F(ModelTest, EntriesFindOnlyTheMeshesOfTheirOwnFile) {
  const auto a = Mesh("f", "a"), b = Mesh("f", "b"), other = Mesh("g", "c");
  // Of the five names, "missing" is registered nowhere and "c" only as "g<c>", so both are
  // dropped. The second "a" stays as an entry of its own, which leaves a, b, a.
  const auto model = TSkinnedModel::CreateFromMessage("f", ModelMessage({"a", "missing", "c", "b", "a"}));
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(EntryNames(*model), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(manager.Find("f<m>"), model);
  EXPECT_EQ(model->FindMesh("b")->mesh, b);
  // FindMesh compares the mesh's plain name; the registered form with the file in front belongs to
  // the manager's lookup.
  EXPECT_EQ(model->FindMesh("f<b>"), nullptr);
  EXPECT_EQ(model->FindMesh("c"), nullptr);
  EXPECT_STREQ(model->GetClassName(), "TSkinnedModel");
  EXPECT_TRUE(model->IsKindOf(TModelImpl::TypeTag()));
  EXPECT_TRUE(model->IsKindOf(TModel::TypeTag()));
  EXPECT_FALSE(model->IsKindOf(TMesh::TypeTag()));
  EXPECT_EQ(model->GetLoadState(), TAsset::kLoaded);

  // Without a skeleton nothing is built, though the meshes exist.
  QmProtoBuf::Model loose = ModelMessage({"a"});
  loose.set_name("loose");
  loose.clear_skeleton();
  EXPECT_EQ(TSkinnedModel::CreateFromMessage("f", loose), nullptr);
  EXPECT_EQ(manager.Find("f<loose>"), nullptr);
}

// Follows one model through message, object, message, object and message again. The two entries
// share a mesh, so what differs between them comes from the entry and not from the mesh.
TEST_F(ModelTest, WrittenEntriesKeepNamesFlagsAndEffectsButAttachmentsAreNotRead) {
  const auto a = Mesh("f", "a");
  QmProtoBuf::Model message = ModelMessage({"a", "a"});
  message.mutable_meshes(0)->set_flag(true);
  // The first entry draws through a flat lit effect, additive and unculled, with a next pass.
  QmProtoBuf::Effect* effect = message.mutable_meshes(0)->mutable_effect();
  effect->mutable_abstract_effect()->set_blend_mode(QmProtoBuf::AbstractEffect::BLEND_ADDITIVE_ALPHA);
  effect->mutable_abstract_effect()->set_cull_mode(QmProtoBuf::AbstractEffect::CULL_NONE);
  effect->mutable_abstract_effect()->set_color_write(true);
  effect->mutable_effect3d()->set_shade_mode(QmProtoBuf::Effect3d::SHADE_FLAT);
  effect->mutable_next_pass()->mutable_abstract_effect()->set_depth_test(true);
  TMat4 transform;
  transform.Row(3) = TVec4(5, 6, 7, 1);
  Mat4ToMessage(transform, message.mutable_transform());
  const auto model = TSkinnedModel::CreateFromMessage("f", message);
  ASSERT_NE(model, nullptr);
  auto& entries = model->GetMeshes();
  auto first = entries.begin();
  EXPECT_TRUE((*first).flag);
  auto second = first;
  ++second;
  EXPECT_FALSE((*second).flag);  // absent in the message
  const auto lit = std::dynamic_pointer_cast<T3dEffect>((*first).effect);
  ASSERT_NE(lit, nullptr);
  EXPECT_EQ(lit->GetShadeMode(), T3dEffect::kShadeFlat);
  EXPECT_EQ(lit->GetBlendMode(), TEffect::kBlendAdditiveAlpha);
  EXPECT_EQ(lit->GetCullMode(), TEffect::kCullNone);
  ASSERT_NE(lit->GetNextPass(), nullptr);
  EXPECT_STREQ(lit->GetNextPass()->GetClassName(), "TEffect");
  // An entry without an effect message gets a null effect, not a default one.
  EXPECT_EQ((*second).effect, nullptr);
  EXPECT_TRUE(NearMat(model->GetTransform(), transform, 0));
  // This one stays the identity even though the model's own transform carries the translation (5,
  // 6, 7).
  EXPECT_TRUE(NearMat(model->GetIdentityTransform(), TMat4(), 0));
  (*second).attachNode = "root_node";

  QmProtoBuf::Model written;
  model->SaveToMessage(&written);
  // IsInitialized is protobuf's check that all required fields are set, which serializing relies
  // on.
  EXPECT_TRUE(written.IsInitialized());
  EXPECT_EQ(written.name(), "m");
  ASSERT_EQ(written.meshes_size(), 2);
  EXPECT_EQ(written.meshes(1).attach_node_id(), "root_node");
  EXPECT_TRUE(written.meshes(0).flag());
  // The effect is written as the SDK writes it: read again, it writes the same bytes.
  ASSERT_TRUE(written.meshes(0).has_effect());
  EXPECT_FALSE(written.meshes(1).has_effect());
  EXPECT_EQ(written.meshes(0).effect().effect3d().shade_mode(), QmProtoBuf::Effect3d::SHADE_FLAT);
  EXPECT_EQ(written.meshes(0).effect().abstract_effect().blend_mode(), QmProtoBuf::AbstractEffect::BLEND_ADDITIVE_ALPHA);
  EXPECT_TRUE(written.meshes(0).effect().next_pass().abstract_effect().depth_test());
  EXPECT_EQ(written.skeleton().bones_size(), 1);
  const auto back = TSkinnedModel::CreateFromMessage("f", written);
  ASSERT_NE(back, nullptr);
  // The node id was written, as checked above, but reading drops it: an attachment set in code
  // does not survive a save and load.
  for (const auto& entry : back->GetMeshes()) EXPECT_TRUE(entry.attachNode.IsEmpty());
  QmProtoBuf::Model again;
  back->SaveToMessage(&again);
  ASSERT_EQ(again.meshes_size(), 2);
  // Compares two written forms rather than the hand-made message, so it asks that writing is
  // stable after one pass, not that the input was already in that form.
  EXPECT_EQ(again.meshes(0).effect().SerializeAsString(), written.meshes(0).effect().SerializeAsString());
  EXPECT_TRUE(NearMat(back->GetTransform(), transform, 0));

  // An absent transform reads as the zero matrix.
  QmProtoBuf::Model bare = ModelMessage({"a"});
  const auto zero = TSkinnedModel::CreateFromMessage("f", bare);
  // The zero matrix is spelled out row by row because TMat4() is the identity.
  EXPECT_TRUE(NearMat(zero->GetTransform(), TMat4(TVec4(), TVec4(), TVec4(), TVec4()), 0));
}

// An entry whose effect cannot be built (a bare basic effect, which nothing draws) stays in the
// model without an effect, and the log names the model and the entry once.
TEST_F(ModelTest, AnEntryWhoseEffectCannotBeBuiltIsLoggedOnce) {
  // Both meshes must be registered; an entry without its mesh would be dropped before its effect
  // could matter.
  const auto a = Mesh("f", "a"), b = Mesh("f", "b");
  QmProtoBuf::Model message = ModelMessage({"a", "b"});
  message.mutable_meshes(0)->mutable_effect()->mutable_basic_effect();
  message.mutable_meshes(0)->mutable_effect()->mutable_abstract_effect();
  // The second entry is the control: its 2D effect can be built, so it must get an effect and stay
  // out of the log.
  message.mutable_meshes(1)->mutable_effect()->mutable_effect2d();
  const auto model = TSkinnedModel::CreateFromMessage("f", message);
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->GetMeshes().Size(), 2);
  EXPECT_EQ(model->GetMeshes().begin()->effect, nullptr);
  EXPECT_NE((++model->GetMeshes().begin())->effect, nullptr);
  const std::string log = Log();
  const std::string line = "f: model m, entry a: its effect could not be built; the entry draws nothing";
  const size_t at = log.find(line);
  EXPECT_NE(at, std::string::npos) << log;
  // Searching from at + 1 finds a second copy. If the line was absent, npos + 1 wraps to 0 and
  // this check passes, so the one before it has to report that case.
  EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
  EXPECT_EQ(log.find("entry b"), std::string::npos) << log;
}

TEST(Cameras, HoldANamedMatrixAndNoProjection) {
  QmProtoBuf::Camera message;
  message.set_name("cam");
  const auto zero = TCameraImpl::CreateFromMessage("f", message);
  EXPECT_TRUE(NearMat(zero->GetMatrix(), TMat4(TVec4(), TVec4(), TVec4(), TVec4()), 0));  // not the identity
  EXPECT_EQ(zero->GetLoadState(), TAsset::kLoaded);
  // A camera constructed directly starts with the identity, unlike one read from a message without
  // a matrix.
  EXPECT_TRUE(NearMat(TCameraImpl("fresh").GetMatrix(), TMat4(), 0));

  TMat4 view;
  view.Row(3) = TVec4(0, -1, 5, 1);
  // This row is not of unit length, so the matrix comes back equal only if it is kept as given and
  // not rebuilt as a pure rotation and translation.
  view.Row(0) = TVec4(0.5f, 0.25f, 0, 0);
  Mat4ToMessage(view, message.mutable_matrix());
  const auto camera = TCameraImpl::CreateFromMessage("f", message);
  QmProtoBuf::Camera written;
  camera->SaveToMessage(&written);
  EXPECT_EQ(written.name(), "cam");
  // Read under a different file name to show that GetName gives the plain "cam", with no file in
  // it.
  const auto back = TCameraImpl::CreateFromMessage("other", written);
  EXPECT_TRUE(NearMat(back->GetMatrix(), view, 0));
  EXPECT_EQ(back->GetName(), str("cam"));
  EXPECT_STREQ(back->GetClassName(), "TCameraImpl");
  EXPECT_TRUE(back->IsKindOf(TCamera::TypeTag()));
  EXPECT_TRUE(back->IsKindOf(TAsset::TypeTag()));
  EXPECT_FALSE(back->IsKindOf(TModel::TypeTag()));
  EXPECT_FALSE(back->IsKindOf(TMesh::TypeTag()));
}

}  // namespace
