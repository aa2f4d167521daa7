#include "core/base/debuglog.h"
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/asset/asset.h"
#include "core/asset/assetmanager.h"
#include "core/asset/loader.h"
#include "core/render/animatedtexture.h"
#include "core/render/surfacetexture.h"
#include "support/file_tree.h"
#include "support/imagecodec_fixture.h"
#include "support/waits.h"

using namespace QM50;

namespace {

// Two asset kinds of a test: an image-like kind and a sound-like kind, each counting the
// device releases and restores it sees.
class TTestImage : public TAsset {
 public:
  static const void* TypeTag() { return reinterpret_cast<const void*>(&TTestImage::TypeTag); }
  explicit TTestImage(const str& name) : name(name) {}
  const char* GetClassName() const override { return "TTestImage"; }
  bool IsKindOf(const void* id) const override { return id == TypeTag() || TAsset::IsKindOf(id); }
  bool IsA(const void* id) const override { return IsKindOf(id); }
  void Release() override { ++released; }
  void Restore() override { ++restored; }
  bool Load() override { return true; }

  str name;
  int released = 0;
  int restored = 0;
};

class TTestSound : public TAsset {
 public:
  static const void* TypeTag() { return reinterpret_cast<const void*>(&TTestSound::TypeTag); }
  const char* GetClassName() const override { return "TTestSound"; }
  bool IsKindOf(const void* id) const override { return id == TypeTag() || TAsset::IsKindOf(id); }
  bool IsA(const void* id) const override { return IsKindOf(id); }
};

// A kind of image with one more level, to see IsA answer for the most derived class.
class TTestAtlas : public TTestImage {
 public:
  static const void* TypeTag() { return reinterpret_cast<const void*>(&TTestAtlas::TypeTag); }
  TTestAtlas() : TTestImage("atlas") {}
  const char* GetClassName() const override { return "TTestAtlas"; }
  bool IsKindOf(const void* id) const override { return id == TypeTag() || TTestImage::IsKindOf(id); }
  bool IsA(const void* id) const override { return IsKindOf(id); }
};

std::vector<std::string> gMade;
std::vector<std::shared_ptr<TAsset>> gKept;  // containers held as their loading would hold them

// Behaves as an image kind's Get: the one registered under the name, else a new one.
std::shared_ptr<TAsset> MakeImage(const str& name) {
  gMade.push_back(name.c_str());
  if (auto found = AssetCast<TTestImage>(TAssetManager::Get()->Find(name))) return found;
  auto image = std::make_shared<TTestImage>(name);
  TAssetManager::Get()->Register(name, image, false);
  return image;
}

std::shared_ptr<TAsset> FindSceneElement(const std::shared_ptr<TAsset>& container, const str& element) {
  gKept.push_back(container);
  gMade.push_back(std::string("element ") + element.c_str());
  return nullptr;
}

TEST(AssetNames, OptionHelpers) {
  struct Case {
    const char* op;
    const char* name;
    const char* options;
    const char* expected;
  } cases[] = {
      {"strip", "a.png?x", "", "a.png"},
      {"strip", "a.png", "", "a.png"},
      {"strip", "a.png?", "", "a.png"},
      {"add", "a.png?x", "z,y", "a.png?x,y,z"},
      {"add", "a.png", "x", "a.png?x"},
      {"add", "a.png?x,y", "x", "a.png?x,y"},
      {"add", "a.png?b?a", "c", "a.png?a,b,c"},
      {"remove", "a.png?x,y", "x", "a.png?y"},
      {"remove", "a.png?x", "x", "a.png"},
      {"remove", "a.png", "x", "a.png"},
      {"join", "a?x,,y", "", "?,x,y"},
      {"join", "a?", "", ""},
      {"join", "a", "", ""},
      {"join", "snd.ogg?group=2?inmemory", "", "?group=2,inmemory"},
  };
  for (const Case& c : cases) {
    str got;
    const std::string op = c.op;
    if (op == "strip") got = StripAssetOptions(c.name);
    if (op == "add") got = AddAssetOptions(c.name, c.options);
    if (op == "remove") got = RemoveAssetOptions(c.name, c.options);
    if (op == "join") {
      TAssetOptions set;
      ParseAssetOptions(c.name, set);
      got = JoinAssetOptions(set);
    }
    EXPECT_EQ(std::string(got.c_str()), c.expected) << c.op << " " << c.name << " " << c.options;
  }
  TAssetOptions set;
  ParseAssetOptions("a?x,,y", set);
  EXPECT_EQ(set.size(), 3u);
  EXPECT_EQ(set.count(str()), 1u);
}

TEST(AssetIdentity, KindTestsFollowTheClassTree) {
  const auto image = std::make_shared<TTestImage>("a");
  const auto atlas = std::make_shared<TTestAtlas>();
  const auto base = std::make_shared<TAsset>();
  const TAsset* asImage = image.get();
  const TAsset* asAtlas = atlas.get();

  EXPECT_NE(TAsset::TypeTag(), TTestImage::TypeTag());
  EXPECT_EQ(TAsset::TypeTag(), reinterpret_cast<const void*>(&TAsset::TypeTag));
  EXPECT_STREQ(asImage->GetClassName(), "TTestImage");
  EXPECT_STREQ(base->GetClassName(), "TAsset");
  for (const TAsset* a : {asImage, asAtlas}) {
    EXPECT_TRUE(a->IsKindOf(TTestImage::TypeTag()));
    EXPECT_TRUE(a->IsKindOf(TAsset::TypeTag()));
    EXPECT_FALSE(a->IsKindOf(TTestSound::TypeTag()));
    EXPECT_TRUE(a->IsA(TTestImage::TypeTag()));
    EXPECT_TRUE(a->IsA(TAsset::TypeTag()));
    EXPECT_FALSE(a->IsA(TTestSound::TypeTag()));
  }
  EXPECT_TRUE(asAtlas->IsA(TTestAtlas::TypeTag()));
  EXPECT_FALSE(asImage->IsA(TTestAtlas::TypeTag()));
  EXPECT_FALSE(base->IsKindOf(TTestImage::TypeTag()));
  EXPECT_TRUE(base->IsA(TAsset::TypeTag()));

  // A cast hands an asset out only as a class it is.
  EXPECT_EQ(AssetCast<TTestImage>(std::shared_ptr<TAsset>(atlas)), atlas);
  EXPECT_EQ(AssetCast<TTestSound>(std::shared_ptr<TAsset>(image)), nullptr);
  EXPECT_EQ(AssetCast<TTestImage>(std::shared_ptr<TAsset>()), nullptr);
}

class AssetManagerTest : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    gMade.clear();
    manager = std::make_unique<TAssetManager>();
    for (const char* ext : {"png", "jpg", "xml"}) TAssetManager::RegisterKind(ext, &MakeImage);
    TAssetManager::RegisterKind("dae", &MakeImage, &FindSceneElement);
  }
  void TearDown() override {
    TAssetManager::RegisterKind("dae", nullptr);
    TSurfaceTexture::RegisterKinds();  // the real kinds again for the tests that follow
    TAnimatedTexture::RegisterKinds();
    gKept.clear();
    manager.reset();
    FileTreeTest::TearDown();
  }
  void Mount() { FileIndexMountFolder(str("assets"), str()); }
  int LogCount(const std::string& text) const {
    const std::string log = Log();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  std::unique_ptr<TAssetManager> manager;
};

