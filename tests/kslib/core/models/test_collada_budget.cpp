// The COLLADA import's budget: documents in which one thing is named many times cost in
// proportion to their size (read from the import's cost counter at two sizes, the second twice
// the first), share what they name, and a document that would build past its limit is refused
// whole with one line saying which element asked for what.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "core/asset/assetmanager.h"
#include "core/models/colladaimporter.h"
#include "core/models/containerfile.h"
#include "core/models/daefile.h"
#include "core/models/mesh.h"
#include "core/models/model.h"
#include "core/models/skeletalanimation.h"
#include "core/models/skinmesh.h"
#include "support/collada_shapes.h"
#include "support/file_tree.h"

using namespace QM50;
namespace shapes = collada_shapes;

namespace {

class ColladaBudgetTest : public FileTreeTest {
 public:
  void SetUp() override {
    FileTreeTest::SetUp();
    TContainerFile::RegisterKinds();
  }
  void TearDown() override {
    manager.reset();
    FileTreeTest::TearDown();
  }
  // The document loaded now as the container of its file name.
  std::shared_ptr<TDaeFile> Load(const std::string& name, const std::string& text) {
    Put("assets/" + name, text);
    FileIndexMountFolder(str("assets"), str());
    return std::dynamic_pointer_cast<TDaeFile>(TContainerFile::Get(str(name.c_str()), true));
  }
  std::unique_ptr<TAssetManager> manager = std::make_unique<TAssetManager>();
};

template <typename T>
std::vector<std::shared_ptr<T>> All(const TKsLinkList<std::shared_ptr<TMesh>>& meshes) {
  std::vector<std::shared_ptr<T>> out;
  for (const auto& mesh : meshes)
    if (auto cast = std::dynamic_pointer_cast<T>(mesh)) out.push_back(cast);
  return out;
}

std::vector<std::shared_ptr<TSkinnedModel>> Models(TContainerFile& container) {
  std::vector<std::shared_ptr<TSkinnedModel>> out;
  for (const auto& model : container.GetModels()) out.push_back(std::dynamic_pointer_cast<TSkinnedModel>(model));
  return out;
}

std::vector<const TSkeletalAnimation*> Animations(TContainerFile& container) {
  std::vector<const TSkeletalAnimation*> out;
  for (const auto& animation : container.GetAnimations())
    out.push_back(dynamic_cast<const TSkeletalAnimation*>(animation.get()));
  return out;
}

// Every shape at k and at 2k: both load, the cost at 2k and the name text it registers are
// about twice those at k (an importer that copied per use would cost about four times), and
// what the shape names many times is built once and shared. The shapes whose models or skins
// multiply (many scene elements over a capped scene or over one skeleton each model poses on
// its own, many skin meshes each posed by many bones, skins refused for every mesh of a large
// geometry) are refused once past their limit.
TEST_F(ColladaBudgetTest, EachShapeCostsInProportionToItsDocumentOrIsRefused) {
  struct Case {
    int shape;  // in collada_shapes::Shapes()
    int k;
    // What the document of size k built, checked on the real container; null for a document
    // refused with the line holding `refusal`.
    std::function<void(TContainerFile&, int k)> check;
    const char* refusal = nullptr;
    // False where what is built grows with the square of k (each skin mesh or model is charged
    // the bones it is posed by): only what is shared is checked, and a refused row bounds it.
    bool proportional = true;
  };
  const Case cases[] = {
      {0, 64,
       [](TContainerFile& c, int k) {
         const auto skins = All<TSkinMesh>(c.GetMeshes());
         ASSERT_EQ(int(skins.size()), k);
         EXPECT_EQ(int(skins.front()->GetBoneNames().size()), k);
         for (const auto& skin : skins) {
           EXPECT_EQ(skin->GetInverseBindMatrices().get(), skins.front()->GetInverseBindMatrices().get());
           EXPECT_EQ(&skin->GetBoneNames(), &skins.front()->GetBoneNames());
         }
       },
       nullptr, false},
      {0, 512, nullptr, "would make a skin mesh of 3 vertices posed by 512 bones ("},
      {1, 64,
       [](TContainerFile& c, int k) {
         const auto skins = All<TSkinMesh>(c.GetMeshes());
         ASSERT_EQ(int(skins.size()), k);
         EXPECT_EQ(int(skins.back()->GetInverseBindMatrices()->size()), k);
         for (const auto& skin : skins)
           EXPECT_EQ(skin->GetInverseBindMatrices().get(), skins.front()->GetInverseBindMatrices().get());
       },
       nullptr, false},
      {1, 512, nullptr, "would make a skin mesh of 3 vertices posed by 512 bones ("},
      {2, 320,
       [](TContainerFile& c, int k) {
         const auto animations = Animations(c);
         ASSERT_EQ(animations.size(), 1u);
         const auto& channels = animations.front()->GetChannels();
         ASSERT_EQ(int(channels.size()), k / 10);
         for (size_t i = 0; i < channels.size(); ++i) {
           EXPECT_EQ(channels[i].rotations.size(), size_t(k) - i);
           EXPECT_TRUE(channels[i].rotations.SharesWith(channels.front().rotations));
         }
       }},
      {3, 320,
       [](TContainerFile& c, int k) {
         const auto animations = Animations(c);
         ASSERT_EQ(int(animations.size()), k / 5);
         for (const auto* animation : animations) {
           ASSERT_EQ(animation->GetChannels().size(), 1u);
           EXPECT_EQ(int(animation->GetChannels()[0].translations.size()), k);
           EXPECT_TRUE(
               animation->GetChannels()[0].translations.SharesWith(animations.front()->GetChannels()[0].translations));
         }
       }},
      {4, 64,
       [](TContainerFile& c, int k) {
         const auto models = Models(c);
         ASSERT_EQ(int(models.size()), k);
         ASSERT_NE(models.front()->GetSkeleton(), nullptr);
         EXPECT_EQ(int(std::as_const(*models.front()->GetSkeleton()).GetBones().size()), k);
         for (const auto& model : models)
           EXPECT_TRUE(model->GetSkeleton()->SharesBonesWith(*models.front()->GetSkeleton()));
       },
       nullptr, false},
      // Each model owns a copy of the 512 bones once posed.
      {4, 512, nullptr, "would make 1 more entries and a posed copy of 512 bones ("},
      {5, 32, nullptr, "would make 65536 more entries ("},
      {6, 64,
       [](TContainerFile& c, int k) {
         const auto models = Models(c);
         ASSERT_EQ(models.size(), 1u);
         EXPECT_EQ(models.front()->GetMeshes().Size(), k);
       }},
      {7, 64,
       [](TContainerFile& c, int k) {
         const auto models = Models(c);
         ASSERT_EQ(int(models.size()), k);
         for (const auto& model : models) EXPECT_EQ(model->GetSkeleton(), nullptr);
       }},
      {8, 256,
       [](TContainerFile& c, int k) {
         const auto models = Models(c);
         ASSERT_EQ(models.size(), 1u);
         EXPECT_EQ(models.front()->GetMeshes().Size(), k);
         EXPECT_EQ(models.front()->GetMeshes().begin()->attachNode.ByteLength(), k);
       }},
      {9, 256,
       [](TContainerFile& c, int k) {
         EXPECT_EQ(c.GetMeshes().Size(), k);
         const std::string id(size_t(k), 'g');
         TAssetManager* manager = TAssetManager::Get();
         EXPECT_NE(manager->Find(str(id.c_str())), nullptr);
         EXPECT_NE(manager->Find(str((id + "_" + std::to_string(k - 1)).c_str())), nullptr);
         EXPECT_EQ(manager->Find(str((id + "_" + std::to_string(k)).c_str())), nullptr);
       }},
      {10, 64,
       [](TContainerFile& c, int) {
         const auto models = Models(c);
         ASSERT_EQ(models.size(), 1u);
         EXPECT_EQ(models.front()->GetMeshes().Size(), 1);
         ASSERT_NE(models.front()->GetSkeleton(), nullptr);
         EXPECT_STREQ(std::as_const(*models.front()->GetSkeleton()).GetBones().front().GetNodeId().c_str(), "r1");
       }},
      {11, 256,
       [](TContainerFile& c, int k) {
         const auto animations = Animations(c);
         ASSERT_EQ(animations.size(), 1u);
         const auto& channels = animations.front()->GetChannels();
         ASSERT_EQ(int(channels.size()), k);
         EXPECT_EQ(channels.back().rotations.size(), 2u);
         EXPECT_TRUE(channels.back().rotations.SharesWith(channels.front().rotations));
       }},
      // Each controller's skin is refused once, whatever number of meshes its geometry has.
      {12, 128,
       [this](TContainerFile& c, int k) {
         EXPECT_EQ(int(c.GetMeshes().Size()), k);
         EXPECT_TRUE(All<TSkinMesh>(c.GetMeshes()).empty());
         EXPECT_TRUE(c.GetModels().IsEmpty());
         const std::string log = Log();
         EXPECT_NE(log.find("skin of controller c0 refused: vertex 2 names bone 5 past the inverse bind matrices"),
                   std::string::npos);
         EXPECT_NE(log.find(": " + std::to_string(k - 100) + " more lines about this document were left out"),
                   std::string::npos)
             << log.substr(log.size() - std::min<size_t>(log.size(), 400));
       }},
      // A skin refused for each mesh costs what the skin meshes would have.
      {13, 512, nullptr, "would make a skin mesh of 3 vertices posed by 1 bones ("},
      // The series of q passes once over the names of q_2 to q_k.
      {14, 256,
       [this](TContainerFile& c, int k) {
         EXPECT_EQ(int(c.GetMeshes().Size()), 2 * k);
         if (k != 256) return;  // the series of the first document go on in the second
         const std::shared_ptr<TAsset> last = *c.GetMeshes().rbegin();
         for (const char* name : {"q", "q_", "q_1", "q_256", "q_257", "q_510"})
           EXPECT_NE(manager->Find(name), nullptr) << name;
         EXPECT_EQ(manager->Find("q_510"), last);
         EXPECT_EQ(manager->Find("q_511"), nullptr);
       }},
  };
  int file = 0;
  for (const Case& test : cases) {
    const shapes::TShape& shape = shapes::Shapes()[size_t(test.shape)];
    SCOPED_TRACE(shape.name);
    if (!test.check) {
      // Refused: the elements each ask for more until one would pass the limit; nothing is
      // kept or registered.
      const auto container = Load("shape" + std::to_string(file++) + ".dae", shape.make(test.k));
      ASSERT_NE(container, nullptr);
      EXPECT_EQ(container->GetLoadState(), TAsset::kFailed);
      EXPECT_TRUE(container->GetMeshes().IsEmpty());
      EXPECT_TRUE(container->GetModels().IsEmpty());
      EXPECT_EQ(manager->Find("g"), nullptr);
      EXPECT_LE(container->GetImportCost(), container->GetImportCostLimit());
      const std::string log = Log();
      EXPECT_NE(log.find(test.refusal), std::string::npos) << log;
      EXPECT_NE(log.find("may build at most " + std::to_string(container->GetImportCostLimit()) + " bytes"),
                std::string::npos)
          << log;
      EXPECT_NE(log.find("so the import stops and keeps nothing"), std::string::npos) << log;
      continue;
    }
    // The import's cost, and the name text its meshes and models add to the registry.
    size_t costs[2] = {0, 0}, names[2] = {0, 0};
    for (int doubled = 0; doubled < 2; ++doubled) {
      const int k = test.k << doubled;
      const size_t namesBefore = manager->GetNameBytes();
      const auto container = Load("shape" + std::to_string(file++) + ".dae", shape.make(k));
      ASSERT_NE(container, nullptr);
      ASSERT_EQ(container->GetLoadState(), TAsset::kLoaded) << Log();
      costs[doubled] = container->GetImportCost();
      names[doubled] = manager->GetNameBytes() - namesBefore;
      EXPECT_GT(costs[doubled], 0u);
      test.check(*container, k);
    }
    if (test.proportional) {
      EXPECT_LT(double(costs[1]), 2.5 * double(costs[0])) << costs[0] << " then " << costs[1];
    }
    EXPECT_LT(double(names[1]), 2.5 * double(names[0]) + 64) << names[0] << " then " << names[1];
    std::printf("[ cost     ] %s: %zu bytes at %d, %zu at %d\n", shape.name, costs[0], test.k, costs[1], 2 * test.k);
  }
}

// The lines about one document stop at a hundred, the sources' own included, so that a
// document of many damaged arrays does not wrap the log over what came before it.
TEST_F(ColladaBudgetTest, LinesAboutADocumentStopAtAHundredTheSourcesIncluded) {
  const auto container = Load("arrays.dae", shapes::DamagedArrays(400));
  ASSERT_NE(container, nullptr);
  const std::string log = Log();
  size_t lines = 0;
  for (size_t at = log.find("refused: its count is missing"); at != std::string::npos;
       at = log.find("refused: its count is missing", at + 1))
    ++lines;
  EXPECT_EQ(lines, 100u);
  EXPECT_NE(log.find("array a0 refused: its count is missing or out of range"), std::string::npos);
  EXPECT_NE(log.find("arrays: 300 more lines about this document were left out"), std::string::npos) << log;
}

}  // namespace
