// The batch asset loader: load tables with masks, exclusions, per-prefix flags, animation
// descriptions and atlas groups, run from a load file through the asset manager.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/asset/asset.h"
#include "core/render/assetloader.h"
#include "core/asset/assetmanager.h"
#include "core/render/animatedtexture.h"
#include "core/render/surfacetexture.h"
#include "core/render/textureatlas.h"
#include "support/file_tree.h"
#include "support/imagecodec_fixture.h"
#include "support/waits.h"

using namespace QM50;

namespace {

std::vector<std::string> gMade;

class TRecordedAsset : public TAsset {
 public:
  bool Load() override { return true; }
};

std::shared_ptr<TAsset> MakeRecorded(const str& name) {
  gMade.emplace_back(name.c_str());
  return std::make_shared<TRecordedAsset>();
}

class AssetLoaderTest : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    gMade.clear();
    manager = std::make_unique<TAssetManager>();
    for (const char* ext : {"dat", "xml", "png"}) TAssetManager::RegisterKind(ext, &MakeRecorded);
    for (const char* file : {"pack/a.dat", "pack/b.dat", "pack/sub/c.dat", "pack/sub/deep/d.dat", "packed.dat",
                             "anim/walk.xml", "anim/walk0000.png", "anim/walk0001.png", "anim/walking.png",
                             "anim/walk0002.mask.png", "atl/one.png", "atl/two.png", "atl2/three.png"})
      Put("assets/" + std::string(file), "x");
  }
  void TearDown() override {
    TAssetManager::RegisterKind("dat", nullptr);
    TSurfaceTexture::RegisterKinds();  // the real kinds again for the tests that follow
    TAnimatedTexture::RegisterKinds();
    manager.reset();
    FileTreeTest::TearDown();
  }

  // Writes the load file, mounts the tree, runs it with the table name and starts loading.
  bool Run(TAssetLoader& loader, const std::string& script, const char* table = "t") {
    Put("assets/scripts/load.lua", script);
    FileIndexMountFolder(str("assets"), str());
    const bool result = loader.RunLoaderScript("scripts/load.lua", table);
    loader.Start();
    return result;
  }

  std::unique_ptr<TAssetManager> manager;
};

using Names = std::vector<std::string>;

}  // namespace