TEST_F(AssetManagerTest, FindsFilesByTheStandardExtensionsInOrder) {
  for (const char* f : {"title.png", "title.jpg", "menu.xml", "menu.png", "plain", "song.ogg", "x.mesh.lua"})
    Put(std::string("assets/") + f, "x");
  Mount();
  EXPECT_EQ(TAssetManager::Get(), manager.get());
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {{"title", "title.jpg"},   {"menu", "menu.xml"},     {"plain", "plain"},
               {"title.png", "title.png"}, {"song", "song.ogg"}, {"x.mesh", "x.mesh.lua"},
               {"absent", ""}};
  for (const Case& c : cases)
    EXPECT_EQ(std::string(manager->FindAssetFile(c.name).c_str()), c.file) << c.name;
}

TEST_F(AssetManagerTest, LoadsByNameRegistersAliasesAndShares) {
  Put("assets/a.png", "x");
  Put("assets/pics/b.jpg", "x");
  Put("assets/data.bin", "x");
  Mount();

  const auto a = manager->LoadAsset("a.png?x", false);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(gMade, std::vector<std::string>{"a.png?x"});
  for (const char* alias : {"a.png?x", "a.png", "a"}) EXPECT_EQ(manager->Find(alias), a) << alias;
  EXPECT_EQ(manager->LoadAsset("a.png", false), a);
  EXPECT_EQ(manager->LoadAsset("a", false), a);
  EXPECT_EQ(gMade.size(), 1u);
  // Asked for now, a found asset that has not loaded yet is loaded urgently.
  EXPECT_EQ(a->GetLoadState(), TAsset::kNotLoaded);
  EXPECT_EQ(manager->LoadAsset("a", true), a);
  EXPECT_EQ(a->GetLoadState(), TAsset::kLoaded);

  // The extension is found for a bare name; the requested name is what gets registered.
  const auto b = manager->LoadAsset("pics/b?slow", false);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::static_pointer_cast<TTestImage>(b)->name, str("pics/b.jpg?slow"));
  EXPECT_EQ(manager->Find("pics/b?slow"), b);
  EXPECT_EQ(manager->Find("pics/b"), b);
  EXPECT_EQ(manager->Find("pics/b.jpg"), nullptr);

  // An extension without a kind, and a missing file: nothing made, only the missing file logged.
  EXPECT_EQ(manager->LoadAsset("data.bin", false), nullptr);
  EXPECT_EQ(manager->LoadAsset("nothing", false), nullptr);
  DebugLog("-- again");  // a line in between: identical lines in a row are only counted
  EXPECT_EQ(manager->LoadAsset("nothing", false), nullptr);
  EXPECT_EQ(manager->LoadAsset("nothing", false, true), nullptr);
  EXPECT_EQ(LogCount("TAssetManager::LoadAsset: Failed to find assetName nothing with any standard extension "
                     "(jpg/jp2/png/anm/xml/ogg/mod/p3d/dae)"),
            2)
      << Log();
  EXPECT_EQ(LogCount("data.bin"), 0);
  EXPECT_EQ(manager->Find("nothing"), nullptr);

  // Once the last holder lets go the name is free, and the next load makes a new asset.
  const TAsset* old = a.get();
  std::weak_ptr<TAsset> weak = a;
  const_cast<std::shared_ptr<TAsset>&>(a).reset();
  manager->UpdateLoader();  // the loader parks what it loaded until then
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(manager->Find("a.png"), nullptr);
  const auto again = manager->LoadAsset("a.png", false);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(gMade.back(), "a.png");
  (void)old;
}

