#include <gtest/gtest.h>

#include <string>

#include "core/asset/assetmanager.h"
#include "core/models/animationtrack.h"
#include "core/models/camera.h"
#include "core/models/mesh.h"
#include "core/models/model.h"
#include "core/models/p3dfile.h"
#include "core/models/skeletalanimation.h"
#include "core/file/fileindex.h"
#include "core/models/containerfile.h"
#include "core/render/effect3d.h"
#include "core/render/inkingeffect.h"
#include "core/render/light.h"
#include "core/render/texture.h"
#include "core/render/toonshadingeffect.h"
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
  // Every entry is drawn with its file's effect: the bar through a 2D one, its vertex colours.
  for (const auto& entry : model->GetMeshes()) ASSERT_NE(entry.effect, nullptr);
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

// The fixture "model.p3d" loaded through the container registry, no effect set by hand: its
// statue draws the plinth through the file's chain of three passes (the lit pass with its
// texture beside the file, the ink outline where the surface turns away halfway up, the toon
// pass multiplied onto it with its two textures) and the lamp through its additive 2D effect.
// The lit pass alone (the one hand-made case: the file's first pass without its next ones)
// shows what the later passes add; the entries without effects draw nothing.
TEST_F(ModelDrawTest, TheStatueDrawsWithItsFilesEffectChain) {
  // The toon pass finds its textures by their plain names, as in the game's asset folder.
  std::vector<std::shared_ptr<TTexture>> textures;
  for (const char* name : {"stone.png", "ramp.png"}) {
    textures.push_back(TTexture::Get(str(("::" + mtest::FixtureDir() + "/" + name).c_str())));
    ASSERT_NE(textures.back(), nullptr);
    textures.back()->RequestLoadNow();
    manager->Register(str(name), textures.back(), false);
  }
  TContainerFile::RegisterKinds();
  const auto file = TContainerFile::Get(str(("::" + mtest::FixtureDir() + "/model.p3d").c_str()), true);
  ASSERT_EQ(file->GetLoadState(), TAsset::kLoaded);
  const auto statue = file->FindModel("statue");
  ASSERT_NE(statue, nullptr);
  ASSERT_EQ(statue->GetMeshes().Size(), 2);
  const auto& plinth = *statue->GetMeshes().begin();
  const auto lit = std::dynamic_pointer_cast<T3dEffect>(plinth.effect);
  ASSERT_NE(lit, nullptr);
  ASSERT_NE(std::dynamic_pointer_cast<TInkingEffect>(lit->GetNextPass()), nullptr);
  const auto toon = std::dynamic_pointer_cast<TToonShadingEffect>(lit->GetNextPass()->GetNextPass());
  ASSERT_NE(toon, nullptr);
  EXPECT_NE(lit->GetTexture(), nullptr);
  EXPECT_NE(toon->GetTexture(), nullptr);
  EXPECT_NE(toon->GetShadingTexture(), nullptr);

  r->GetSceneLights() = {TLight()};
  r->GetSceneLights()[0].direction = TVec3(0, 0, 1);
  r->GetSceneLights()[0].diffuse = TVec4(1, 1, 1, 1);
  auto frame = [&](const TModel::TMeshList& entries, const char* png) {
    Begin(kBackground);
    EXPECT_TRUE(r->Begin3d());
    TMat4 projection;
    projection.SetOrthoOffCenter(-3, 3, -2, 2, 0, 10);
    r->SetProjectionMatrix(projection);
    TMat4 view;
    view.Row(3) = TVec4(0, -1, 5, 1);
    r->SetViewMatrix(view);
    statue->Draw(entries, {}, TMat4());
    r->End3d();
    r->EndDraw(1);
    return ReadOpaque(rtest::kWidth, rtest::kHeight, png);
  };
  const auto chain = frame(statue->GetMeshes(), "models-statue.png");
  TModel::TMeshList firstPass, bare;
  for (TModel::TModelMeshData entry : statue->GetMeshes()) {
    if (entry.effect == plinth.effect) {
      auto alone = std::make_shared<T3dEffect>(*lit);
      alone->SetNextPass(nullptr);
      entry.effect = alone;
    }
    firstPass.PushBack(entry);
    entry.effect = nullptr;
    bare.PushBack(entry);
  }
  const auto litOnly = frame(firstPass, "models-statue-lit.png");
  const auto none = frame(bare, "models-statue-bare.png");
  r->GetSceneLights().clear();

  for (int y = 0; y < rtest::kHeight; y += 4)
    for (int x = 0; x < rtest::kWidth; x += 4) EXPECT_TRUE(rtest::Near(At(none, x, y), kBackground)) << x << "," << y;
  // Below the outline the surface faces the light: the toon pass takes the ramp's lit end
  // (white), so the lit colour is multiplied by the stone texture's (0x80C0FF); above it, by
  // the ramp's dark end (0x40) as well. Where it turns away, the ink's black band.
  auto times = [](uint32_t a, uint32_t b) {
    uint32_t out = 0xFF000000u;
    for (int shift : {0, 8, 16}) out |= (((a >> shift) & 0xFF) * ((b >> shift) & 0xFF) / 255) << shift;
    return out;
  };
  constexpr uint32_t kStone = 0xFF80C0FFu, kRampDark = 0xFF404040u;
  EXPECT_TRUE(rtest::Near(At(chain, 48, 44), times(At(litOnly, 48, 44), kStone), 3));
  EXPECT_TRUE(rtest::Near(At(chain, 48, 24), times(times(At(litOnly, 48, 24), kStone), kRampDark), 3));
  EXPECT_TRUE(rtest::Near(At(chain, 48, 32), 0xFF000000u, 3));
  EXPECT_FALSE(rtest::Near(At(litOnly, 48, 32), 0xFF000000u, 16));
  EXPECT_FALSE(rtest::Near(At(litOnly, 48, 44), kBackground, 16));
  // The lamp's white glow at the model's origin, added over the plinth's base.
  EXPECT_GE((At(chain, 48, 48) >> 8) & 0xFF, 0xF0u);
  EXPECT_GE((At(chain, 48, 48) >> 16) & 0xFF, 0xF0u);
}

