// Atlas builds on the loader thread: page sizes, pixels copied upright and turned, images too
// large for a page, and pages restored from their kept copies.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include <unistd.h>

#include <filesystem>
#include <chrono>
#include <fstream>
#include <thread>

#include "core/render/animatedtexture.h"
#include "core/render/assetloader.h"
#include "core/asset/assetmanager.h"
#include "core/file/fileindex.h"
#include "core/render/proxytexture.h"
#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "core/render/textureatlas.h"
#include "support/renderer_fixture.h"
#include "support/temp_folder.h"
#include "support/waits.h"

using namespace QM50;

namespace {

// Every pixel tells which image and which source pixel it is: id in the top byte (never 0),
// x and y below.
uint32_t Pixel(uint32_t id, int x, int y) {
  // x and y get twelve bits each, so both must stay below 4096 and id below 256 for the fields not
  // to run into each other. Pixel(2, 3, 5) is 0x02003005. The widest image here is 3000, which
  // still fits.
  return (id << 24) | (static_cast<uint32_t>(x) << 12) | static_cast<uint32_t>(y);
}

// Row by row with x running fastest and no padding, in the same pattern MakeImage writes, so
// pixels from a file and from a texture can be checked by one formula.
std::vector<uint32_t> ImagePixels(uint32_t id, int w, int h) {
  std::vector<uint32_t> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.push_back(Pixel(id, x, y));
  return out;
}

std::shared_ptr<TTexture> MakeImage(uint32_t id, int w, int h) {
  auto texture = TTexture::Create(w, h, 1, 0);
  uint32_t* pixels = nullptr;
  int32_t pitch = 0;
  // The pitch counts pixels, not bytes, since it indexes a uint32_t pointer. Rows may be longer
  // than the image, so each one starts at y * pitch.
  EXPECT_TRUE(texture->Lock(&pixels, &pitch, TTexture::kLockDiscard));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels[y * pitch + x] = Pixel(id, x, y);
  texture->Unlock();
  return texture;
}

// Copies the page without the padding of its pitch, so index i is x = i % width, y = i / width. If
// the lock fails the result is empty, and FindImage then sees no image on that page.
std::vector<uint32_t> ReadPage(TTexture& page) {
  uint32_t* pixels = nullptr;
  int32_t pitch = 0;
  std::vector<uint32_t> out;
  if (!page.Lock(&pixels, &pitch, TTexture::kLockRead)) return out;
  for (uint32_t y = 0; y < page.GetHeight(); ++y)
    for (uint32_t x = 0; x < page.GetWidth(); ++x) out.push_back(pixels[y * static_cast<uint32_t>(pitch) + x]);
  page.Unlock();
  return out;
}

// Finds image `id` on the pages and checks that its region holds exactly its pixels, either
// upright or turned a quarter counter-clockwise. Returns 0 missing, 1 upright, 2 turned.
int FindImage(const std::vector<std::shared_ptr<TTexture>>& pages, uint32_t id, int w, int h) {
  for (const auto& page : pages) {
    const std::vector<uint32_t> pixels = ReadPage(*page);
    const int pw = static_cast<int>(page->GetWidth());
    // Starts as an inside-out box, so the first matching pixel sets all four sides.
    int minX = pw, minY = 1 << 20, maxX = -1, maxY = -1, count = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
      if ((pixels[i] >> 24) != id) continue;
      const int x = static_cast<int>(i) % pw, y = static_cast<int>(i) / pw;
      minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
      ++count;
    }
    if (count == 0) continue;
    // As many pixels as the image has: fewer means part was overwritten or cut off, more means
    // stray copies on this page.
    EXPECT_EQ(count, w * h) << "image " << id;
    const int rw = maxX - minX + 1, rh = maxY - minY + 1;
    auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y * pw + x)]; };
    // The shape of the box rules out orientations before any pixel is compared. A square image can
    // only count as upright, because its box would look the same either way.
    bool upright = rw == w && rh == h, turned = rw == h && rh == w && w != h;
    for (int j = 0; j < h && (upright || turned); ++j)
      for (int i = 0; i < w; ++i) {
        if (upright && at(minX + i, minY + j) != Pixel(id, i, j)) upright = false;
        // Source x runs up the page and source y runs to the right. For a 3x2 image, source (0, 0)
        // lands at the bottom left (0, 2) of its 2x3 box, (2, 0) at (0, 0) and (0, 1) at (1, 2).
        if (turned && at(minX + j, minY + w - 1 - i) != Pixel(id, i, j)) turned = false;
      }
    EXPECT_TRUE(upright || turned) << "image " << id;
    // The first page holding the id decides and later pages are not searched. Damaged pixels also
    // give 0, but only after the expectation above has failed.
    return upright ? 1 : turned ? 2 : 0;
  }
  return 0;
}