TEST_F(AssetManagerTest, RegistrationAliases) {
  const auto asset = std::make_shared<TTestSound>();
  manager->Register("list[2]?opt", asset, true);
  manager->Register("sheet.png[2]?opt", asset, true);  // ends with "]": no name without the extension
  manager->Register("dir.v2/file?o", asset, true);
  manager->Register("plain.png?x", asset, false);
  for (const char* name :
       {"list[2]?opt", "list[2]", "sheet.png[2]?opt", "sheet.png[2]", "dir.v2/file?o", "dir.v2/file", "dir", "plain.png?x"})
    EXPECT_EQ(manager->Find(name), asset) << name;
  for (const char* name : {"list[2", "list", "sheet", "plain.png", "plain"})
    EXPECT_EQ(manager->Find(name), nullptr) << name;
  manager->Unregister("dir");
  EXPECT_EQ(manager->Find("dir"), nullptr);
  EXPECT_EQ(manager->Find("dir.v2/file"), asset);
}

// Numbered names (base, base_, base_2 ...): the manager keeps how far each base has gone, so a
// later registration continues there and passes over only the names that others hold, however
// they spell them.
TEST_F(AssetManagerTest, NumberedNamesContinueWhereTheLastRegistrationStopped) {
  using TAssets = std::vector<std::shared_ptr<TAsset>>;
  auto make = [](int n) {
    TAssets assets;
    for (int i = 0; i < n; ++i) assets.push_back(std::make_shared<TTestSound>());
    return assets;
  };
  TAssets first = make(3), second = make(2);
  EXPECT_EQ(manager->RegisterNumbered("g", first), 0u);
  EXPECT_EQ(manager->RegisterNumbered("g", second), 0u);
  const struct {
    const char* name;
    const std::shared_ptr<TAsset>* asset;
  } named[] = {{"g", &first[0]}, {"g_", &first[1]}, {"g_2", &first[2]}, {"g_3", &second[0]}, {"g_4", &second[1]}};
  for (const auto& n : named) EXPECT_EQ(manager->Find(n.name), *n.asset) << n.name;
  for (const char* none : {"g_1", "g_02", "g_5", "g__", "g_x"}) EXPECT_EQ(manager->Find(none), nullptr) << none;
  EXPECT_STREQ(TAssetManager::NumberedName("g", 12).c_str(), "g_12");

  // A plain name and the first name of another series hold h_ and h_2; the name a_ is both
  // the first name of a_ and the second of a.
  const std::shared_ptr<TAsset> plain = std::make_shared<TTestSound>();
  manager->Register("h_", plain, false);
  const TAssets other = make(1), h = make(3), a = make(2), a2 = make(1);
  EXPECT_EQ(manager->RegisterNumbered("h_2", other), 0u);
  EXPECT_EQ(manager->RegisterNumbered("h", h), 2u);
  for (const auto& [name, asset] : {std::pair("h", h[0]), std::pair("h_3", h[1]), std::pair("h_4", h[2]),
                                    std::pair("h_", plain), std::pair("h_2", other[0])})
    EXPECT_EQ(manager->Find(name), asset) << name;
  EXPECT_EQ(manager->RegisterNumbered("a", a), 0u);
  EXPECT_EQ(manager->RegisterNumbered("a_", a2), 1u);
  EXPECT_EQ(manager->Find("a_"), a[1]);
  EXPECT_EQ(manager->Find("a__"), a2[0]);

  // A plain registration takes the name over; an unregistered name is gone.
  manager->Register("g_", plain, false);
  manager->Unregister("g_2");
  first[1].reset();
  EXPECT_EQ(manager->Find("g_"), plain);
  EXPECT_EQ(manager->Find("g_2"), nullptr);

  // Once every asset of a series has died, ReleaseAll forgets it and its names are free again.
  first.clear();
  second.clear();
  manager->ReleaseAll();
  const TAssets again = make(1);
  EXPECT_EQ(manager->RegisterNumbered("g", again), 0u);
  EXPECT_EQ(manager->Find("g"), again[0]);
}

