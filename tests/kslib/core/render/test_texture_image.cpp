/*
 * Checks how a texture's name, the options after its question mark and the image files on disk
 * become pixels, flags and log lines, and how pictures decoded ahead by worker threads reach a
 * load. LoadTextureImage runs against texture data held in memory, so the cases read pixels and
 * flags back without a device. The fixtures write small pictures into a test file tree and look
 * them up through the file index. The decode-ahead cases first load the pictures with no batch
 * alive, then compare later loads with those results; a batch has to live until the loads meant to
 * use it have run.
 */
#include "core/render/textureoptions.h"

#include "core/render/imagecodec.h"
#include "core/render/imageprefetch.h"
#include "core/file/settings.h"
#include "core/render/texturedata.h"
#include "support/file_tree.h"
#include "support/imagecodec_fixture.h"

#include <thread>
#include <vector>

using namespace QM50;
using namespace image_fixture;

namespace {

// Alpha goes in the top byte and blue in the lowest: Bgra(10, 20, 30, 99) is 0x630A141E. The casts
// come before the shifts because an alpha of 128 or more would not fit a signed int once moved up
// 24 bits.
uint32_t Bgra(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// Texture data in memory: records what the loading step hands to the device.
class FakeTextureData : public TTextureData {
 public:
  void Release() override {}
  void Restore() override {}
  // Copies the pixels, so a case can read them after the load has returned, whatever became of the
  // caller's buffer. Rows follow one another without padding: pixel (x, y) is uploaded[y * width +
  // x].
  bool Upload(uint32_t width, uint32_t height, const uint32_t* pixels) override {
    uploaded.assign(pixels, pixels + size_t(width) * height);
    return true;
  }
  // The size is stored before the answer is given, so a refused create still leaves mWidth and
  // mHeight set; the case without a device relies on that.
  bool Create(uint32_t width, uint32_t height, bool) override {
    mWidth = mSurfaceWidth = width;
    mHeight = mSurfaceHeight = height;
    return deviceReady;
  }
  void CopyTo(int32_t, int32_t, const TRect*, const std::shared_ptr<TTexture>&) override {}
  void Clear() override {}
  bool Lock(uint32_t**, int32_t*, int32_t) override { return false; }
  void Unlock() override {}

  // Set to false to play a device that gives no texture: Create then fails, and a load is expected
  // to succeed without calling Upload.
  bool deviceReady = true;
  // The pixels of the latest Upload, empty as long as none was made. Its size therefore also tells
  // whether the upload happened.
  std::vector<uint32_t> uploaded;
};

// Gives each test a file tree with a built index, plus helpers that write pictures under user/,
// which the loads then name with the prefix user:.
class TextureImageTest : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    FileIndexBuild();
  }
  // Settings outlive a single test, so a value such as autoslow has to be cleared here or it would
  // change how the next test's images load.
  void TearDown() override {
    TSettings::Clear();
    FileTreeTest::TearDown();
  }
  // Writes a picture of one colour, encoded according to the extension in the name. Any other
  // extension writes nothing and reports nothing. JPEG has no alpha channel, so the alpha of the
  // pixel is lost there.
  void Image(const std::string& name, uint32_t width, uint32_t height, uint32_t pixel) {
    const std::vector<uint32_t> pixels(size_t(width) * height, pixel);
    if (name.ends_with(".png")) Put("user/" + name, MakeBgraPng(width, height, pixels));
    if (name.ends_with(".jpg")) Put("user/" + name, MakeJpeg(width, height, pixels));
  }
  // An RGB PNG and a PNG with alpha, to load under several option texts.
  void Images() {
    PngSpec rgb;
    rgb.width = 4;
    rgb.height = 2;
    // Three bytes per pixel and no alpha channel, so nothing in this file can turn the alpha flag
    // on; clear.png carries an alpha of 99 for the opposite case.
    rgb.rows = RgbaRows(4, 2, [](uint32_t, uint32_t) { return std::vector<uint8_t>{10, 20, 30}; });
    Put("user/opaque.png", MakePng(rgb));
    Image("clear.png", 4, 2, Bgra(10, 20, 30, 99));
  }
};