// A device (pages are device textures), an asset tree of its own and a running loader.
class AtlasBuilderTest : public rtest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_FALSE(tempFolder.path().empty());
    root = tempFolder.path();
    // The working directory belongs to the whole process, so it is kept for TearDown to put back.
    // The tests mount "assets" by a relative path, which works only from inside root.
    saved = std::filesystem::current_path();
    std::filesystem::current_path(root);
    std::filesystem::create_directories(root / "assets" / "atl");
    FileIndexClear();
    FileIndexParseExclusions("-*");
    manager = std::make_unique<TAssetManager>();
    manager->UpdateLoader();
  }
  // Undoes SetUp in reverse: the manager goes while the device still exists, and the working
  // directory leaves the temporary folder before tempFolder is destroyed with the fixture.
  void TearDown() override {
    manager.reset();
    FileIndexClear();
    std::filesystem::current_path(saved);
    DeviceTest::TearDown();
  }
  std::unique_ptr<TAssetManager> manager;
  TempFolder tempFolder{"ks_atlas_"};
  std::filesystem::path root;
  std::filesystem::path saved;
};

}  // namespace

// The first case has an area of 30000, and 30000 / 256 gives height 117. Two images fit side by
// side in 201 columns, and the third needs 201 rows: nine steps of a twelfth of an octave reach
// about 197, the tenth 208. In the last case 1000 * 1000 / 1024 gives 976, too low for the image,
// and one step makes it 1034.
TEST_F(AtlasBuilderTest, PageSizesFollowTheArea) {
  struct TCase {
    std::vector<std::pair<int, int>> images;
    std::vector<std::pair<uint32_t, uint32_t>> pages;
  } cases[] = {
      // 3 x 100x100: 256 x 117 grows by twelfths of an octave until the third fits below.
      {{{100, 100}, {100, 100}, {100, 100}}, {{256, 208}}},
      {{{10, 10}}, {{32, 32}}},
      // More than one full page: the first is 2048 square, the rest goes on (1024 x 976 grown once).
      {{{2000, 2000}, {1000, 1000}}, {{2048, 2048}, {1024, 1034}}},
  };
  for (const auto& c : cases) {
    auto atlas = TTextureAtlas::Create("");
    uint32_t id = 1;
    for (const auto& [w, h] : c.images) {
      atlas->AddTexture(str::Format("i%d.png", static_cast<int>(id)), MakeImage(id, w, h));
      ++id;
    }
    // The state and the pages are read straight afterwards, so the test relies on the build being
    // over when this call returns.
    atlas->Build(true);
    EXPECT_EQ(atlas->GetLoadState(), TAsset::kLoaded);
    EXPECT_FLOAT_EQ(atlas->GetProgress(), 1.0f);
    const auto pages = atlas->GetPages();
    // Must stop the test on a mismatch, because the loop below indexes both lists with the same i.
    ASSERT_EQ(pages.size(), c.pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(pages[i]->GetWidth(), c.pages[i].first);
      EXPECT_EQ(pages[i]->GetHeight(), c.pages[i].second);
    }
    id = 1;
    for (const auto& [w, h] : c.images) {
      // All images in these cases are square, so upright is the only orientation FindImage can
      // report.
      EXPECT_EQ(FindImage(pages, id, w, h), 1) << id;
      ++id;
    }
  }
}