TEST_F(AssetManagerTest, ElementPartsGoToTheContainerKind) {
  Put("assets/scene.dae", "x");
  Put("assets/pic.png", "x");
  Mount();
  EXPECT_EQ(manager->LoadAsset("scene<mesh>", false), nullptr);
  EXPECT_EQ(gMade, (std::vector<std::string>{"scene.dae", "element <mesh>"}));
  ASSERT_NE(manager->Find("scene<mesh>"), nullptr);  // the container, until it registers its element
  const auto element = std::make_shared<TTestSound>();
  manager->Register("scene.dae<mesh>", element, false);
  EXPECT_EQ(manager->LoadAsset("scene.dae<mesh>", false), element);

  // A kind without elements has nothing to hand out for such a name.
  EXPECT_EQ(manager->LoadAsset("pic<part>", false), nullptr);
  EXPECT_EQ(LogCount("pic<part> names an element"), 1) << Log();
}

// A container whose load ends before LoadAsset returns (on the loader's thread) has registered
// its elements already: the element keeps its name, the file does not stand in for it.
TEST_F(AssetManagerTest, AnElementRegisteredDuringTheMakeKeepsItsName) {
  Put("assets/fast.dae", "x");
  Mount();
  static std::shared_ptr<TAsset> element;
  element = std::make_shared<TTestSound>();
  TAssetManager::RegisterKind("dae", [](const str& name) -> std::shared_ptr<TAsset> {
    auto container = MakeImage(name);
    TAssetManager::Get()->Register("fast<mesh>", element, false);
    return container;
  }, &FindSceneElement);
  manager->LoadAsset("fast<mesh>", false);
  EXPECT_EQ(manager->Find("fast<mesh>"), element);
  EXPECT_EQ(manager->LoadAsset("fast<mesh>", false), element);
  element.reset();
}

