/*
 * Checks textures as shared assets: how names map to one texture or several, how loads on the
 * loader thread end, how a proxy passes its region on to a page, and how a tracker counts the
 * bytes brought into a virtual memory of limited size. The fixture keeps an asset manager alive
 * around each test, and the textures asked for by name are found again through it. Loads run on
 * another thread, so a test waits through Loaded before it relies on a size or a state.
 */
#include "core/asset/assetmanager.h"
#include "core/asset/loader.h"
#include "core/render/proxytexture.h"
#include "core/file/settings.h"
#include "core/render/surfacetexture.h"
#include "core/render/texturetracker.h"
#include "support/file_tree.h"
#include "support/imagecodec_fixture.h"
#include "support/waits.h"

#include <chrono>
#include <thread>
#include <vector>

using namespace QM50;
using namespace image_fixture;

namespace {

// The arguments come red first, but blue ends up in the lowest byte: Bgra(1, 2, 3, 40) is
// 0x28010203.
uint32_t Bgra(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// An asset that is not a texture. Registered under a picture's name, it shows that asking for a
// texture there gives nothing instead of an object of the wrong kind.
class TSoundAsset : public TAsset {
 public:
  // The function's own address serves as the class id, so no number has to be handed out. IsKindOf
  // compares against it and then asks the base class.
  static const void* TypeTag() { return reinterpret_cast<const void*>(&TSoundAsset::TypeTag); }
  bool IsKindOf(const void* id) const override { return id == TypeTag() || TAsset::IsKindOf(id); }
};

// A texture that records the draw parameters it is given and claims a surface of the given size.
class TRecordingTexture : public TTexture {
 public:
  TRecordingTexture(int32_t surfaceWidth, int32_t surfaceHeight) : mSurfaceWidth(surfaceWidth), mSurfaceHeight(surfaceHeight) {}
  void Draw(const TDrawSpec& spec) override { drawn.push_back(spec); }
  // Proxies divide their region by this size to get texture coordinates, so it can be made up
  // without any pixels behind it.
  void GetSurfaceSize(int32_t* width, int32_t* height) const override {
    *width = mSurfaceWidth;
    *height = mSurfaceHeight;
  }
  std::vector<TDrawSpec> drawn;

 private:
  int32_t mSurfaceWidth;
  int32_t mSurfaceHeight;
};

// Without a device nobody waits for an urgent load: the worker still runs it, so wait here.
template <class T>
const std::shared_ptr<T>& Loaded(const std::shared_ptr<T>& texture) {
  // Null is passed through without waiting. The caller's own reference is returned, so calls can
  // be chained, as in Loaded(bad)->GetWidth().
  if (texture) waits::WaitForLoadEnd(texture);
  return texture;
}

class SurfaceTextureTest : public FileTreeTest {
 protected:
  // pic.png, 4 by 2 with an alpha of 40, is the picture that the tests loading from disk share.
  void SetUp() override {
    FileTreeTest::SetUp();
    FileIndexBuild();
    manager = std::make_unique<TAssetManager>();
    manager->UpdateLoader();
    Put("user/pic.png", MakeBgraPng(4, 2, std::vector<uint32_t>(8, Bgra(1, 2, 3, 40))));
  }
  void TearDown() override {
    // The manager goes first, while the file tree its assets load from still exists.
    manager.reset();
    TSettings::Clear();
    FileTreeTest::TearDown();
  }
  std::unique_ptr<TAssetManager> manager;
};

// The key is the whole name with its options, so user:pic and user:pic?slow are two textures of
// one file, and repeating either name gives the same object again.
TEST_F(SurfaceTextureTest, TexturesAreSharedByTheirWholeName) {
  std::shared_ptr<TTexture> plain = TTexture::Get(str("user:pic"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(TTexture::Get(str("user:pic")), plain);
  std::shared_ptr<TTexture> slow = TTexture::Get(str("user:pic?slow"));
  ASSERT_TRUE(slow);
  EXPECT_NE(slow, plain);
  EXPECT_EQ(TTexture::Get(str("user:pic?slow")), slow);

  // "noqueue": neither registered nor queued, so every request makes another texture.
  std::shared_ptr<TTexture> first = TTexture::Get(str("user:pic?noqueue"));
  std::shared_ptr<TTexture> second = TTexture::Get(str("user:pic?noqueue"));
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->GetLoadState(), TAsset::kNotLoaded);
  // Only starts the load; the width returned here is not checked because the loader thread may not
  // be done.
  first->GetWidth();  // loads on first use
  EXPECT_EQ(Loaded(first)->GetLoadState(), TAsset::kLoaded);
  EXPECT_EQ(first->GetWidth(), 4u);

  // The file's alpha decides.
  Loaded(plain);
  Loaded(slow);
  EXPECT_EQ(plain->GetWidth(), 4u);
  EXPECT_EQ(plain->GetHeight(), 2u);
  EXPECT_TRUE(plain->HasAlpha());
  EXPECT_FALSE(plain->IsSlow());
  EXPECT_TRUE(slow->IsSlow());
  EXPECT_STREQ(plain->GetClassName(), "TSurfaceTexture");
  EXPECT_TRUE(plain->IsKindOf(TTexture::TypeTag()));
  EXPECT_TRUE(plain->IsKindOf(TAsset::TypeTag()));
  EXPECT_FALSE(plain->IsKindOf(TProxyTexture::TypeTag()));

  // Missing files and names held by other kinds give nothing.
  EXPECT_FALSE(TTexture::Get(str("user:absent")));
  EXPECT_FALSE(TTexture::GetMasked(str("user:pic"), str("user:absent")));
  auto sound = std::make_shared<TSoundAsset>();
  // The sound takes the name with the extension, which is a different key from user:pic, so the
  // textures above are not affected.
  manager->Register(str("user:pic.png"), sound, false);
  EXPECT_FALSE(TTexture::Get(str("user:pic.png")));

  // Masked textures live under the joined key.
  std::shared_ptr<TTexture> masked = TTexture::GetMasked(str("user:pic"), str("user:pic"));
  ASSERT_TRUE(masked);
  // Asking for the width makes sure the load is under way before the wait.
  masked->GetWidth();
  Loaded(masked);
  EXPECT_EQ(TTexture::FromAsset(manager->Find(str("user:pic?mask=user:pic"))), masked);
  EXPECT_TRUE(masked->HasAlpha());
}

// The file exists, so a texture is handed out, and the damage shows only when it is decoded. A
// missing file, by contrast, gives no texture at all.
TEST_F(SurfaceTextureTest, FailedLoadsAndDamagedImagesGiveNoSize) {
  Put("user/bad.png", "\x89PNG\r\n\x1a\nnot really");
  std::shared_ptr<TTexture> bad = TTexture::Get(str("user:bad"));
  ASSERT_TRUE(bad);
  EXPECT_EQ(Loaded(bad)->GetWidth(), 0u);
  EXPECT_EQ(bad->GetLoadState(), TAsset::kFailed);
  EXPECT_NE(Log().find("DecodePngImage: user:bad.png"), std::string::npos);
}

TEST_F(SurfaceTextureTest, CreatedTexturesAreAnonymousUntilTheyDie) {
  std::shared_ptr<TSurfaceTexture> created = TSurfaceTexture::Create(8, 4, true, 0, false, true);
  ASSERT_TRUE(created);
  // The name is made from the texture pointer, so it has to be taken before the reset below.
  const str name = TSurfaceTexture::MakeAnonymousName(created.get());
  // The ending is six characters long, so finding it at Length() - 6 means that it closes the
  // name.
  EXPECT_EQ(name.Find(str(":tex:r")), name.Length() - 6);
  EXPECT_EQ(TTexture::FromAsset(manager->Find(name)), created);
  EXPECT_EQ(created->GetLoadState(), TAsset::kLoaded);
  // The manager's entry does not keep the texture alive: once the last owner lets go, the name
  // finds nothing.
  created.reset();
  EXPECT_FALSE(manager->Find(name));
  EXPECT_FALSE(TSurfaceTexture::Create(0, 4, true, 0, false, true));
  // 100000 * 100000 is ten thousand million pixels, more than 32 bits can count; such a size is
  // refused, as is a width of zero.
  EXPECT_FALSE(TSurfaceTexture::Create(100000, 100000, true, 0, false, true));
}

TEST_F(SurfaceTextureTest, ProxiesReportTheRegionUprightAndDrawItFromTheTarget) {
  auto page = std::make_shared<TRecordingTexture>(256, 256);
  std::shared_ptr<TProxyTexture> proxy = TProxyTexture::Create(str("atlas/leaf.png?norotate"), TRect(64, 128, 96, 160), page, false);
  ASSERT_TRUE(proxy);
  float u = 0, v = 0, su = 0, sv = 0;
  // Starts as true so that the check below fails unless the call really writes false.
  bool rotated = true;
  ASSERT_TRUE(proxy->GetUVRegion(&u, &v, &su, &sv, &rotated));
  // The region's corner and size are divided by the page's 256: 64 / 256 = 0.25, 128 / 256 = 0.5
  // and 32 / 256 = 0.125.
  EXPECT_FLOAT_EQ(u, 0.25f);
  EXPECT_FLOAT_EQ(v, 0.5f);
  EXPECT_FLOAT_EQ(su, 0.125f);
  EXPECT_FLOAT_EQ(sv, 0.125f);
  EXPECT_FALSE(rotated);
  EXPECT_TRUE(proxy->IsNoRotate());
  // The proxy answers to its full name, to the name without options and to the name without the
  // extension.
  for (const char* name : {"atlas/leaf.png?norotate", "atlas/leaf.png", "atlas/leaf"}) {
    EXPECT_EQ(TTexture::Get(str(name)), proxy) << name;
  }

  // The region is 30 wide and 50 high on the page but holds the picture turned by a quarter, so
  // the proxy reports 50 by 30.
  std::shared_ptr<TProxyTexture> turned = TProxyTexture::Create(str("turned.png"), TRect(100, 0, 130, 50), page, true);
  EXPECT_EQ(turned->GetWidth(), 50u);
  EXPECT_EQ(turned->GetHeight(), 30u);
  TDrawSpec spec(TVec2(0, 0), 1, 1, TDrawSpec::kSourceRect);
  // The left 10 columns of the upright picture. On the page its x runs downwards, so 0 to 10
  // becomes rows 0 to 10, and its height of 30 spans columns 100 to 130. kRotated is added so that
  // the page turns the piece back.
  spec.source = TRect(0, 0, 10, 30);
  turned->Draw(spec);
  ASSERT_EQ(page->drawn.size(), 1u);
  const TRect& source = page->drawn[0].source;
  EXPECT_EQ(source.left, 100);
  EXPECT_EQ(source.top, 0);
  EXPECT_EQ(source.right, 130);
  EXPECT_EQ(source.bottom, 10);
  EXPECT_EQ(page->drawn[0].flags, TDrawSpec::kSourceRect | TDrawSpec::kRotated);

  // Without its own rectangle the whole region is drawn.
  proxy->Draw(TDrawSpec(TVec2(0, 0), 1, 1, 0));
  EXPECT_EQ(page->drawn[1].source.left, 64);
  EXPECT_EQ(page->drawn[1].source.bottom, 160);
  EXPECT_FALSE(TProxyTexture::Create(str("none.png"), TRect(0, 0, 1, 1), nullptr, false));
}

TEST_F(SurfaceTextureTest, TheTrackerCountsSurfacesLoadedIntoAVirtualMemory) {
  TTextureTracker* tracker = TTextureTracker::Instance();
  auto a = TSurfaceTexture::Create(64, 64, true, 0, true, false);  // 16384 bytes each
  auto b = TSurfaceTexture::Create(64, 64, true, 0, true, false);
  auto c = TSurfaceTexture::Create(64, 64, true, 0, true, false);
  ASSERT_TRUE(a && b && c);
  // 64 * 64 pixels at four bytes each.
  EXPECT_EQ(TTextureTracker::TextureBytes(a), 16384);

  // No capacity: every touch counts, nothing stays listed.
  TSettings::Set(str("virtualvram"), str(""));
  tracker->BeginFrame();
  tracker->Touch(a);
  tracker->Touch(a);
  // The same texture counts twice, because nothing is remembered between touches.
  EXPECT_EQ(tracker->GetFrameBytes(), 32768);
  EXPECT_EQ(tracker->GetEntryCount(), 0u);

  // Room for two: alternating costs nothing after the first frame; a third evicts the oldest.
  TSettings::Set(str("virtualvram"), str("32768"));
  tracker->BeginFrame();
  tracker->Touch(a);
  tracker->Touch(b);
  EXPECT_EQ(tracker->GetFrameBytes(), 32768);
  // A new frame sets the byte count back to zero but keeps the resident list, so a and b cost
  // nothing now.
  tracker->BeginFrame();
  for (int i = 0; i < 3; ++i) {
    tracker->Touch(a);
    tracker->Touch(b);
  }
  EXPECT_EQ(tracker->GetFrameBytes(), 0);
  tracker->Touch(c);  // evicts a
  EXPECT_EQ(tracker->GetFrameBytes(), 16384);
  // Costs nothing but makes b the most recently used, which leaves c as the next to go.
  tracker->Touch(b);
  EXPECT_EQ(tracker->GetFrameBytes(), 16384);
  tracker->Touch(a);  // counted again; evicts c, the least recently used, not b
  EXPECT_EQ(tracker->GetFrameBytes(), 32768);
  tracker->Touch(b);
  EXPECT_EQ(tracker->GetFrameBytes(), 32768);

  // Proxies of one page count as the page; other textures count nothing.
  auto proxy = TProxyTexture::Create(str("p1.png"), TRect(0, 0, 8, 8), c, false);
  auto other = TProxyTexture::Create(str("p2.png"), TRect(8, 0, 16, 8), c, false);
  // c was evicted above, so the first proxy can bring it in once for 16384 bytes, and the second
  // finds the page already there.
  tracker->BeginFrame();
  tracker->Touch(proxy);
  tracker->Touch(other);
  tracker->Touch(nullptr);
  tracker->Touch(TNullTexture::Instance());
  EXPECT_LE(tracker->GetFrameBytes(), 16384);
  // Still two pages of 16384 bytes: bringing one in pushed another out.
  EXPECT_EQ(tracker->GetResidentBytes(), 32768);

  // A changed capacity starts afresh.
  TSettings::Set(str("virtualvram"), str("1000000"));
  tracker->BeginFrame();
  EXPECT_EQ(tracker->GetEntryCount(), 0u);
  tracker->Touch(a);
  EXPECT_EQ(tracker->GetFrameBytes(), 16384);
  // The tracker is shared by the whole process, so its entries are dropped before the next test.
  tracker->Reset();
}

// The main thread asks for the size and kind of textures the loader thread is filling in; the
// thread sanitizer run (make tsan) watches this for unguarded access.
TEST_F(SurfaceTextureTest, SizesAreAskedWhileTheLoaderThreadWritesThem) {
  for (int round = 0; round < 20; ++round) {
    // A new word after the question mark makes a new key, so each round gets a texture that still
    // has to load; the word itself has no effect on the picture.
    std::shared_ptr<TTexture> texture = TTexture::Get(str::Format("user:pic?round%d", round));
    ASSERT_TRUE(texture);
    // Polls only until the state changes, and the upper bound ends the loop even if it never does.
    // The values read here are not checked, as the load may be halfway.
    for (int i = 0; i < 100000 && texture->GetLoadState() == TAsset::kNotLoaded; ++i) {
      (void)texture->GetWidth();
      (void)texture->GetHeight();
      (void)texture->HasAlpha();
    }
    EXPECT_EQ(Loaded(texture)->GetWidth(), 4u);
    EXPECT_EQ(texture->GetHeight(), 2u);
  }
}

// The null texture is one shared object that still counts as a texture, so callers can ask it
// anything: sizes are zero, and locking, saving and loading report failure.
TEST(NullTextureTest, AnswersEverythingInertly) {
  std::shared_ptr<TNullTexture> null = TNullTexture::Instance();
  EXPECT_EQ(TNullTexture::Instance(), null);
  EXPECT_STREQ(null->GetClassName(), "TNullTexture");
  EXPECT_TRUE(null->IsKindOf(TTexture::TypeTag()));
  uint32_t* pixels = nullptr;
  int32_t pitch = 0;
  EXPECT_FALSE(null->Lock(&pixels, &pitch, 0));
  EXPECT_EQ(null->GetWidth(), 0u);
  EXPECT_TRUE(null->IsNoRotate());
  EXPECT_FALSE(null->Save(str("x.png"), 1));
  EXPECT_FALSE(null->Load());
}

}  // namespace