TEST_F(AtlasBuilderTest, PixelsArriveUprightOrTurned) {
  // A fixed seed, with plain remainders instead of a library distribution, gives the same sizes
  // with any standard library.
  std::mt19937 random(3);
  auto atlas = TTextureAtlas::Create("mixed");
  EXPECT_EQ(AssetCast<TTextureAtlas>(manager->Find("mixed")), atlas);
  std::vector<std::pair<int, int>> sizes;
  for (uint32_t id = 1; id <= 40; ++id) {
    // Sides run from 2 to 71: a remainder of 0 gives 2 and 69 gives 71.
    const int w = 2 + static_cast<int>(random() % 70), h = 2 + static_cast<int>(random() % 70);
    sizes.emplace_back(w, h);
    atlas->AddTexture(str::Format(id % 5 == 0 ? "p%d.png?norotate" : "p%d.png", static_cast<int>(id)),
                      MakeImage(id, w, h));
  }
  atlas->Build(true);
  atlas->Build(true);  // only the first call builds
  const auto pages = atlas->GetPages();
  ASSERT_FALSE(pages.empty());
  int turned = 0;
  for (uint32_t id = 1; id <= 40; ++id) {
    const int how = FindImage(pages, id, sizes[id - 1].first, sizes[id - 1].second);
    EXPECT_NE(how, 0) << id;
    if (id % 5 == 0) {
      EXPECT_EQ(how, 1) << "norotate image " << id << " was turned";
    }
    turned += how == 2;
  }
  // Makes sure the turned path was exercised at all; with no turned image the checks above would
  // pass without testing it.
  EXPECT_GT(turned, 0);

  // After a device reset the pages show the same pixels, from the kept copies alone.
  std::vector<std::vector<uint32_t>> before;
  for (const auto& page : pages) {
    // The copy has to be taken before the discarding lock below, which gives up the page's
    // contents. The comparison at the end then depends on what Restore writes back.
    before.push_back(ReadPage(*page));
    uint32_t* pixels = nullptr;
    int32_t pitch = 0;
    ASSERT_TRUE(page->Lock(&pixels, &pitch, TTexture::kLockDiscard));
    page->Unlock();
  }
  atlas->Release();
  atlas->Restore();
  // The pointers were fetched before Release, so this also checks that Restore refills the same
  // texture objects rather than replacing them.
  for (size_t i = 0; i < pages.size(); ++i) EXPECT_EQ(ReadPage(*pages[i]), before[i]);
}

TEST_F(AtlasBuilderTest, ImageLargerThanAPageIsLeftOut) {
  auto atlas = TTextureAtlas::Create("big");
  // 3000 exceeds the 2048 limit of a page side, so turning the image does not help either.
  atlas->AddTexture("wide.png", MakeImage(1, 3000, 4));
  atlas->AddTexture("small.png", MakeImage(2, 8, 8));
  atlas->Build(true);
  // An image that is left out does not fail the atlas; the others are still packed.
  EXPECT_EQ(atlas->GetLoadState(), TAsset::kLoaded);
  const auto pages = atlas->GetPages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(FindImage(pages, 1, 3000, 4), 0);
  EXPECT_EQ(FindImage(pages, 2, 8, 8), 1);
  EXPECT_NE(Log().find("wide.png is 3000x4, larger than a page; left out"), std::string::npos);
}

