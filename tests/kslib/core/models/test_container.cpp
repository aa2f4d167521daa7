#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/asset/assetmanager.h"
#include "core/asset/loader.h"
#include "core/file/fileindex.h"
#include "core/models/camera.h"
#include "core/models/containerfile.h"
#include "core/models/daefile.h"
#include "core/models/mesh.h"
#include "core/models/model.h"
#include "core/models/p3dfile.h"
#include "core/models/p3dmessages.h"
#include "core/models/skeletalanimation.h"
#include "core/models/skinmesh.h"
#include "model_test_support.h"
#include "support/file_tree.h"
#include "support/waits.h"

using namespace QM50;

namespace {

std::string ReadFixture(const std::string& name) {
  std::ifstream in(mtest::FixtureDir() + "/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class ContainerTest : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    TContainerFile::RegisterKinds();
  }
  void TearDown() override {
    delete manager;
    FileTreeTest::TearDown();
  }
  // Waits (without asking for the load itself) until the asset's load has ended.
  static void WaitForLoad(const std::shared_ptr<TAsset>& asset) {
    waits::WaitForLoadEnd(asset);
  }
  // Puts the file below "assets/" and makes the file index see it.
  void PutAsset(const std::string& name, const std::string& bytes) {
    Put("assets/" + name, bytes);
    FileIndexMountFolder(str("assets"), str());
  }
  size_t Count(const std::string& text) const {
    const std::string log = Log();
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  TAssetManager* manager = new TAssetManager;
};

TEST_F(ContainerTest, AFixtureLoadsThroughTheAssetManagerOnTheLoaderThread) {
  PutAsset("models/walker.p3d", ReadFixture("model_walker.p3d"));
  manager->UpdateLoader();
  // With the loader suspended nothing can load the container but this thread.
  manager->GetLoader()->Suspend();
  const auto asset = manager->LoadAsset("models/walker", false);
  const auto container = AssetCast<TContainerFile>(asset);
  ASSERT_NE(container, nullptr);
  EXPECT_STREQ(container->GetClassName(), "TP3dFile");
  EXPECT_EQ(container->GetLoadState(), TAsset::kNotLoaded);
  EXPECT_EQ(manager->Find("models/walker.p3d"), container);  // Get registered it under its file name
  EXPECT_EQ(manager->Find("models/walker"), container);      // the manager, under the name asked for
  manager->GetLoader()->Resume();
  WaitForLoad(container);  // the worker loads it; this thread only watches
  EXPECT_EQ(container->GetLoadState(), TAsset::kLoaded);

  EXPECT_EQ(container->GetAnimations().Size(), 2);
  EXPECT_EQ(container->GetCameras().Size(), 1);
  EXPECT_EQ(container->GetMeshes().Size(), 2);  // "marker", then the skin "bar"; not the skin's base
  EXPECT_EQ(container->GetModels().Size(), 1);  // "loose" has no skeleton
  EXPECT_NE(container->FindMesh("bar"), nullptr);
  EXPECT_EQ(container->FindMesh("bar_base"), nullptr);
  EXPECT_EQ(container->FindMesh("Bar"), nullptr);
  EXPECT_EQ(container->FindMesh("<bar>"), nullptr);
  // Contents are registered under the base name; cameras are not.
  EXPECT_EQ(manager->Find("models/walker<bar>"), container->FindMesh("bar"));
  EXPECT_NE(manager->Find("models/walker<bar_base>"), nullptr);
  EXPECT_EQ(manager->Find("models/walker<walker>"), container->FindModel("walker"));
  EXPECT_EQ(manager->Find("models/walker<swing>"), container->FindAnimation("swing"));
  EXPECT_EQ(manager->Find("models/walker<main>"), nullptr);
  EXPECT_NE(container->FindCamera("main"), nullptr);
  EXPECT_EQ(container->Find("swing"), container->FindAnimation("swing"));
  // The model found its meshes (skipping the missing one) because they were built first.
  const auto model = container->FindModel("walker");
  ASSERT_EQ(model->GetMeshes().Size(), 2);
  EXPECT_EQ(model->FindMesh("bar")->mesh, container->FindMesh("bar"));
  EXPECT_EQ(model->FindMesh("marker")->mesh, container->FindMesh("marker"));
  EXPECT_EQ(model->FindMesh("models/walker<bar>"), nullptr);
}

TEST_F(ContainerTest, ListGettersWaitForALoadThatHasNotRunYet) {
  PutAsset("walker.p3d", ReadFixture("model_walker.p3d"));
  manager->UpdateLoader();
  manager->GetLoader()->Suspend();
  const auto container = TContainerFile::Get("walker.p3d", false);
  ASSERT_NE(container, nullptr);
  EXPECT_EQ(container->GetLoadState(), TAsset::kNotLoaded);
  // A reader on another thread asks for the models while nothing can load: its getter waits
  // until the loader, resumed here, has run the load.
  std::atomic<bool> asking{false};
  int models = -1;
  std::thread reader([&] {
    asking = true;
    models = container->GetModels().Size();
  });
  while (!asking) std::this_thread::yield();
  manager->GetLoader()->Resume();
  reader.join();
  EXPECT_EQ(models, 1);
  EXPECT_EQ(container->GetLoadState(), TAsset::kLoaded);
}

TEST_F(ContainerTest, DamagedFilesFailWithALogLineFromTheCallerNotTheLoader) {
  const char* files[] = {"model_truncated.p3d", "model_missing_field.p3d", "model_bad_wire.p3d"};
  manager->UpdateLoader();
  for (const char* file : files) {
    SCOPED_TRACE(file);
    PutAsset(file, ReadFixture(file));
    const auto container = TContainerFile::Get(file, false);
    ASSERT_NE(container, nullptr);
    WaitForLoad(container);
    EXPECT_EQ(container->GetLoadState(), TAsset::kFailed);
    EXPECT_EQ(Log().find(file), std::string::npos) << "the load itself logs nothing";
    EXPECT_TRUE(container->GetMeshes().IsEmpty());
    EXPECT_TRUE(container->GetModels().IsEmpty());
    EXPECT_TRUE(container->GetAnimations().IsEmpty());
    EXPECT_TRUE(container->GetCameras().IsEmpty());
    EXPECT_EQ(Count(std::string("TContainerFile : ") + file + " could not be loaded; it holds nothing"), 1u);
  }
  // Nothing of the truncated file was registered, though its first half holds whole messages.
  EXPECT_EQ(manager->Find("model_truncated<swing>"), nullptr);

  // A missing file fails the same way; an empty file is a scene with nothing in it.
  const auto missing = TContainerFile::Get("nothing.p3d", true);
  EXPECT_EQ(missing->GetLoadState(), TAsset::kFailed);
  PutAsset("empty.p3d", "");
  const auto empty = TContainerFile::Get("empty.p3d", true);
  EXPECT_EQ(empty->GetLoadState(), TAsset::kLoaded);
  EXPECT_TRUE(empty->GetMeshes().IsEmpty());
}

TEST_F(ContainerTest, RefusedContentsAreLoggedAndLeftOutOfALoadedFile) {
  PutAsset("refused.p3d", ReadFixture("model_refused.p3d"));
  const auto container = TContainerFile::Get("refused.p3d", true);
  ASSERT_EQ(container->GetLoadState(), TAsset::kLoaded) << Log();
  const char* lines[] = {
      "TSkeletalAnimation : animation still refused: channel 0 (a) has 2 keys, but the duration is 0",
      "TSkeletalAnimation : animation short refused: channel 0 (a) has 2 rotation, 1 translation and 2 scale keys",
      "TMeshImpl : mesh overrun refused: index 2 is 3, but the mesh has 3 vertices",
      "TMeshImpl : Attempt to create a mesh with unknown vertex type 3",
      "TSkinMesh : skin five refused: vertex 0 has 5 bone indices and 5 weights",
      "TSkinMesh : skin uneven refused: vertex 0 has 2 bone indices and 1 weights",
      "TSkinMesh : skin unnamed refused: 1 bone names for 2 inverse bind matrices",
      "TSkinMesh : skin nobase refused: its mesh could not be built",
      "TSkinMesh : skin fewweights refused: 1 weight records for 2 vertices",
      "TSkeleton : skeleton selfparent_skeleton refused: bone 0 (b0) is its own parent",
      "TSkeleton : skeleton cycle_skeleton refused: bone 1 (b1) lies on a cycle of parents",
      "TSkeleton : skeleton outside_skeleton refused: bone 1 (b1) has parent index 5",
      "TSkinnedModel : model cycle refused: its skeleton was refused",
  };
  for (const char* line : lines) EXPECT_EQ(Count(line), 1u) << line << "\n" << Log();
  EXPECT_TRUE(container->GetAnimations().IsEmpty());
  EXPECT_TRUE(container->GetMeshes().IsEmpty());
  ASSERT_EQ(container->GetModels().Size(), 2);
  EXPECT_NE(container->FindModel("later"), nullptr);
  EXPECT_NE(container->FindModel("defaultparent"), nullptr);
}

TEST_F(ContainerTest, GetChoosesTheKindByNameAndChecksWhatIsRegistered) {
  // A name registered as something else is not a container.
  auto other = std::make_shared<TCameraImpl>("cam");
  manager->Register("scene.p3d", other, false);
  EXPECT_EQ(TContainerFile::Get("scene.p3d", false), nullptr);
  EXPECT_NE(Log().find("TContainerFile::Get: scene.p3d is registered as a TCameraImpl, not as a 3D scene file"),
            std::string::npos);

  const auto old = TContainerFile::Get("a.p3d.old", false);
  ASSERT_NE(old, nullptr);
  EXPECT_STREQ(old->GetClassName(), "TP3dFile");
  EXPECT_EQ(TContainerFile::Get("a.p3d.old", false), old);
  // Neither ".p3d" nor ".dae" (case-sensitive): the asset manager resolves the name.
  PutAsset("upper.P3D", "");
  EXPECT_EQ(TContainerFile::Get("upper.P3D", false), nullptr);

  PutAsset("doc.dae", "<COLLADA/>");
  const auto dae = TContainerFile::Get("doc.dae", true);
  ASSERT_NE(dae, nullptr);
  EXPECT_STREQ(dae->GetClassName(), "TDaeFile");
  EXPECT_EQ(dae->GetLoadState(), TAsset::kLoaded);  // an empty document holds nothing
  EXPECT_TRUE(dae->GetMeshes().IsEmpty());
  EXPECT_TRUE(dae->IsKindOf(TContainerFileImpl::TypeTag()));
  EXPECT_TRUE(dae->IsKindOf(TContainerFile::TypeTag()));
  EXPECT_FALSE(dae->IsKindOf(TP3dFile::TypeTag()));

  // Options name no part of the file: it opens all the same.
  PutAsset("opt.p3d", ReadFixture("model_walker.p3d"));
  const auto withOptions = TContainerFile::Get("opt.p3d?x,y", true);
  EXPECT_EQ(withOptions->GetLoadState(), TAsset::kLoaded);
  EXPECT_NE(manager->Find("opt<walker>"), nullptr);

  // A container registered but not loaded yet is loaded by an urgent request for its name.
  PutAsset("waiting.p3d", ReadFixture("model_walker.p3d"));
  const auto waiting = std::make_shared<TP3dFile>(str("waiting.p3d"));
  manager->Register("waiting.p3d", waiting, false);
  EXPECT_EQ(TContainerFile::Get("waiting.p3d", true), waiting);
  EXPECT_EQ(waiting->GetLoadState(), TAsset::kLoaded);

  struct Case {
    const char* file;
    const char* base;
  } cases[] = {{"dir/x.dae?opt", "dir/x"}, {"dir/x.p3d.dae", "dir/x"}, {"models/hero.p3d", "models/hero"},
               {"models/hero.DAE", "models/hero.DAE"}, {"dir/x.p3d<Body>", "dir/x"}};
  for (const Case& c : cases) EXPECT_EQ(TP3dFile(c.file).GetBaseName(), str(c.base)) << c.file;
}

// A file written by the test: a camera and a mesh both named "A", a mesh "Body".
std::string SameNames() {
  QmProtoBuf::P3dFile file;
  QmProtoBuf::Camera* camera = file.add_cameras();
  camera->set_name("A");
  for (const char* name : {"A", "Body"}) {
    QmProtoBuf::Mesh* mesh = file.add_meshes();
    mesh->set_name(name);
    Vec3ToMessage(TVec3(), mesh->add_vertices()->mutable_position());
    mesh->add_indices(0);
  }
  return file.SerializeAsString();
}

TEST_F(ContainerTest, ElementNamesReachTheContentsOnceTheContainerHasLoaded) {
  PutAsset("dir/x.p3d", SameNames());
  manager->UpdateLoader();
  const auto x = TContainerFile::Get("dir/x.p3d", false);
  EXPECT_STREQ(x->Find("A")->GetClassName(), "TCameraImpl");  // a camera hides a mesh of its name
  // Asked for before it loads, an element is not found, but its container loads on the way.
  // The registry holds the container only weakly and the loader lets go of it at any update,
  // so the test keeps its own reference: made and registered here, neither loaded nor queued.
  PutAsset("dir/y.p3d", SameNames());
  const auto held = std::make_shared<TP3dFile>("dir/y.p3d");
  manager->Register("dir/y.p3d", held, false);
  ASSERT_EQ(held->GetLoadState(), TAsset::kNotLoaded);
  EXPECT_EQ(manager->LoadAsset("dir/y<Body>", false), nullptr);
  const auto y = manager->Find("dir/y.p3d");
  ASSERT_EQ(y, held);
  EXPECT_EQ(y->GetLoadState(), TAsset::kLoaded);
  const auto body = manager->LoadAsset("dir/y<Body>", false);
  ASSERT_NE(body, nullptr);
  EXPECT_STREQ(body->GetClassName(), "TMesh");

  // A container loads once: its file is not read again.
  std::filesystem::remove(root / "assets/dir/x.p3d");
  EXPECT_TRUE(x->Load());
  x->SetLoadState(TAsset::kNotLoaded);  // as the loader does when a device change interrupts it
  EXPECT_TRUE(x->Load());
  EXPECT_EQ(x->GetMeshes().Size(), 2);
}

}  // namespace