TEST_F(AssetManagerTest, DeviceLossReleasesAndRestoresEveryLiveAssetOnce) {
  Put("assets/a.png", "x");
  Put("assets/b.jpg", "x");
  Mount();
  auto a = std::static_pointer_cast<TTestImage>(manager->LoadAsset("a.png?x", false));
  auto b = std::static_pointer_cast<TTestImage>(manager->LoadAsset("b", false));
  manager->Register("gone", std::make_shared<TTestSound>(), false);  // dies at once
  ASSERT_TRUE(a && b);
  a->SetLoadState(TAsset::kLoaded);

  manager->ReleaseAll();
  EXPECT_EQ(a->released, 1);
  EXPECT_EQ(b->released, 1);
  EXPECT_EQ(a->restored, 0);
  manager->RestoreAll();
  EXPECT_EQ(a->restored, 1);
  EXPECT_EQ(b->restored, 1);
  EXPECT_EQ(a->GetLoadState(), TAsset::kLoaded);
  EXPECT_EQ(b->GetLoadState(), TAsset::kNotLoaded);

  b.reset();
  manager->ReleaseAll();
  manager->RestoreAll();
  EXPECT_EQ(a->released, 2);
  EXPECT_EQ(a->restored, 2);
}

TEST(AssetLoadState, PlainAssetFailsAndStatesStick) {
  TAssetManager manager;
  manager.UpdateLoader();
  ASSERT_NE(TLoader::Instance(), nullptr);

  struct TFlaky : TAsset {
    bool Load() override { return ++loads == 1; }
    int loads = 0;
  };
  const auto plain = std::make_shared<TAsset>();
  plain->RequestLoadNow();
  EXPECT_EQ(plain->GetLoadState(), TAsset::kFailed);

  const auto flaky = std::make_shared<TFlaky>();
  flaky->RequestLoadNow();
  EXPECT_EQ(flaky->GetLoadState(), TAsset::kLoaded);
  flaky->RequestLoadNow();  // a new request loads again
  EXPECT_EQ(flaky->GetLoadState(), TAsset::kFailed);
  EXPECT_EQ(flaky->loads, 2);
}

}  // namespace

// The kinds the SDK registers itself, with no test maker in the way: every image extension
// makes a surface texture through TTexture::Get, registered under the requested name and its
// aliases, that loads the real file.
using AssetManagerKinds = FileTreeTest;

// Without a device nobody waits for an urgent load: the worker still runs it, so wait here.
std::shared_ptr<TTexture> Loaded(const std::shared_ptr<TAsset>& asset) {
  if (asset) waits::WaitForLoadEnd(asset);
  return TTexture::FromAsset(asset);
}

TEST_F(AssetManagerKinds, ImageFilesBecomeTexturesThroughTheRealKinds) {
  TAssetManager manager;
  manager.UpdateLoader();
  Put("assets/pics/sun.png", image_fixture::MakeBgraPng(3, 2, std::vector<uint32_t>(6, 0xFF102030u)));
  Put("assets/pics/moon.jpg", image_fixture::MakeJpeg(5, 4, std::vector<uint32_t>(20, 0xFF808080u)));
  Put("assets/pics/star.jp2", "x");
  Put("assets/pics/comet.pvr", "x");
  FileIndexMountFolder(str("assets"), str());

  const struct {
    const char* name;
    uint32_t width;
  } cases[] = {{"pics/sun", 3}, {"pics/sun.png?slow", 3}, {"pics/moon", 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::shared_ptr<TTexture> texture = Loaded(manager.LoadAsset(c.name, true));
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->IsKindOf(TSurfaceTexture::TypeTag()));
    EXPECT_EQ(texture->GetLoadState(), TAsset::kLoaded);
    EXPECT_EQ(texture->GetWidth(), c.width);
    EXPECT_EQ(manager.LoadAsset(c.name, false), texture);
  }
  EXPECT_EQ(manager.Find("pics/sun.png"), manager.Find("pics/sun"));
  // A damaged image and a kind this platform refuses still make a texture, which fails to load
  // and so has no size.
  for (const char* name : {"pics/star", "pics/comet"}) {
    const std::shared_ptr<TTexture> texture = Loaded(manager.LoadAsset(name, true));
    ASSERT_NE(texture, nullptr) << name;
    EXPECT_EQ(texture->GetLoadState(), TAsset::kFailed) << name;
    EXPECT_EQ(texture->GetWidth(), 0u) << name;
  }
}