TEST_F(AtlasBuilderTest, UnnamedAtlasIsRegisteredByAddressUntilDestroyed) {
  std::string key;
  {
    auto atlas = TTextureAtlas::Create("");
    // The key is the address in lower-case hex without a 0x prefix. It is built while the atlas
    // lives but declared outside the block, so the lookup can be repeated after the atlas is gone.
    key = str::Printf("atlas:%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(atlas.get()))).c_str();
    EXPECT_EQ(manager->Find(key.c_str()), atlas);
  }
  // Finding nothing here shows that being registered does not keep the atlas alive: the local
  // pointer was its last owner.
  EXPECT_EQ(manager->Find(key.c_str()), nullptr);
}

// Image files listed by name: each name then finds a proxy of the image's size whose region on
// its page holds exactly the file's pixels; "norotate" stays in the proxy's name and keeps the
// image upright.
TEST_F(AtlasBuilderTest, ImageFilesAreDrawnThroughProxies) {
  struct TImage {
    const char* name;
    int w, h;
  } images[] = {{"atl/a.png", 40, 12}, {"atl/b.png", 12, 50}, {"atl/c.png", 64, 64}, {"atl/d.png", 9, 30},
                {"atl/e.png", 30, 7}};
  uint32_t id = 1;
  for (const auto& image : images) {
    const auto pixels = ImagePixels(id++, image.w, image.h);
    ASSERT_TRUE(SavePng((root / "assets" / image.name).string(), pixels, image.w, image.h));
  }
  // Mounted once the files exist. From here on names are relative to the mounted folder, so
  // "assets/atl/a.png" is asked for as "atl/a.png".
  FileIndexMountFolder(str("assets"), str());

  auto atlas = TTextureAtlas::Create("files");
  for (const auto& image : images)
    atlas->AddImage(std::string(image.name) == "atl/d.png" ? str("atl/d.png?norotate") : str(image.name));
  atlas->Build(true);
  ASSERT_EQ(atlas->GetLoadState(), TAsset::kLoaded);
  EXPECT_EQ(atlas->GetProxies().size(), 5u);

  id = 1;
  for (const auto& image : images) {
    SCOPED_TRACE(image.name);
    const uint32_t imageId = id++;
    // Looked up by the plain name for all five, so atl/d.png must be found even though its proxy's
    // name carries "?norotate".
    std::shared_ptr<TTexture> found = TTexture::Get(image.name);
    ASSERT_NE(found, nullptr);
    // static_pointer_cast checks nothing itself, so the kind has to be confirmed first.
    ASSERT_TRUE(found->IsKindOf(TProxyTexture::TypeTag()));
    auto proxy = std::static_pointer_cast<TProxyTexture>(found);
    // The proxy reports the source size even when its region is turned: a turned 40x12 image takes
    // 12x40 on the page but still measures 40x12.
    EXPECT_EQ(proxy->GetWidth(), static_cast<uint32_t>(image.w));
    EXPECT_EQ(proxy->GetHeight(), static_cast<uint32_t>(image.h));
    const TRect region = proxy->GetRegion();
    const bool turned = proxy->IsRotated();
    if (std::string(image.name) == "atl/d.png") {
      EXPECT_FALSE(turned);
      EXPECT_STREQ(proxy->GetName().c_str(), "atl/d.png?norotate");
    }
    uint32_t* px = nullptr;
    int32_t pitch = 0;
    ASSERT_TRUE(proxy->GetTarget()->Lock(&px, &pitch, TTexture::kLockRead));
    // Mismatches are counted instead of asserted one by one, so a bad region gives a single
    // failure and the page is still unlocked.
    int wrong = 0;
    for (int j = 0; j < image.h; ++j)
      for (int i = 0; i < image.w; ++i) {
        const int x = turned ? region.left + j : region.left + i;
        // When a 40x12 image is turned, source (0, 0) is read at top + 39 and source (39, 0) at
        // top.
        const int y = turned ? region.top + image.w - 1 - i : region.top + j;
        wrong += px[y * pitch + x] != Pixel(imageId, i, j);
      }
    proxy->GetTarget()->Unlock();
    EXPECT_EQ(wrong, 0);
  }
}

// An animation's frames: one region per distinct frame rectangle, a proxy per frame under
// "name[i]", equal rectangles sharing one region; the animation's frame textures are those
// proxies.
TEST_F(AtlasBuilderTest, AnimationFramesBecomeProxies) {
  const int sheetW = 64, sheetH = 40;
  std::filesystem::create_directories(root / "assets" / "anim");
  ASSERT_TRUE(
      SavePng((root / "assets" / "anim" / "sheet.png").string(), ImagePixels(7, sheetW, sheetH), sheetW, sheetH));
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the folder is mounted.
  std::ofstream(root / "assets" / "anim" / "walk.xml") << R"(<?xml version="1.0"?>
<walk name="walk">
  <img w="64" h="40" name="sheet.png"/>
  <framelist>
    <frame name="a" x="0" y="0" w="10" h="20"/>
    <frame name="b" x="10" y="0" w="30" h="40"/>
    <frame name="c" x="0" y="0" w="10" h="20"/>
  </framelist>
</walk>
)";
  FileIndexMountFolder(str("assets"), str());

  auto atlas = TTextureAtlas::Create("frames");
  atlas->AddImage("anim/walk.xml");
  atlas->Build(true);
  ASSERT_EQ(atlas->GetLoadState(), TAsset::kLoaded);

  // The same frames as in the XML, but as edges instead of sizes: x 10 with w 30 becomes left 10,
  // right 40.
  const TRect rects[] = {TRect(0, 0, 10, 20), TRect(10, 0, 40, 40), TRect(0, 0, 10, 20)};
  std::shared_ptr<TProxyTexture> proxies[3];
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    std::shared_ptr<TTexture> found = TTexture::Get(str::Format("anim/walk.xml[%d]", i));
    ASSERT_NE(found, nullptr);
    ASSERT_TRUE(found->IsKindOf(TProxyTexture::TypeTag()));
    proxies[i] = std::static_pointer_cast<TProxyTexture>(found);
    const TRect& source = rects[i];
    EXPECT_EQ(proxies[i]->GetWidth(), static_cast<uint32_t>(source.right - source.left));
    EXPECT_EQ(proxies[i]->GetHeight(), static_cast<uint32_t>(source.bottom - source.top));
    const TRect region = proxies[i]->GetRegion();
    const bool turned = proxies[i]->IsRotated();
    uint32_t* px = nullptr;
    int32_t pitch = 0;
    ASSERT_TRUE(proxies[i]->GetTarget()->Lock(&px, &pitch, TTexture::kLockRead));
    int wrong = 0;
    const int w = source.right - source.left, h = source.bottom - source.top;
    for (int j = 0; j < h; ++j)
      for (int k = 0; k < w; ++k) {
        const int x = turned ? region.left + j : region.left + k;
        const int y = turned ? region.top + w - 1 - k : region.top + j;
        // The expected value uses sheet coordinates, because the pixels come from the sheet: frame
        // 1 starts with Pixel(7, 10, 0).
        wrong += px[y * pitch + x] != Pixel(7, source.left + k, source.top + j);
      }
    proxies[i]->GetTarget()->Unlock();
    EXPECT_EQ(wrong, 0);
  }
  // Frames 0 and 2 show the same rectangle of the sheet: one region, two proxies.
  EXPECT_NE(proxies[0], proxies[2]);
  EXPECT_EQ(proxies[0]->GetRegion().left, proxies[2]->GetRegion().left);
  EXPECT_EQ(proxies[0]->GetRegion().top, proxies[2]->GetRegion().top);
  EXPECT_EQ(proxies[0]->GetTarget(), proxies[2]->GetTarget());
  EXPECT_EQ(atlas->GetProxies().size(), 3u);
  // The animation's frame textures are the proxies.
  auto animation = TAnimatedTexture::Get("anim/walk.xml?alpha,keepsurface,proxyload,slow", false);
  ASSERT_NE(animation, nullptr);
  animation->SetFrame(1);
  // Compares pointers, so a separate texture with equal pixels would not do.
  EXPECT_EQ(animation->GetCurrentFrameTexture(), proxies[1]);
}

