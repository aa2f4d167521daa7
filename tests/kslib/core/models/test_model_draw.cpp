#include <gtest/gtest.h>

#include <string>

#include "core/asset/assetmanager.h"
#include "core/models/animationtrack.h"
#include "core/models/camera.h"
#include "core/models/mesh.h"
#include "core/models/model.h"
#include "core/models/p3dfile.h"
#include "core/models/skeletalanimation.h"
#include "core/render/basiceffect.h"
#include "model_test_support.h"
#include "support/renderer_fixture.h"

using namespace QM50;

namespace {

constexpr uint32_t kBackground = 0xFF202040u;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kGreen = 0xFF00FF00u;

// The fixture "model_walker.p3d" drawn on the offscreen device: a bar whose lower half (red)
// hangs from the root bone and whose upper half (green) from the arm, which the animation
// "swing" turns a quarter about z between 0 s and 1 s. The file's camera is the view; the test
// supplies the projection, an orthographic one where a unit is 16 pixels and the origin of the
// view lies at the middle of the 96 x 64 screen.
class ModelDrawTest : public rtest::DeviceTest {
 protected:
  void SetUp() override {
    rtest::DeviceTest::SetUp();
    manager = new TAssetManager;
    container = std::make_shared<TP3dFile>(str(("::" + mtest::FixtureDir() + "/model_walker.p3d").c_str()));
    container->RequestLoadNow();
    ASSERT_EQ(container->GetLoadState(), TAsset::kLoaded);
  }
  void TearDown() override {
    container.reset();
    delete manager;
    rtest::DeviceTest::TearDown();
  }

  // One frame of the model under the camera at the track's time; the back buffer as read.
  std::vector<uint32_t> DrawAt(TModel& model, TCamera& camera, const std::shared_ptr<TAnimationTrack>& track, float time,
                               const char* png) {
    track->SetTime(time);
    Begin(kBackground);
    EXPECT_TRUE(r->Begin3d());
    TMat4 projection;
    projection.SetOrthoOffCenter(-3, 3, -2, 2, 0, 10);
    r->SetProjectionMatrix(projection);
    r->SetViewMatrix(camera.GetMatrix());
    TMat4 before;
    before.Row(3) = TVec4(7, 8, 9, 1);
    r->SetWorldMatrix(before);
    model.Draw(model.GetMeshes(), {track}, TMat4());
    EXPECT_TRUE(mtest::NearMat(r->CopyWorldMatrix(), before, 0));  // as the model found it
    r->End3d();
    r->EndDraw(1);
    return ReadOpaque(rtest::kWidth, rtest::kHeight, png);
  }

