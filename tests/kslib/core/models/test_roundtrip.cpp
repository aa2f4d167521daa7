#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/asset/assetmanager.h"
#include "core/file/fileindex.h"
#include "core/models/camera.h"
#include "core/models/containerfile.h"
#include "core/models/mesh.h"
#include "core/models/model.h"
#include "core/models/p3dmessages.h"
#include "core/models/skeletalanimation.h"
#include "core/models/skeleton.h"
#include "core/models/skinmesh.h"
#include "core/render/texture.h"
#include "core/render/toonshadingeffect.h"
#include "model_test_support.h"
#include "support/file_tree.h"

using namespace QM50;

namespace {

void ExpectVec(const QmProtoBuf::Vec3& got, const QmProtoBuf::Vec3& want) {
  EXPECT_EQ(got.x(), want.x());
  EXPECT_EQ(got.y(), want.y());
  EXPECT_EQ(got.z(), want.z());
}

void ExpectVec(const QmProtoBuf::Vec4& got, const QmProtoBuf::Vec4& want) {
  EXPECT_EQ(got.x(), want.x());
  EXPECT_EQ(got.y(), want.y());
  EXPECT_EQ(got.z(), want.z());
  EXPECT_EQ(got.w(), want.w());
}

void ExpectMat(const QmProtoBuf::Mat4& got, const QmProtoBuf::Mat4& want) {
  ExpectVec(got.row0(), want.row0());
  ExpectVec(got.row1(), want.row1());
  ExpectVec(got.row2(), want.row2());
  ExpectVec(got.row3(), want.row3());
}

void ExpectMesh(const QmProtoBuf::Mesh& got, const QmProtoBuf::Mesh& want) {
  EXPECT_EQ(got.name(), want.name());
  EXPECT_EQ(got.vertex_type(), want.vertex_type());
  EXPECT_EQ(got.primitive_type(), want.primitive_type());
  ASSERT_EQ(got.indices_size(), want.indices_size());
  for (int i = 0; i < want.indices_size(); ++i) EXPECT_EQ(got.indices(i), want.indices(i) & 0xFFFFu);
  ASSERT_EQ(got.vertices_size(), want.vertices_size());
  for (int i = 0; i < want.vertices_size(); ++i) {
    const auto &g = got.vertices(i), &w = want.vertices(i);
    ExpectVec(g.position(), w.position());
    EXPECT_EQ(g.tex_coord().x(), w.tex_coord().x());
    EXPECT_EQ(g.tex_coord().y(), w.tex_coord().y());
    if (want.vertex_type() == QmProtoBuf::POSITION_COLOR_TEXCOORD) {
      EXPECT_EQ(g.color().argb(), w.color().argb());
    } else if (w.normal().x() != 0 || w.normal().y() != 0 || w.normal().z() != 0) {
      ExpectVec(g.normal(), w.normal());  // given normals stay; missing ones are generated
    }
  }
}

// Every message of every readable fixture is built into its SDK object, written back, and the
// written message compared with the one read. Objects the builders refuse are skipped (the
// loader tests check those).
class RoundTripTest : public FileTreeTest {
 protected:
  TAssetManager manager;
};

// Every message of every readable fixture, effects included: the effect chains of the fixture
// models are written whole, so each comes back byte for byte.
TEST_F(RoundTripTest, EveryMessageOfTheFixturesIsBuiltAndWrittenBack) {
  // The textures the effects name, found by their plain names.
  for (const char* texture : {"stone.png", "ramp.png", "glow.png"}) {
    std::ifstream in(mtest::FixtureDir() + "/" + texture, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    Put(std::string("assets/") + texture, bytes.str());
  }
  FileIndexMountFolder(str("assets"), str());
  int files = 0, built = 0, effects = 0, entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(mtest::FixtureDir())) {
    if (entry.path().extension() != ".p3d") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string data = bytes.str();
    QmProtoBuf::P3dFile file;
    if (!ParseP3dMessage(file, data.data(), data.size())) continue;  // the damaged ones
    ++files;
    const str base = str("rt/") + entry.path().stem().c_str();
    SCOPED_TRACE(entry.path().filename().string());
    // The file's meshes live while its models are built from them, as in the container.
    std::vector<std::shared_ptr<TMesh>> meshes;

    for (const auto& message : file.skeletal_animations()) {
      const auto animation = TSkeletalAnimation::CreateFromMessage(base, message);
      if (!animation) continue;
      ++built;
      QmProtoBuf::SkeletalAnimation written;
      animation->SaveToMessage(&written);
      EXPECT_EQ(written.name(), message.name());
      EXPECT_EQ(written.duration(), message.duration());
      ASSERT_EQ(written.channels_size(), message.channels_size());
      for (int c = 0; c < message.channels_size(); ++c) {
        const auto &g = written.channels(c), &w = message.channels(c);
        EXPECT_EQ(g.node_id(), w.node_id());
        ASSERT_EQ(g.rotations_size(), w.rotations_size());
        for (int k = 0; k < w.rotations_size(); ++k) {
          ExpectVec(g.rotations(k).xyzw(), w.rotations(k).xyzw());
          ExpectVec(g.translations(k), w.translations(k));
          ExpectVec(g.scales(k), w.scales(k));
        }
      }
    }
    for (const auto& message : file.cameras()) {
      const auto camera = TCameraImpl::CreateFromMessage(base, message);
      ++built;
      QmProtoBuf::Camera written;
      camera->SaveToMessage(&written);
      EXPECT_EQ(written.name(), message.name());
      ExpectMat(written.matrix(), message.matrix());
    }
    for (const auto& message : file.meshes()) {
      const auto mesh = TMeshImpl::CreateFromMessage(base, message);
      if (!mesh) continue;
      meshes.push_back(mesh);
      ++built;
      QmProtoBuf::Mesh written;
      mesh->SaveToMessage(&written);
      ExpectMesh(written, message);
    }
    for (const auto& message : file.skins()) {
      const auto mesh = TSkinMesh::CreateFromMessage(base, message);
      if (!mesh) continue;
      meshes.push_back(mesh);
      ++built;
      QmProtoBuf::Skin written;
      static_cast<TSkinMesh&>(*mesh).SaveToMessage(&written);
      EXPECT_EQ(written.name(), message.name());
      ExpectMesh(written.mesh(), message.mesh());
      ASSERT_EQ(written.vertex_weights_size(), message.vertex_weights_size());
      for (int v = 0; v < message.vertex_weights_size(); ++v) {
        const auto &g = written.vertex_weights(v), &w = message.vertex_weights(v);
        int n = 0;
        while (n < w.weights_size() && w.weights(n) != 0.0f) ++n;  // up to the first zero weight
        ASSERT_EQ(g.weights_size(), n);
        for (int i = 0; i < n; ++i) {
          EXPECT_EQ(g.bone_indices(i), w.bone_indices(i) & 0xFFFFu);
          EXPECT_EQ(g.weights(i), w.weights(i));
        }
      }
      ASSERT_EQ(written.bone_names_size(), message.bone_names_size());
      for (int b = 0; b < message.bone_names_size(); ++b) EXPECT_EQ(written.bone_names(b), message.bone_names(b));
      ASSERT_EQ(written.inverse_bind_matrices_size(), message.inverse_bind_matrices_size());
      for (int b = 0; b < message.inverse_bind_matrices_size(); ++b)
        ExpectMat(written.inverse_bind_matrices(b), message.inverse_bind_matrices(b));
    }
    for (const auto& message : file.models()) {
      const auto model = TSkinnedModel::CreateFromMessage(base, message);
      if (!model) continue;
      ++built;
      QmProtoBuf::Model written;
      model->SaveToMessage(&written);
      EXPECT_TRUE(written.IsInitialized());
      EXPECT_EQ(written.name(), message.name());
      ExpectMat(written.transform(), message.transform());
      const auto &gs = written.skeleton(), &ws = message.skeleton();
      EXPECT_EQ(gs.name(), ws.name());
      ASSERT_EQ(gs.bones_size(), ws.bones_size());
      for (int b = 0; b < ws.bones_size(); ++b) {
        const auto &g = gs.bones(b), &w = ws.bones(b);
        EXPECT_EQ(g.name(), w.name());
        EXPECT_EQ(g.node_id(), w.node_id());
        EXPECT_EQ(g.parent_index(), w.parent_index());
        EXPECT_EQ(g.has_parent_index(), w.parent_index() != 0);
        ExpectVec(g.translation(), w.translation());
        // The rotation comes back from the bind matrix: the same unit quaternion up to sign.
        TVec4 gq, wq;
        Vec4FromMessage(g.rotation().xyzw(), gq);
        Vec4FromMessage(w.rotation().xyzw(), wq);
        if (Dot(wq, wq) > 0.5f) {
          EXPECT_TRUE(mtest::Near4(gq, wq, 1e-5f) || mtest::Near4(gq, -wq, 1e-5f));
        }
      }
      // Entries whose mesh the file holds, in order, with their flags.
      int w = 0;
      for (const auto& entry : message.meshes()) {
        if (!manager.Find(base + "<" + entry.mesh_name().c_str() + ">")) continue;
        ASSERT_LT(w, written.meshes_size());
        EXPECT_EQ(written.meshes(w).mesh_name(), entry.mesh_name());
        EXPECT_EQ(written.meshes(w).flag(), entry.flag());
        EXPECT_EQ(written.meshes(w).attach_node_id(), "");
        EXPECT_EQ(written.meshes(w).has_effect(), entry.has_effect());
        EXPECT_EQ(written.meshes(w).effect().SerializeAsString(), entry.effect().SerializeAsString())
            << "the effect of entry " << w << " of model " << message.name();
        effects += entry.has_effect() ? 1 : 0;
        ++w;
      }
      EXPECT_EQ(written.meshes_size(), w);
      entries += w;
    }
  }
  EXPECT_GE(files, 2);
  EXPECT_GE(built, 8);
  EXPECT_GE(entries, 4);
  EXPECT_GE(effects, 4);  // the statue's two entries, the walker's two
}

// The statue read through its container from a folder holding it and its textures, then
// written back: each entry's effect chain comes back byte for byte. The lit textures are
// found beside the file but written under the names the file gave; the toon textures, looked
// up by their plain asset names, are not found there, are written back all the same, and each
// is named once in the log with its model and entry. (The rest of the model is compared field
// by field above: entries read from a file have no attachment, and meshes write their
// defaults, so the whole file is not the same bytes.)
TEST_F(RoundTripTest, AModelReadFromItsOwnFolderWritesItsEffectsBackByteForByte) {
  auto fixture = [](const std::string& name) {
    std::ifstream in(mtest::FixtureDir() + "/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  };
  const std::string original = fixture("model.p3d");
  QmProtoBuf::P3dFile file;
  ASSERT_TRUE(ParseP3dMessage(file, original.data(), original.size()));
  Put("assets/statue/model.p3d", original);
  for (const char* texture : {"stone.png", "ramp.png", "glow.png"})
    Put(std::string("assets/statue/") + texture, fixture(texture));
  FileIndexMountFolder(str("assets"), str());
  TContainerFile::RegisterKinds();
  const auto container = TContainerFile::Get(str("statue/model.p3d"), true);
  ASSERT_NE(container, nullptr);
  ASSERT_EQ(container->GetLoadState(), TAsset::kLoaded) << Log();

  int effects = 0;
  for (const auto& message : file.models()) {
    const auto model = container->FindModel(str(message.name().c_str()));
    ASSERT_NE(model, nullptr) << message.name();
    QmProtoBuf::Model written;
    model->SaveToMessage(&written);
    ASSERT_EQ(written.meshes_size(), message.meshes_size());
    for (int i = 0; i < message.meshes_size(); ++i) {
      EXPECT_EQ(written.meshes(i).mesh_name(), message.meshes(i).mesh_name());
      EXPECT_EQ(written.meshes(i).effect().SerializeAsString(), message.meshes(i).effect().SerializeAsString())
          << "the effect of entry " << i << " of model " << message.name();
      effects += message.meshes(i).has_effect() ? 1 : 0;
    }
  }
  EXPECT_EQ(effects, 2);

  // The lit texture is the one beside the file; the toon pass has none.
  const auto statue = container->FindModel("statue");
  ASSERT_NE(statue, nullptr);
  const auto& plinth = *statue->GetMeshes().begin();
  ASSERT_NE(plinth.effect, nullptr);
  const auto lit = plinth.effect->GetTexture();
  ASSERT_NE(lit, nullptr);
  EXPECT_STREQ(lit->GetName().c_str(), "statue/stone.png");
  std::shared_ptr<TEffect> toon = plinth.effect;
  while (toon && !toon->IsKindOf(TToonShadingEffect::ClassId())) toon = toon->GetNextPass();
  ASSERT_NE(toon, nullptr);
  EXPECT_EQ(toon->GetTexture(), nullptr);
  EXPECT_EQ(static_cast<const TToonShadingEffect&>(*toon).GetShadingTexture(), nullptr);
  const std::string log = Log();
  for (const char* name : {"stone.png", "ramp.png"}) {
    const std::string line = std::string("model statue, entry plinth: no toon texture ") + name;
    const size_t first = log.find(line);
    EXPECT_NE(first, std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "more than once: " << line;
  }
}

}  // namespace