// A load table's atlas group: built in the background, after which every image of the group is
// found as a proxy under its own name.
TEST_F(AtlasBuilderTest, LoadTableGroupsArePackedInTheBackground) {
  std::filesystem::create_directories(root / "assets" / "ui");
  for (uint32_t id = 1; id <= 3; ++id)
    ASSERT_TRUE(SavePng((root / "assets" / "ui" / ("i" + std::to_string(id) + ".png")).string(),
                        ImagePixels(id, 10 + static_cast<int>(id), 20), 10 + static_cast<int>(id), 20));
  std::ofstream(root / "assets" / "load.lua") << "t = { AsAtlas{ name = 'ui_atlas', 'ui/' } }";
  FileIndexMountFolder(str("assets"), str());

  TAssetLoader loader;
  EXPECT_TRUE(loader.RunLoaderScript("load.lua", "t"));
  loader.Start();
  ASSERT_EQ(loader.GetAtlasCount(), 1u);
  auto atlas = AssetCast<TTextureAtlas>(manager->Find("ui_atlas"));
  ASSERT_NE(atlas, nullptr);
  // The atlas can be found by name as soon as the loader has started, but its proxies are only
  // checked once loading has ended. The end may also be a failure, hence the state check that
  // follows.
  waits::WaitForLoadEnd(atlas);
  ASSERT_EQ(atlas->GetLoadState(), TAsset::kLoaded);
  for (uint32_t id = 1; id <= 3; ++id) {
    std::shared_ptr<TTexture> found = TTexture::Get(str::Format("ui/i%d.png", static_cast<int>(id)));
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(found->IsKindOf(TProxyTexture::TypeTag())) << id;
    // The widths 11, 12 and 13 differ, so a proxy filed under the wrong name would show here.
    EXPECT_EQ(found->GetWidth(), 10 + id);
  }
}