  TAssetManager* manager = nullptr;
  std::shared_ptr<TP3dFile> container;
};

TEST_F(ModelDrawTest, ASkinnedAnimatedModelFollowsItsAnimation) {
  const auto model = container->FindModel("walker");
  const auto camera = container->FindCamera("main");
  const auto swing = container->FindAnimation("swing");
  ASSERT_TRUE(model && camera && swing);
  // The entries of the file carry no effect: each is drawn with a plain one.
  for (auto& entry : model->GetMeshes()) entry.effect = std::make_shared<TBasicEffect>();
  const auto track = std::make_shared<TAnimationTrack>(swing);

  // At 0 s the arm stands upright: green above the joint (screen y 16 to 32), red below.
  const auto upright = DrawAt(*model, *camera, track, 0.0f, "models-walker-0s.png");
  EXPECT_TRUE(rtest::Near(At(upright, 48, 24), kGreen));
  EXPECT_TRUE(rtest::Near(At(upright, 48, 40), kRed));
  EXPECT_TRUE(rtest::Near(At(upright, 60, 32), kBackground));
  EXPECT_TRUE(rtest::Near(At(upright, 30, 24), kBackground));

  // At 1.5 s (the second key, held) the arm points along +x from the joint: x 48 to 64 at y 32.
  const auto turned = DrawAt(*model, *camera, track, 1.5f, "models-walker-1.5s.png");
  EXPECT_TRUE(rtest::Near(At(turned, 60, 32), kGreen));
  EXPECT_TRUE(rtest::Near(At(turned, 48, 24), kBackground));
  EXPECT_TRUE(rtest::Near(At(turned, 48, 40), kRed));

  // Without tracks every bone is drawn in its bind pose: upright again.
  Begin(kBackground);
  ASSERT_TRUE(r->Begin3d());
  TMat4 projection;
  projection.SetOrthoOffCenter(-3, 3, -2, 2, 0, 10);
  r->SetProjectionMatrix(projection);
  r->SetViewMatrix(camera->GetMatrix());
  model->Draw(model->GetMeshes(), {}, TMat4());
  r->End3d();
  r->EndDraw(1);
  const auto bind = ReadOpaque(rtest::kWidth, rtest::kHeight);
  EXPECT_TRUE(rtest::Near(At(bind, 48, 24), kGreen));
  EXPECT_TRUE(rtest::Near(At(bind, 60, 32), kBackground));
}

TEST_F(ModelDrawTest, TheCameraMatrixIsTheView) {
  const auto model = container->FindModel("walker");
  const auto camera = container->FindCamera("main");
  for (auto& entry : model->GetMeshes()) entry.effect = std::make_shared<TBasicEffect>();
  const auto track = std::make_shared<TAnimationTrack>(container->FindAnimation("swing"));
  // Moving the camera's translation row by one unit to the right moves the picture 16 pixels.
  TCameraImpl shifted("shifted");
  TMat4 view = camera->GetMatrix();
  view.Row(3).x += 1.0f;
  shifted.SetMatrix(view);
  const auto px = DrawAt(*model, shifted, track, 0.0f, "models-walker-shifted.png");
  EXPECT_TRUE(rtest::Near(At(px, 64, 24), kGreen));
  EXPECT_TRUE(rtest::Near(At(px, 64, 40), kRed));
  EXPECT_TRUE(rtest::Near(At(px, 48, 24), kBackground));
}

// A mesh that only notes the world matrix it is drawn under.
class TNotingMesh : public TMesh {
 public:
  TNotingMesh() : TMesh("noting") {}
  void Draw() override { worlds.push_back(TRenderer::Instance()->CopyWorldMatrix()); }
  const uint16_t* GetIndices() const override { return nullptr; }
  int32_t GetIndexCount() const override { return 0; }
  TVertexPNT* GetVerticesPNT() override { return nullptr; }
  TVertex* GetVertices() override { return nullptr; }
  int32_t GetVertexCount() const override { return 0; }
  std::vector<TMat4> worlds;
};

TEST_F(ModelDrawTest, AttachedMeshesAreDrawnUnderTheirBone) {
  const auto walker = std::static_pointer_cast<TSkinnedModel>(container->FindModel("walker"));
  const auto noting = std::make_shared<TNotingMesh>();
  TModel::TMeshList entries;
  for (const char* node : {"arm_node", "no_such_node", ""}) {
    TModel::TModelMeshData entry(noting);
    entry.attachNode = node;
    entries.PushBack(entry);
  }
  TSkinnedModel model("attached", walker->GetSkeleton(), entries, TMat4());
  const auto track = std::make_shared<TAnimationTrack>(container->FindAnimation("swing"));
  track->SetTime(1.5f);
  TMat4 world;
  world.Row(3) = TVec4(10, 20, 30, 1);
  Begin(kBackground);
  ASSERT_TRUE(r->Begin3d());
  model.Draw(model.GetMeshes(), {track}, world);
  r->End3d();
  r->EndDraw(1);
  ASSERT_EQ(noting->worlds.size(), 3u);
  // Under the arm: the bone's transform (a quarter turn about z at (0, 1, 0)) first, then the
  // model's world. Row vectors: a point p is drawn at p x M.
  EXPECT_TRUE(mtest::Near3(TransformPoint(TVec3(0, 0, 0), noting->worlds[0]), TVec3(10, 21, 30)));
  EXPECT_TRUE(mtest::Near3(TransformPoint(TVec3(0, 1, 0), noting->worlds[0]), TVec3(11, 21, 30)));
  // An unknown node and no node: the model's world unchanged.
  EXPECT_TRUE(mtest::NearMat(noting->worlds[1], world, 0));
  EXPECT_TRUE(mtest::NearMat(noting->worlds[2], world, 0));
}

}  // namespace