TEST_F(AssetLoaderTest, LoadTablesPickFilesInNameOrder) {
  struct TCase {
    const char* script;
    Names loaded;
  } cases[] = {
      {"t = { 'pack/' }", {"pack/a.dat", "pack/b.dat", "pack/sub/c.dat", "pack/sub/deep/d.dat"}},
      // Masks are name prefixes, not folder names.
      {"t = { 'pack' }", {"pack/a.dat", "pack/b.dat", "pack/sub/c.dat", "pack/sub/deep/d.dat", "packed.dat"}},
      {"t = { 'pack/*', '-pack/sub' }", {"pack/a.dat", "pack/b.dat"}},
      {"t = { { 'pack/sub' }, function() Add('pack/') end }", {"pack/a.dat", "pack/b.dat", "pack/sub/c.dat",
                                                               "pack/sub/deep/d.dat"}},
      {"t = { 'pack/', function() ExcludeTree('pack/sub/d') end }",
       {"pack/a.dat", "pack/b.dat", "pack/sub/c.dat"}},
      // A flag-decorated name is not found again by a later exclusion.
      {"SetFlags('pack/sub/', 'slow') t = { 'pack/sub', '-pack/sub/c' }", {"pack/sub/c.dat?slow",
                                                                          "pack/sub/deep/d.dat?slow"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    gMade.clear();
    TAssetLoader loader;
    EXPECT_TRUE(Run(loader, c.script));
    EXPECT_EQ(gMade, c.loaded);
    EXPECT_EQ(loader.GetLoadedCount(), c.loaded.size());
  }
}

TEST(AssetLoaderFlags, EveryMatchingPrefixDecoratesLongestFirst) {
  const std::map<str, str> flags{{"pack/", "A"}, {"pack/a", "C"}, {"pack/sub/", "B"}, {"pack/sub/c.dat", "X"}};
  struct TCase {
    const char* name;
    const char* expected;
  } cases[] = {
      // "pack/a" sorts between the two matching prefixes and must not end the walk.
      {"pack/sub/c.dat", "pack/sub/c.dat?B,A"},  // a pattern equal to the name is not applied
      {"pack/sub/e.dat", "pack/sub/e.dat?B,A"},
      {"pack/ab.dat", "pack/ab.dat?C,A"},
      {"pack/x.dat?keep", "pack/x.dat?keep,A"},
      {"other.dat", "other.dat"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(assetloader_detail::DecorateName(c.name, flags).c_str(), c.expected) << c.name;
  EXPECT_STREQ(assetloader_detail::DecorateName("pack/a.dat", {}).c_str(), "pack/a.dat");
}

TEST(AssetLoaderSiblings, OnlyFrameImagesOfADescriptionGo) {
  std::set<str> names{"anim/walk.xml",      "anim/walk0000.png", "anim/walk0001.png?slow", "anim/walking.png",
                      "anim/walk0002.mask.png", "anim/walk01.png", "anim/walk0003/x.png", "anim/walker.xml",
                      "anim/walker0000.png", "anim/run0000.png"};
  assetloader_detail::RemoveAnimationSiblings(names);
  const std::set<str> expected{"anim/walk.xml", "anim/walking.png", "anim/walk01.png", "anim/walk0003/x.png",
                               "anim/walker.xml", "anim/run0000.png"};
  EXPECT_EQ(names, expected);
}

TEST_F(AssetLoaderTest, AnimationDescriptionLoadsWithoutItsFrames) {
  TAssetLoader loader;
  EXPECT_TRUE(Run(loader, "t = { 'anim' }"));
  EXPECT_EQ(gMade, (Names{"anim/walk.xml", "anim/walking.png"}));
}

TEST_F(AssetLoaderTest, AtlasGroupsBecomeAtlases) {
  TAssetLoader loader;
  EXPECT_TRUE(Run(loader,
                  "t = { AsAtlas{ name = 'gone', 'nothing' }, AsAtlas{ 'atl' }, 'pack/a',"
                  "      AsAtlas{ 'atl2', AsAtlas{ name = 'inner' } } }"));
  // Grouped images are not loaded one by one.
  EXPECT_EQ(gMade, (Names{"pack/a.dat"}));
  EXPECT_EQ(loader.GetAtlasCount(), 2u);
  // The empty named group left its name to the next group; a nested group's name counts when
  // the groups around it have none.
  EXPECT_NE(AssetCast<TTextureAtlas>(manager->Find("gone")), nullptr);
  EXPECT_NE(AssetCast<TTextureAtlas>(manager->Find("inner")), nullptr);
}

TEST_F(AssetLoaderTest, TheOutermostNamedGroupNamesTheAtlas) {
  TAssetLoader loader;
  EXPECT_TRUE(Run(loader, "t = { AsAtlas{ name = 'outer', 'atl', AsAtlas{ name = 'inner', 'atl2' } } }"));
  EXPECT_EQ(loader.GetAtlasCount(), 1u);
  EXPECT_NE(AssetCast<TTextureAtlas>(manager->Find("outer")), nullptr);
  EXPECT_EQ(manager->Find("inner"), nullptr);
}

TEST_F(AssetLoaderTest, GroupLeftOpenIsBuiltAtStart) {
  TAssetLoader loader;
  EXPECT_TRUE(Run(loader, "_StartAtlas('open') _StartAtlas('') Load{ 'atl' } t = {}"));
  EXPECT_TRUE(gMade.empty());
  EXPECT_EQ(loader.GetAtlasCount(), 1u);
  EXPECT_NE(AssetCast<TTextureAtlas>(manager->Find("open")), nullptr);
}

TEST_F(AssetLoaderTest, StrayAtlasCloseIsIgnored) {
  TAssetLoader loader;
  EXPECT_TRUE(Run(loader, "_EndAtlas() t = { AsAtlas{ name = 'ui', 'atl' }, 'pack/b' }"));
  EXPECT_EQ(gMade, (Names{"pack/b.dat"}));
  EXPECT_NE(AssetCast<TTextureAtlas>(manager->Find("ui")), nullptr);
  EXPECT_NE(Log().find("_EndAtlas without an open atlas group"), std::string::npos);
}

TEST_F(AssetLoaderTest, ScriptResults) {
  struct TCase {
    const char* script;
    const char* table;
    bool result;
    Names loaded;
  } cases[] = {
      {"Add('pack/a')", "", true, {"pack/a.dat"}},           // file only
      {"t = 5", "t", false, {}},                              // not a table
      {"Add('pack/b') error('boom')", "t", false, {"pack/b.dat"}},  // collected before the failure
      {"t = { 'pack/a', true, 'pack/b' }", "t", true, {"pack/a.dat"}},  // bad entry stops the table
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    gMade.clear();
    TAssetLoader loader;
    EXPECT_EQ(Run(loader, c.script, c.table), c.result);
    EXPECT_EQ(gMade, c.loaded);
  }
  TAssetLoader loader;
  EXPECT_FALSE(loader.RunLoaderScript("scripts/missing.lua", "t"));
}

TEST_F(AssetLoaderTest, MissingAssetIsLoggedAndOthersLoad) {
  Put("assets/pack/odd.zzz", "x");
  TAssetLoader loader;
  EXPECT_TRUE(Run(loader, "t = { 'pack/a', 'pack/odd' }"));
  EXPECT_EQ(gMade, (Names{"pack/a.dat"}));
  EXPECT_NE(Log().find("TAssetLoader Failed to load pack/odd.zzz"), std::string::npos);
}

// The same load table through the kinds the SDK registers: images named by a table become
// surface textures, none is logged as failed.
TEST_F(AssetLoaderTest, ImagesLoadThroughTheRealKinds) {
  TSurfaceTexture::RegisterKinds();
  TAnimatedTexture::RegisterKinds();
  Put("assets/real/sky.png", image_fixture::MakeBgraPng(4, 4, std::vector<uint32_t>(16, 0xFF0000FFu)));
  Put("assets/real/sea.jpg", image_fixture::MakeJpeg(2, 2, std::vector<uint32_t>(4, 0xFF00FF00u)));
  TAssetLoader loader;
  EXPECT_TRUE(Run(loader, "t = { 'real/' }"));
  EXPECT_TRUE(gMade.empty());
  EXPECT_EQ(Log().find("Failed to load"), std::string::npos) << Log();
  for (const char* name : {"real/sky.png", "real/sea.jpg"}) {
    const auto texture = AssetCast<TSurfaceTexture>(manager->Find(name));
    ASSERT_NE(texture, nullptr) << name;
    // Without a device nobody waits for a load: the worker still runs it, so wait here.
    waits::WaitForLoadEnd(texture);
    EXPECT_EQ(texture->GetLoadState(), TAsset::kLoaded) << name;
    EXPECT_NE(texture->GetWidth(), 0u) << name;
  }
}