// A mesh that only notes the world matrix it is drawn under.
class TNotingMesh : public TMesh {
 public:
  TNotingMesh() : TMesh("noting") {}
  void Draw() override {
    worlds.push_back(TRenderer::Instance()->CopyWorldMatrix());
    effects.push_back(TRenderer::Instance()->GetEffect());
  }
  const uint16_t* GetIndices() const override { return nullptr; }
  int32_t GetIndexCount() const override { return 0; }
  TVertexPNT* GetVerticesPNT() override { return nullptr; }
  TVertex* GetVertices() override { return nullptr; }
  int32_t GetVertexCount() const override { return 0; }
  std::vector<TMat4> worlds;
  std::vector<std::shared_ptr<TEffect>> effects;
};

// A model without a skeleton (what a document without skins gives): each entry drawn under the
// given world with its own effect, and the caller's world matrix put back afterwards.
TEST_F(ModelDrawTest, AModelWithoutASkeletonDrawsEachEntryWithItsEffect) {
  const auto noting = std::make_shared<TNotingMesh>();
  const std::shared_ptr<TEffect> effects[] = {std::make_shared<T3dEffect>(), std::make_shared<T3dEffect>()};
  TModel::TMeshList entries;
  for (const auto& effect : effects) {
    TModel::TModelMeshData entry(noting);
    entry.effect = effect;
    entries.PushBack(entry);
  }
  TSkinnedModel model("plain", nullptr, entries, TMat4());
  TMat4 before, world;
  before.Row(3) = TVec4(7, 8, 9, 1);
  world.Row(3) = TVec4(10, 20, 30, 1);
  Begin(kBackground);
  ASSERT_TRUE(r->Begin3d());
  r->SetWorldMatrix(before);
  model.Draw(model.GetMeshes(), {}, world);
  EXPECT_TRUE(mtest::NearMat(r->CopyWorldMatrix(), before, 0));
  r->End3d();
  r->EndDraw(1);
  ASSERT_EQ(noting->worlds.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(mtest::NearMat(noting->worlds[i], world, 0)) << i;
    EXPECT_EQ(noting->effects[i], effects[i]) << i;
  }
}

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