// Only whole words after the question mark count: slow.png, mipmaps and autoslow set nothing, and
// the slow inside mask=slowfade.png belongs to the mask's name. simple means the same as slow, and
// noalpha beats alpha when both are given.
TEST(TextureOptionsTest, OptionsAreWholeWordsSplitOnCommasQuestionMarksAndBlanks) {
  const struct {
    const char* name;
    bool slow, noRotate, noAlpha, alpha, mipmap, noQueue, hasMask;
    const char* mask;
  } cases[] = {
      {"a.png", false, false, false, false, false, false, false, ""},
      {"a.png?slow", true, false, false, false, false, false, false, ""},
      {"a.png?simple,norotate", true, true, false, false, false, false, false, ""},
      {"a.png?noalpha,alpha", false, false, true, false, false, false, false, ""},
      {"a.png?alpha?mipmap", false, false, false, true, true, false, false, ""},
      {"a.png?mask=m.png,mipmap", false, false, false, false, true, false, true, "m.png"},
      {"a.png?mask=slowfade.png", false, false, false, false, false, false, true, "slowfade.png"},
      {"a.png?autoslow,noqueue", false, false, false, false, false, true, false, ""},
      {"slow.png", false, false, false, false, false, false, false, ""},
      {"a.png?mipmaps,nonoqueue", false, false, false, false, false, false, false, ""},
      {"a.png?slow mipmap", true, false, false, false, true, false, false, ""},
      {"a.png? noqueue\tmask=m.png ,alpha", false, false, false, true, false, true, true, "m.png"},
      {"a.png?slowly mipmapped", false, false, false, false, false, false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TTextureOptions o = ParseTextureOptions(str(c.name));
    EXPECT_EQ(o.slow, c.slow);
    EXPECT_EQ(o.noRotate, c.noRotate);
    EXPECT_EQ(o.noAlpha, c.noAlpha);
    EXPECT_EQ(o.alpha, c.alpha);
    EXPECT_EQ(o.mipmap, c.mipmap);
    EXPECT_EQ(o.noQueue, c.noQueue);
    EXPECT_EQ(o.hasMask, c.hasMask);
    // The mask's name ends at the next separator, so mask=m.png,mipmap gives m.png and still turns
    // mipmap on.
    EXPECT_STREQ(o.maskName.c_str(), c.mask);
  }
}

// A name without an extension is tried with jpg, png, jp2 and pvr. When pic.jpg and pic.png both
// exist, user:pic gives the jpg, while an extension written out is kept. Upper-case PNG and bmp
// are not accepted, and the option text is carried over behind the name that was found.
TEST_F(TextureImageTest, ImageFilesAreFoundByTheirFourExtensions) {
  // The contents are no images at all: the lookup goes by file names and decodes nothing.
  for (const char* file : {"pic.jpg", "pic.png", "only.png", "caps.PNG", "thing.bmp", "deep.jp2", "tex.pvr"}) {
    Put(std::string("user/") + file, "x");
  }
  const struct {
    const char* name;
    const char* found;
  } cases[] = {
      {"user:pic", "user:pic.jpg"},            {"user:pic?alpha,slow", "user:pic.jpg?alpha,slow"},
      {"user:pic.png", "user:pic.png"},        {"user:only?x", "user:only.png?x"},
      {"user:caps.PNG", ""},                   {"user:thing.bmp", ""},
      {"user:thing", ""},                      {"user:deep", "user:deep.jp2"},
      {"user:tex", "user:tex.pvr"},            {"user:missing", ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(FindImageFile(str(c.name)).c_str(), c.found) << c.name;
}

// kAlphaFromFile leaves the decision to the picture: the RGB file gets no kAlpha, the one with an
// alpha channel does. An explicit alpha or noalpha decides instead and clears kAlphaFromFile. slow
// and mipmap end up in mFlags, norotate in mStateFlags.
TEST_F(TextureImageTest, OptionsAndTheFileDecideTheFlags) {
  Images();
  using D = TTextureData;
  const struct {
    const char* name;
    uint8_t flagsBefore;
    uint8_t flagsAfter;
    uint8_t stateAfter;
  } cases[] = {
      {"user:opaque", D::kAlphaFromFile, D::kAlphaFromFile, 0},
      {"user:clear", D::kAlphaFromFile, D::kAlphaFromFile | D::kAlpha, 0},
      {"user:opaque?alpha", D::kAlphaFromFile, D::kAlpha, 0},
      {"user:clear?noalpha", D::kAlphaFromFile, 0, 0},
      {"user:clear?noalpha,alpha", D::kAlphaFromFile, 0, 0},
      {"user:opaque?slow,mipmap,norotate", D::kAlphaFromFile, D::kAlphaFromFile | D::kSlow | D::kMipChain, D::kNoRotate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTextureData data;
    data.mFlags = c.flagsBefore;
    ASSERT_TRUE(LoadTextureImage(data, str(c.name), str()));
    // The flags are bytes, which gtest would print as characters on a failure; as int they print
    // as numbers.
    EXPECT_EQ(int(data.mFlags), int(c.flagsAfter));
    EXPECT_EQ(int(data.mStateFlags), int(c.stateAfter));
    // The name is kept as it was asked for, with its options and without the extension that the
    // lookup added.
    EXPECT_STREQ(data.mName.c_str(), c.name);
    EXPECT_EQ(data.mWidth, 4u);
    EXPECT_EQ(data.mHeight, 2u);
    EXPECT_EQ(data.uploaded.size(), 8u);
    // A PNG leaves no copy of its pixels behind after the upload, unlike the JPEG 2000 picture
    // further down.
    EXPECT_EQ(data.mKeptPixels, nullptr);
  }
}

// The colour comes from the picture and the alpha from the mask's red byte, so a mask of Bgra(77,
// 0, 0, 255) gives alpha 77. A file called photo.mask.png is picked up for photo without being
// asked for. noalpha keeps the merged 77 in the pixels and only leaves the flag off, and a mask
// passed as an argument does not set the flag either.
TEST_F(TextureImageTest, MasksGiveTheAlphaFromTheirRedChannel) {
  Image("photo.jpg", 8, 8, Bgra(0, 0, 200, 255));
  Image("photo.mask.png", 8, 8, Bgra(77, 0, 0, 255));
  Image("plain.jpg", 8, 8, Bgra(0, 0, 200, 255));
  // The name contains the word slow on purpose: the check of kSlow below would fail if options
  // were searched for inside the mask's name.
  Image("slowfade.png", 8, 8, Bgra(33, 0, 0, 255));

  const struct {
    const char* name;
    const char* mask;
    uint8_t alphaAfter;
    bool alphaFlag;
    const char* maskFile;
  } cases[] = {
      {"user:photo", "", 77, true, "user:photo.mask.png"},
      {"user:photo?noalpha", "", 77, false, "user:photo.mask.png"},
      {"user:plain", "", 255, false, ""},
      {"user:plain?mask=user:slowfade,mipmap", "", 33, true, "user:slowfade.png"},
      {"user:plain", "user:slowfade", 33, false, "user:slowfade.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTextureData data;
    data.mFlags = TTextureData::kAlphaFromFile;
    ASSERT_TRUE(LoadTextureImage(data, str(c.name), str(c.mask)));
    ASSERT_EQ(data.uploaded.size(), 64u);
    // Index 27 is column 3 of row 3 in a picture 8 wide, since 3 * 8 + 3 = 27; the shift leaves
    // the alpha byte.
    EXPECT_EQ(data.uploaded[27] >> 24, c.alphaAfter);
    EXPECT_EQ((data.mFlags & TTextureData::kAlpha) != 0, c.alphaFlag);
    EXPECT_EQ((data.mFlags & TTextureData::kSlow) != 0, false);
    // Unlike the texture's own name, the mask's name is stored as the file that was found,
    // extension included.
    EXPECT_STREQ(data.mMaskName.c_str(), c.maskFile);
  }
  // The mipmap option after the mask name still counts.
  FakeTextureData data;
  ASSERT_TRUE(LoadTextureImage(data, str("user:plain?mask=user:slowfade,mipmap"), str()));
  EXPECT_TRUE(data.mFlags & TTextureData::kMipChain);
  // A mask that is missing fails the load.
  EXPECT_FALSE(LoadTextureImage(data, str("user:plain?mask=user:nothing"), str()));
}

// 100 by 80 and 50 by 100 overlap in 50 columns and 80 rows. Only there does the mask's red
// replace the alpha; the rest keeps its own. The mismatch is logged but does not fail the load.
TEST_F(TextureImageTest, AMaskOfAnotherSizeMergesWhereTheyOverlap) {
  Image("big.png", 100, 80, Bgra(1, 2, 3, 255));
  Image("narrow.png", 50, 100, Bgra(9, 0, 0, 255));
  FakeTextureData data;
  // The log line quotes the name the data held before this load, which shows that the new name is
  // stored only after the merge.
  data.mName = str("before");
  ASSERT_TRUE(LoadTextureImage(data, str("user:big"), str("user:narrow")));
  ASSERT_EQ(data.uploaded.size(), 8000u);
  // Column 49 of the last row is the last pixel under the mask and takes its red, 9. Column 50,
  // checked next, is the first one beyond it and keeps 255.
  EXPECT_EQ(data.uploaded[79 * 100 + 49] >> 24, 9u);
  EXPECT_EQ(data.uploaded[79 * 100 + 50] >> 24, 255u);
  EXPECT_NE(Log().find("ERROR: Attempting to merge two textures that don't have identical dimensions! [before][]"),
            std::string::npos);
}

// A picture 3000 wide is refused unless the name says slow or simple, or the setting autoslow is
// on. autoslow is only a setting: written as an option in the name it changes nothing.
TEST_F(TextureImageTest, OversizedImagesNeedTheSlowForm) {
  Image("wide.png", 3000, 10, Bgra(1, 2, 3, 255));
  const struct {
    const char* name;
    const char* autoslow;
    bool loads;
  } cases[] = {
      {"user:wide", "0", false},
      {"user:wide?slow", "0", true},
      {"user:wide?simple", "0", true},
      {"user:wide", "1", true},
      {"user:wide?autoslow", "0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, because the value of the case before would otherwise still apply.
    TSettings::Set(str("autoslow"), str(c.autoslow));
    FakeTextureData data;
    EXPECT_EQ(LoadTextureImage(data, str(c.name), str()), c.loads);
    // The flag follows the outcome: the autoslow setting turns it on by itself, and a refused
    // picture leaves it off.
    EXPECT_EQ((data.mFlags & TTextureData::kSlow) != 0, c.loads);
  }
}

TEST_F(TextureImageTest, OtherFormatsAndFailures) {
  // JPEG 2000 keeps its pixels for a device reset.
  Jp2Spec spec;
  spec.width = 2;
  spec.components = 4;
  spec.alphaComponent = 3;
  // The fourth component is the alpha, 40 throughout, and the three colours are 100, which gives
  // the pixel expected below.
  spec.sample = [](int c, uint32_t, uint32_t) { return c == 3 ? 40 : 100; };
  Put("user/deep.jp2", MakeJp2(spec));
  FakeTextureData jp2;
  jp2.mFlags = TTextureData::kAlphaFromFile;
  ASSERT_TRUE(LoadTextureImage(jp2, str("user:deep"), str()));
  ASSERT_NE(jp2.mKeptPixels, nullptr);
  EXPECT_EQ(jp2.mKeptPixels[1], Bgra(100, 100, 100, 40));
  EXPECT_TRUE(jp2.mFlags & TTextureData::kAlpha);

  // Without a device texture the step still succeeds; nothing is uploaded.
  Images();
  FakeTextureData noDevice;
  noDevice.deviceReady = false;
  EXPECT_TRUE(LoadTextureImage(noDevice, str("user:opaque"), str()));
  EXPECT_TRUE(noDevice.uploaded.empty());
  // The size is known although no device texture was made.
  EXPECT_EQ(noDevice.mWidth, 4u);

  // PVR is refused with its line; a damaged or missing image fails.
  Put("user/tex.pvr", "PVR!");
  // The bytes begin with a proper PNG signature, so the failure has to come from decoding what
  // follows it.
  Put("user/broken.png", "\x89PNG\r\n\x1a\nbroken");
  FakeTextureData other;
  EXPECT_FALSE(LoadTextureImage(other, str("user:tex"), str()));
  EXPECT_NE(Log().find("PVR textures can not be loaded on devices other than iPhone. Color = user:tex.pvr\tAlpha = "),
            std::string::npos);
  EXPECT_FALSE(LoadTextureImage(other, str("user:broken"), str()));
  EXPECT_FALSE(LoadTextureImage(other, str("user:absent"), str()));
}

// Pictures for the decode-ahead cases: PNGs with and without alpha and JPEGs, each its own
// pixels, and what loading each gives without a batch.
class ImagePrefetchTest : public TextureImageTest {
 protected:
  // The expected results come from plain loads with no batch alive, so the later comparisons show
  // that decoding ahead changes neither pixels nor flags.
  void SetUp() override {
    TextureImageTest::SetUp();
    Pictures();
    for (const str& name : names) {
      FakeTextureData data;
      data.mFlags = TTextureData::kAlphaFromFile;
      ASSERT_TRUE(LoadTextureImage(data, name, str()));
      expected.push_back(data.uploaded);
      expectedFlags.push_back(data.mFlags);
    }
  }
  // May be called again to put damaged files right: it writes the same bytes each time, so
  // expected stays valid. names is emptied first, or a second call would list each picture twice.
  void Pictures() {
    names.clear();
    for (uint32_t i = 0; i < 6; ++i) {
      // Pictures 2 and 5 are JPEGs and the others PNGs. Of the PNGs, 1 and 4 are opaque, while 0
      // and 3 have an alpha of 60 and 63.
      const std::string name = "pic" + std::to_string(i) + (i % 3 == 2 ? ".jpg" : ".png");
      std::vector<uint32_t> pixels(size_t(40) * 30);
      for (size_t k = 0; k < pixels.size(); ++k)
        pixels[k] = Bgra(uint8_t(k * 7 + i * 40), uint8_t(i * 50), uint8_t(k % 30 * 8), i % 3 == 1 ? 255 : uint8_t(60 + i));
      if (name.ends_with(".png")) Put("user/" + name, MakeBgraPng(40, 30, pixels));
      else Put("user/" + name, MakeJpeg(40, 30, pixels));
      // The names have no extension, so each load also has to find its file.
      names.push_back(str(("user:pic" + std::to_string(i)).c_str()));
    }
    FileIndexBuild();
  }
  // Loads picture i as the game does and compares it with the picture decoded by itself.
  void ExpectLoadsAsDecoded(size_t i) {
    SCOPED_TRACE(names[i].c_str());
    FakeTextureData data;
    data.mFlags = TTextureData::kAlphaFromFile;
    // A failed ASSERT leaves only this helper; the caller's loop goes on with the next picture.
    ASSERT_TRUE(LoadTextureImage(data, names[i], str()));
    EXPECT_EQ(data.uploaded, expected[i]);
    EXPECT_EQ(data.mFlags, expectedFlags[i]);
  }
  // Waits until the batch's workers have decoded n files.
  static void WaitForDecodes(const TImagePrefetch& batch, int n) {
    while (batch.DecodedCount() < n) std::this_thread::yield();
  }
  // These three lists run in parallel: entry i of each belongs to picture i.
  std::vector<str> names;
  std::vector<std::vector<uint32_t>> expected;
  std::vector<uint8_t> expectedFlags;
};

TEST_F(ImagePrefetchTest, LoadsTakeThePicturesDecodedAheadPixelForPixel) {
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    // Restores the files that the previous round damaged, and has to come before the batch starts
    // reading them.
    Pictures();
    TImagePrefetch batch(names, threads);
    // Without this wait a worker could still be reading a file when it is overwritten with damaged
    // contents.
    WaitForDecodes(batch, int(names.size()));
    // The files are damaged now: only a load that takes the batch's picture succeeds.
    for (const str& name : names) Put("user/" + std::string(FindImageFile(name).c_str() + 5), "damaged");
    for (size_t i = 0; i < names.size(); ++i) {
      ExpectLoadsAsDecoded(i);
      // The load took the batch's picture: it is not there a second time.
      uint32_t* pixels = nullptr;
      uint32_t w = 0, h = 0;
      EXPECT_FALSE(TImagePrefetch::Take(FindImageFile(names[i]), &pixels, &w, &h, nullptr));
    }
  }
  // With no batch alive, loads decode the files themselves.
  FakeTextureData data;
  // The files are still damaged from the last round, so this failure shows that the load went to
  // the disk.
  EXPECT_FALSE(LoadTextureImage(data, names[0], str()));
}

// Loads may ask for a picture before, while or after a worker decodes it, and the result must be
// the same. Several rounds give the threads a chance to meet in different orders.
TEST_F(ImagePrefetchTest, LoadsOnSeveralThreadsWhileTheBatchDecodesEachGetTheirOwnPicture) {
  for (int round = 0; round < 4; ++round) {
    TImagePrefetch batch(names, 2);
    std::vector<std::vector<uint32_t>> got(names.size());
    std::vector<std::thread> loads;
    for (size_t t = 0; t < 3; ++t) {
      loads.emplace_back([&, t] {
        // Each thread takes every third picture: thread 0 loads 0 and 3, thread 1 loads 1 and 4,
        // thread 2 loads 2 and 5. No two threads write the same entry of got, which is sized
        // beforehand, so no lock is needed.
        for (size_t i = t; i < names.size(); i += 3) {
          FakeTextureData data;
          data.mFlags = TTextureData::kAlphaFromFile;
          // A failed load leaves its entry empty, which the comparison after the join reports.
          if (LoadTextureImage(data, names[i], str())) got[i] = data.uploaded;
        }
      });
    }
    for (std::thread& load : loads) load.join();
    EXPECT_EQ(got, expected);
  }
  // A batch that ends before anything was taken frees what it decoded (the leak checker sees
  // to it), and one that ends at once stops its workers.
  {
    TImagePrefetch batch(names, 2);
    WaitForDecodes(batch, int(names.size()));
  }
  { TImagePrefetch batch(names); }
}

TEST_F(ImagePrefetchTest, DamagedMissingAndOtherFilesAreLeftToTheLoad) {
  Put("user/broken.png", "\x89PNG\r\n\x1a\nbroken");
  Put("user/tex.pvr", "PVR!");
  FileIndexBuild();
  // Only the damaged PNG and the good picture are decoded ahead; a name given twice once.
  TImagePrefetch batch({str("user:broken"), str("user:absent"), str("user:tex"), names[1], names[1]}, 2);
  // The damaged file counts as decoded too, so the count reaches 2 although only one picture came
  // out of it.
  WaitForDecodes(batch, 2);
  uint32_t* pixels = nullptr;
  uint32_t w = 0, h = 0;
  // A failed decode leaves nothing to take, so the load below reads the file itself and fails in
  // its own way.
  EXPECT_FALSE(TImagePrefetch::Take(FindImageFile(str("user:broken")), &pixels, &w, &h, nullptr));
  FakeTextureData broken;
  EXPECT_FALSE(LoadTextureImage(broken, str("user:broken"), str()));
  FakeTextureData good;
  good.mFlags = TTextureData::kAlphaFromFile;
  ASSERT_TRUE(LoadTextureImage(good, names[1], str()));
  EXPECT_EQ(good.uploaded, expected[1]);
  EXPECT_EQ(batch.DecodedCount(), 2);
}

TEST_F(ImagePrefetchTest, ABatchLeavesTheFilesAnEarlierLiveBatchHoldsToIt) {
  // The batch started ahead (while the display is made) keeps its files; the window's own
  // batch started later decodes only the others, and its loads take both batches' pictures.
  TImagePrefetch ahead({names[0]}, 1);
  WaitForDecodes(ahead, 1);
  TImagePrefetch later(names, 2);
  // One fewer than the names, because pic0 stays with the earlier batch.
  WaitForDecodes(later, int(names.size()) - 1);
  for (size_t i = 0; i < names.size(); ++i) ExpectLoadsAsDecoded(i);
  EXPECT_EQ(ahead.DecodedCount(), 1);
  // The wait above only asks for at least this many; the exact count shows that pic0 was not
  // decoded a second time.
  EXPECT_EQ(later.DecodedCount(), int(names.size()) - 1);
}

}  // namespace
