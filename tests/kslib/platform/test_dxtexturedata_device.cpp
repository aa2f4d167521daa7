#include "core/asset/assetmanager.h"
#include "core/asset/loader.h"
#include "core/file/fileindex.h"
#include "core/render/imagecodec.h"
#include "core/render/proxytexture.h"
#include "core/file/settings.h"
#include "core/render/surfacetexture.h"
#include "core/render/texturetracker.h"
#include "platform/dxtexturedata.h"
#include "support/waits.h"
#include "support/freed_heap_pages.h"
#include "support/renderer_fixture.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

using namespace QM50;

namespace {

class SurfaceDeviceTest : public rtest::DeviceTest {
 protected:
  void SetUp() override {
    rtest::DeviceTest::SetUp();
    user_ = logFolder_ + "/user";
    std::filesystem::remove_all(user_);
    std::filesystem::create_directories(user_);
    SetFileRoots(str(user_.c_str()), str(), str());
    FileIndexBuild();
  }
  void TearDown() override {
    FileIndexClear();
    SetFileRoots(str(), str(), str());
    rtest::DeviceTest::TearDown();
  }
  std::string user_;
  static void Fill(const std::shared_ptr<TTexture>& texture, uint32_t (*pixel)(int, int)) {
    uint32_t* p = nullptr;
    int32_t pitch = 0;
    ASSERT_TRUE(texture->Lock(&p, &pitch, TTexture::kLockReadWrite));
    for (int y = 0; y < int(texture->GetHeight()); ++y) {
      for (int x = 0; x < int(texture->GetWidth()); ++x) p[y * pitch + x] = pixel(x, y);
    }
    texture->Unlock();
  }
  static uint32_t Read(const std::shared_ptr<TTexture>& texture, int x, int y) {
    uint32_t* p = nullptr;
    int32_t pitch = 0;
    if (!texture->Lock(&p, &pitch, TTexture::kLockRead)) return 0xDEADBEEF;
    const uint32_t value = p[y * pitch + x];
    texture->Unlock();
    return value;
  }
  static uint32_t Pattern(int x, int y) { return 0xFF000000u | uint32_t(x) << 8 | uint32_t(y); }
};

TEST_F(SurfaceDeviceTest, TheFirstSupportedFormatsAreChosen) {
  ASSERT_TRUE(impl->ChooseTextureFormats(0, host::D3DDEVTYPE_HAL, host::D3DFMT_X8R8G8B8));
  EXPECT_EQ(GetAlphaTextureFormat(), host::D3DFMT_A8R8G8B8);
  EXPECT_EQ(GetRenderTargetTextureFormat(), host::D3DFMT_A8R8G8B8);
  EXPECT_EQ(GetOpaqueTextureFormat(), host::D3DFMT_X8R8G8B8);
  EXPECT_TRUE(IsTextureFormatSupported(0, host::D3DDEVTYPE_HAL, host::D3DFMT_X8R8G8B8, host::D3DFMT_A8R8G8B8, 0));
}

TEST_F(SurfaceDeviceTest, LockModesAndTheRendererMutex) {
  auto texture = TSurfaceTexture::Create(4, 4, true, 0, true, true);
  ASSERT_TRUE(texture);
  ASSERT_NE(texture->GetD3DTexture(), nullptr);
  EXPECT_EQ(Read(texture, 3, 3), 0u);  // cleared
  Fill(texture, Pattern);
  EXPECT_EQ(Read(texture, 2, 3), Pattern(2, 3));

  uint32_t* p = nullptr;
  int32_t pitch = 0;
  ASSERT_TRUE(texture->Lock(&p, &pitch, TTexture::kLockRead));
  EXPECT_EQ(r->GetLock()->GetLockCount(), 1);
  EXPECT_FALSE(texture->Lock(&p, &pitch, TTexture::kLockRead));  // already locked
  texture->Unlock();
  EXPECT_EQ(r->GetLock()->GetLockCount(), 0);
  EXPECT_FALSE(texture->Lock(&p, &pitch, 7));
  EXPECT_EQ(r->GetLock()->GetLockCount(), 0);

  // Render targets are read back, never written through a lock.
  auto target = TSurfaceTexture::Create(16, 16, true, 1, true, false);
  ASSERT_TRUE(target);
  EXPECT_TRUE(target->IsRenderTarget());
  EXPECT_FALSE(target->Lock(&p, &pitch, TTexture::kLockReadWrite));
  EXPECT_FALSE(target->Lock(&p, &pitch, TTexture::kLockDiscard));
  ASSERT_TRUE(target->Lock(&p, &pitch, TTexture::kLockRead));
  target->Unlock();
  EXPECT_EQ(r->GetLock()->GetLockCount(), 0);
}

TEST_F(SurfaceDeviceTest, PowerOfTwoSurfacesRepeatTheImageEdge) {
  host::IDirect3D9::SetCapsForTest(0, host::D3DPTEXTURECAPS_POW2);
  if (!impl->IsPow2Only()) GTEST_SKIP() << "the device caps are read once per device";
  auto texture = TSurfaceTexture::Create(3, 2, true, 0, true, true);
  ASSERT_TRUE(texture);
  int32_t w = 0, h = 0;
  texture->GetSurfaceSize(&w, &h);
  EXPECT_EQ(w, 4);
  EXPECT_EQ(h, 2);
  float u = 0, v = 0, su = 0, sv = 0;
  bool rotated = true;
  ASSERT_TRUE(texture->GetUVRegion(&u, &v, &su, &sv, &rotated));
  EXPECT_FLOAT_EQ(su, 0.75f);
  EXPECT_FLOAT_EQ(sv, 1.0f);

  const uint32_t image[6] = {1, 2, 3, 4, 5, 6};
  TTextureData* data = texture->GetData();
  ASSERT_TRUE(data->Upload(3, 2, image));
  uint32_t* p = nullptr;
  int32_t pitch = 0;
  ASSERT_TRUE(data->Lock(&p, &pitch, 1));
  EXPECT_EQ(p[3], 3u);
  EXPECT_EQ(p[pitch + 3], 6u);
  data->Unlock();
}

TEST_F(SurfaceDeviceTest, CopyToClipsToBothTextures) {
  auto source = TSurfaceTexture::Create(8, 8, true, 0, true, true);
  auto target = TSurfaceTexture::Create(4, 4, true, 0, true, true);
  ASSERT_TRUE(source && target);
  Fill(source, Pattern);

  source->CopyTo(-5, 0, nullptr, target);  // source columns 5..7 land in target columns 0..2
  EXPECT_EQ(Read(target, 0, 0), Pattern(5, 0));
  EXPECT_EQ(Read(target, 2, 3), Pattern(7, 3));
  EXPECT_EQ(Read(target, 3, 0), 0u);

  const TRect part(1, 1, 100, 100);
  source->CopyTo(1, 1, &part, target);  // only the 3 by 3 that fits
  EXPECT_EQ(Read(target, 1, 1), Pattern(1, 1));
  EXPECT_EQ(Read(target, 3, 3), Pattern(3, 3));
  EXPECT_EQ(r->GetLock()->GetLockCount(), 0);

  // Nothing is copied from inside a frame on the main thread.
  Fill(target, [](int, int) { return 0u; });
  Begin();
  source->CopyTo(0, 0, nullptr, target);
  r->EndDraw(0);
  EXPECT_EQ(Read(target, 1, 1), 0u);
}

TEST_F(SurfaceDeviceTest, SaveWritesPngAndJpegOnly) {
  auto texture = TSurfaceTexture::Create(4, 4, true, 0, true, true);
  Fill(texture, Pattern);
  EXPECT_FALSE(texture->Save(str("user:out.bmp"), 1));
  EXPECT_NE(Log().find("TSurfaceTexture::Save only supports .jpg and .png files"), std::string::npos);
  ASSERT_TRUE(texture->Save(str("user:out.png"), 1));
  uint32_t* pixels = nullptr;
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(DecodePngImage(str("user:out.png"), &pixels, &w, &h, nullptr));
  EXPECT_EQ(pixels[4 * 3 + 2], Pattern(2, 3));
  FreeImagePixels(pixels);
  EXPECT_TRUE(texture->Save(str("user:out.jpg"), 0.9f));
}

TEST_F(SurfaceDeviceTest, AnImageFileIsDrawnAndComesBackAfterADeviceLoss) {
  std::vector<uint32_t> pixels(16 * 16, 0xFF20C040u);
  ASSERT_TRUE(EncodePngImage(str("user:devtex.png"), 1, 16, 16, 64, pixels.data()));
  const str name("user:devtex");
  std::shared_ptr<TTexture> texture = TTexture::Get(name);
  ASSERT_TRUE(texture);
  Begin();
  ASSERT_TRUE(r->Begin2d());
  texture->Draw(TDrawSpec(TVec2(30, 30), 1.0f, 1.0f, 0));
  r->End2d();
  r->EndDraw(0);
  EXPECT_TRUE(rtest::Near(At(ReadBack(), 30, 30), 0xFF20C040u));

  // Kept pixels come back with the device; file textures reload.
  auto kept = TSurfaceTexture::Create(4, 4, true, 4, true, true);
  Fill(kept, Pattern);
  kept->GetData()->SetKeptPixels(AllocImagePixels(4, 4));
  uint32_t* p = nullptr;
  int32_t pitch = 0;
  ASSERT_TRUE(kept->Lock(&p, &pitch, TTexture::kLockRead));
  for (int i = 0; i < 16; ++i) kept->GetData()->mKeptPixels[i] = p[(i / 4) * pitch + i % 4];
  kept->Unlock();
  kept->Release();
  texture->Release();
  EXPECT_EQ(kept->GetD3DTexture(), nullptr);
  kept->Restore();
  texture->Restore();
  ASSERT_NE(kept->GetD3DTexture(), nullptr);
  EXPECT_EQ(Read(kept, 3, 2), Pattern(3, 2));
  texture->Draw(TDrawSpec(TVec2(30, 30), 1.0f, 1.0f, 0));  // outside 2D: loads, draws nothing
  EXPECT_NE(texture->GetD3DTexture(), nullptr);
}

// The walk over live textures (which the benchmarks use to list what the device holds) meets a
// picture read from a file, under its name, which leads back to its file and to the device
// texture holding it; a picture made in memory is met too.
TEST_F(SurfaceDeviceTest, ALoadedPictureIsListedWithItsFileName) {
  std::vector<uint32_t> pixels(16 * 16, 0xFF20C040u);
  ASSERT_TRUE(EncodePngImage(str("user:listed.png"), 1, 16, 16, 64, pixels.data()));
  std::shared_ptr<TTexture> picture = TTexture::Get(str("user:listed"));
  ASSERT_TRUE(picture);
  auto made = TSurfaceTexture::Create(8, 8, true, 0, true, true);
  ASSERT_TRUE(made);
  ASSERT_NE(picture->GetWidth(), 0u);  // loaded
  ASSERT_NE(picture->GetD3DTexture(), nullptr);
  const auto listed = [] {
    std::map<std::string, const host::IDirect3DTexture9*> files;  // file (or name) -> device texture
    TTexture::ForEachLive([&](TTexture& t) {
      if (!t.IsKindOf(TSurfaceTexture::TypeTag())) return;
      const str file = TSurfaceTexture::FindImageFile(StripAssetOptions(t.GetName()));
      files[file.NotEmpty() ? file.c_str() : t.GetName().c_str()] = t.GetD3DTexture();
    });
    return files;
  };
  const std::string file = TSurfaceTexture::FindImageFile(str("user:listed")).c_str();
  ASSERT_FALSE(file.empty());
  EXPECT_NE(file.find("listed.png"), std::string::npos) << file;
  auto found = listed();
  ASSERT_EQ(found.count(file), 1u);
  EXPECT_EQ(found[file], picture->GetD3DTexture());
  bool madeListed = false;
  for (const auto& [name, d3d] : found) madeListed |= d3d == made->GetD3DTexture();
  EXPECT_TRUE(madeListed);
}

// A picture loaded from its file keeps no memory copy once drawn: a lock, on this thread or
// another, decodes the file again; a written picture keeps its copy; a lost device changes
// nothing; a file that no longer loads as it did refuses the lock (logged) and still draws.
TEST_F(SurfaceDeviceTest, ADrawnPictureLetsItsCopyGoAndALockReadsItsFileAgain) {
  const auto pattern = [](int x, int y) { return 0xFF000000u | uint32_t(x * 9) << 16 | uint32_t(y * 5) << 8 | 0x40u; };
  std::vector<uint32_t> pixels(24 * 16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 24; ++x) pixels[size_t(y) * 24 + size_t(x)] = pattern(x, y);
  ASSERT_TRUE(EncodePngImage(str("user:picture.png"), 1, 24, 16, 96, pixels.data()));
  // Drawn centred at (20, 20): its pixel (x, y) shows at (8 + x, 12 + y).
  std::shared_ptr<TTexture> texture = TTexture::Get(str("user:picture"));
  ASSERT_TRUE(texture);
  EXPECT_EQ(Read(texture, 2, 2), pattern(2, 2));  // loads it
  host::IDirect3DTexture9* d3d = texture->GetD3DTexture();
  ASSERT_NE(d3d, nullptr);
  const auto draw = [&] {
    Begin();
    ASSERT_TRUE(r->Begin2d());
    texture->Draw(TDrawSpec(TVec2(20, 20), 1.0f, 1.0f, 0));
    r->End2d();
    r->EndDraw(0);
  };
  EXPECT_GT(d3d->GetMemoryCopyBytesForTest(), 0u);  // not yet in GL
  draw();
  EXPECT_EQ(d3d->GetMemoryCopyBytesForTest(), 0u);
  EXPECT_TRUE(rtest::Near(At(ReadBack(), 8 + 5, 12 + 3), pattern(5, 3)));

  // Read on another thread (as the loader does) and on this one.
  uint32_t elsewhere = 0;
  std::thread([&] { elsewhere = Read(texture, 7, 11); }).join();
  EXPECT_EQ(elsewhere, pattern(7, 11));
  EXPECT_EQ(Read(texture, 23, 15), pattern(23, 15));
  EXPECT_EQ(d3d->GetMemoryCopyBytesForTest(), 0u);

  // A lost device (every texture released, then restored) leaves the picture drawable.
  TTexture::ReleaseAll();
  TTexture::RestoreAll();
  EXPECT_EQ(Read(texture, 1, 1), pattern(1, 1));  // loads it again
  ASSERT_NE(texture->GetD3DTexture(), nullptr);
  draw();
  EXPECT_TRUE(rtest::Near(At(ReadBack(), 8 + 6, 12 + 2), pattern(6, 2)));
  EXPECT_EQ(texture->GetD3DTexture()->GetMemoryCopyBytesForTest(), 0u);
  EXPECT_EQ(Read(texture, 9, 3), pattern(9, 3));

  // Written pixels are kept: the file no longer holds them.
  uint32_t* p = nullptr;
  int32_t pitch = 0;
  ASSERT_TRUE(texture->Lock(&p, &pitch, TTexture::kLockReadWrite));
  p[2 * pitch + 4] = 0xFF0000FFu;
  texture->Unlock();
  draw();
  EXPECT_TRUE(rtest::Near(At(ReadBack(), 8 + 4, 12 + 2), 0xFF0000FFu));
  EXPECT_GT(texture->GetD3DTexture()->GetMemoryCopyBytesForTest(), 0u);
  EXPECT_EQ(Read(texture, 4, 2), 0xFF0000FFu);

  // A second picture whose file changes size after the load: the lock is refused and logged.
  ASSERT_TRUE(EncodePngImage(str("user:changing.png"), 1, 24, 16, 96, pixels.data()));
  std::shared_ptr<TTexture> changing = TTexture::Get(str("user:changing"));
  ASSERT_TRUE(changing);
  EXPECT_EQ(Read(changing, 2, 2), pattern(2, 2));
  Begin();
  ASSERT_TRUE(r->Begin2d());
  changing->Draw(TDrawSpec(TVec2(60, 20), 1.0f, 1.0f, 0));
  r->End2d();
  r->EndDraw(0);
  EXPECT_EQ(changing->GetD3DTexture()->GetMemoryCopyBytesForTest(), 0u);
  ASSERT_TRUE(EncodePngImage(str("user:changing.png"), 1, 8, 8, 32, pixels.data()));
  EXPECT_EQ(Read(changing, 1, 1), 0xDEADBEEFu);
  EXPECT_NE(Log().find("user:changing no longer loads as it did (24x16); its pixels are not read"), std::string::npos);
  EXPECT_EQ(r->GetLock()->GetLockCount(), 0);
  Begin();
  ASSERT_TRUE(r->Begin2d());
  changing->Draw(TDrawSpec(TVec2(60, 20), 1.0f, 1.0f, 0));
  r->End2d();
  r->EndDraw(0);
  EXPECT_TRUE(rtest::Near(At(ReadBack(), 48 + 5, 12 + 3), pattern(5, 3)));
}

// A picture's size and alpha come from its file's header: asking them decodes nothing, and
// the first draw decodes the pixels, draws them as a decoded load would and lets them go.
TEST_F(SurfaceDeviceTest, APictureIsDecodedAtItsFirstDrawFromItsHeaderSize) {
  constexpr uint32_t kColour = 0xFF3070B0u;
  std::vector<uint32_t> opaque(16 * 16, kColour), clear(16 * 16, kColour), mask(16 * 16, 0xFF000000u);
  for (int y = 0; y < 16; ++y) {
    for (int x = 8; x < 16; ++x) clear[size_t(y) * 16 + size_t(x)] = 0;  // right half transparent
    for (int x = 0; x < 8; ++x) mask[size_t(y) * 16 + size_t(x)] = 0xFFFF0000u;  // left half shown
  }
  ASSERT_TRUE(EncodePngImage(str("user:opaque.png"), 1, 16, 16, 64, opaque.data()));
  ASSERT_TRUE(EncodePngImage(str("user:clear.png"), 1, 16, 16, 64, clear.data()));
  ASSERT_TRUE(EncodeJpegImage(str("user:photo.jpg"), 0.95f, 16, 16, 64, opaque.data()));
  ASSERT_TRUE(EncodeJpegImage(str("user:masked.jpg"), 0.95f, 16, 16, 64, opaque.data()));
  ASSERT_TRUE(EncodePngImage(str("user:masked.mask.png"), 1, 16, 16, 64, mask.data()));
  ASSERT_TRUE(EncodePngImage(str("user:shape.png"), 1, 16, 16, 64, mask.data()));
  FileIndexBuild();
  struct Case {
    const char* name;
    bool alpha;
    bool rightHalfShown;
  };
  const Case cases[] = {
      {"user:opaque", true, true},  // the encoder writes an alpha channel
      {"user:clear", true, false},
      {"user:photo", false, true},
      {"user:masked", true, false},                   // a JPEG with its ".mask.png" companion
      {"user:opaque?mask=user:shape.png", true, false},  // a mask named by the options
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<TTexture> texture = TTexture::Get(str(c.name));
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture->GetWidth(), 16u);
    EXPECT_EQ(texture->GetHeight(), 16u);
    EXPECT_EQ(texture->HasAlpha(), c.alpha);
    host::IDirect3DTexture9* d3d = texture->GetD3DTexture();
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(d3d->GetMemoryCopyBytesForTest(), 0u);  // not decoded
    Begin();
    ASSERT_TRUE(r->Begin2d());
    texture->Draw(TDrawSpec(TVec2(40, 40), 1.0f, 1.0f, 0));  // pixel (x, y) at (32 + x, 32 + y)
    r->End2d();
    r->EndDraw(0);
    const std::vector<uint32_t> screen = ReadBack();
    EXPECT_TRUE(rtest::Near(At(screen, 32 + 3, 32 + 5), kColour, 6));
    EXPECT_TRUE(rtest::Near(At(screen, 32 + 12, 32 + 5), c.rightHalfShown ? kColour : 0xFF404040u, 6));
    EXPECT_EQ(d3d->GetMemoryCopyBytesForTest(), 0u);  // in GL only
    EXPECT_TRUE(rtest::Near(Read(texture, 2, 9), kColour, 6));  // a lock decodes it again
  }
}

// A damaged picture whose header is sound loads with its header's size, and its first draw
// fails cleanly: logged once, nothing drawn then or later, the lock reading no garbage.
TEST_F(SurfaceDeviceTest, ADamagedPictureWithASoundHeaderFailsAtItsFirstDraw) {
  std::vector<uint32_t> pixels(32 * 32);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
  ASSERT_TRUE(EncodePngImage(str("user:torn.png"), 1, 32, 32, 128, pixels.data()));
  const std::string path = user_ + "/torn.png";
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t data = bytes.find("IDAT");
  ASSERT_NE(data, std::string::npos);
  std::filesystem::resize_file(path, data + 4 + 16);  // the pixel data cut short
  FileIndexBuild();

  std::shared_ptr<TTexture> texture = TTexture::Get(str("user:torn"));
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->GetWidth(), 32u);
  for (int frame = 0; frame < 2; ++frame) {
    Begin();
    ASSERT_TRUE(r->Begin2d());
    texture->Draw(TDrawSpec(TVec2(40, 40), 1.0f, 1.0f, 0));
    r->End2d();
    r->EndDraw(0);
    const std::vector<uint32_t> screen = ReadBack();
    for (int y = 24; y < 56; y += 5)
      for (int x = 24; x < 56; x += 5) EXPECT_EQ(At(screen, x, y), 0xFF404040u) << frame << " " << x << "," << y;
  }
  const std::string log = Log();
  EXPECT_NE(log.find("DecodePngImage: user:torn.png"), std::string::npos);
  const size_t once = log.find("user:torn no longer loads as it did (32x32)");
  EXPECT_NE(once, std::string::npos);
  EXPECT_EQ(log.find("user:torn no longer loads as it did", once + 1), std::string::npos);  // not retried
  EXPECT_EQ(Read(texture, 5, 5), 0u);
  EXPECT_EQ(r->GetLock()->GetLockCount(), 0);
}

using waits::WaitUntil;

// A PNG whose header is sound and whose pixel data is cut short: only a decode finds it damaged.
void WriteTornPng(const std::string& folder) {
  std::vector<uint32_t> pixels(32 * 32);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
  ASSERT_TRUE(EncodePngImage(str("user:torn.png"), 1, 32, 32, 128, pixels.data()));
  const std::string path = folder + "/torn.png";
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t data = bytes.find("IDAT");
  ASSERT_NE(data, std::string::npos);
  std::filesystem::resize_file(path, data + 4 + 16);
  FileIndexBuild();
}

// A picture loading on the loader's thread while a device change suspends the loader (the
// changing thread holding the renderer) gives its texture up and is not decoded for nothing:
// the damaged picture's decoding error is never logged. It loads from its header once the
// change is over.
TEST_F(SurfaceDeviceTest, APictureGivenUpForADeviceChangeIsNotDecoded) {
  ASSERT_NO_FATAL_FAILURE(WriteTornPng(user_));
  auto manager = std::make_unique<TAssetManager>();
  manager->UpdateLoader();
  TLoader* loader = TLoader::Instance();
  ASSERT_NE(loader, nullptr);
  TMutex* renderer = r->GetLock();
  renderer->Lock();
  std::shared_ptr<TSurfaceTexture> texture = TSurfaceTexture::Load(str("user:torn"), false);
  ASSERT_TRUE(texture);
  // The load under way: the worker holds its work lock and waits for the renderer.
  const bool started = WaitUntil([&] {
    if (!loader->GetWorkLock()->Lock(0)) return true;
    loader->GetWorkLock()->Unlock();
    return false;
  });
  EXPECT_TRUE(started);
  loader->Suspend();  // waits for the load under way to end
  EXPECT_EQ(texture->GetLoadState(), TAsset::kNotLoaded);  // put back
  loader->Resume();
  renderer->Unlock();
  EXPECT_TRUE(WaitUntil([&] { return texture->GetLoadState() == TAsset::kLoaded; }));
  EXPECT_EQ(texture->GetWidth(), 32u);
  EXPECT_EQ(Log().find("DecodePngImage: user:torn.png"), std::string::npos);
  texture.reset();
  manager.reset();
}

// A picture decoded at its first draw frees its decoding buffers on the drawing thread: they go
// back to the system once the loader's queue has stayed quiet, as a load's do, and only then.
TEST_F(SurfaceDeviceTest, APictureDecodedAtItsFirstDrawGivesItsHeapBackOnceLoadingIsQuiet) {
  std::vector<uint32_t> pixels(64 * 64, 0xFF2080C0u);
  ASSERT_TRUE(EncodePngImage(str("user:plain.png"), 1, 64, 64, 256, pixels.data()));
  FileIndexBuild();
  auto manager = std::make_unique<TAssetManager>();
  manager->UpdateLoader();
  TLoader* loader = TLoader::Instance();
  ASSERT_NE(loader, nullptr);
  const int32_t quiet = TLoader::kQuietUpdatesBeforeTrim;
  auto updates = [&](int32_t n) {
    for (int32_t i = 0; i < n; ++i) manager->UpdateLoader();
  };
  std::shared_ptr<TTexture> texture = TTexture::Get(str("user:plain"));
  ASSERT_TRUE(texture);
  ASSERT_TRUE(WaitUntil([&] { return texture->GetLoadState() == TAsset::kLoaded; }));
  loader->GetWorkLock()->Lock(-1);  // the worker has finished the load
  loader->GetWorkLock()->Unlock();
  updates(2 * quiet);
  ASSERT_EQ(texture->GetD3DTexture()->GetMemoryCopyBytesForTest(), 0u);  // not decoded yet

  Begin();
  ASSERT_TRUE(r->Begin2d());
  texture->Draw(TDrawSpec(TVec2(40, 30), 1.0f, 1.0f, 0));
  r->End2d();
  r->EndDraw(0);
  EXPECT_TRUE(rtest::Near(At(ReadBack(), 40, 30), 0xFF2080C0u, 6));  // decoded and drawn
  {
    heap_pages::TFreedHeapPages freed;  // in memory until the heap is given back
    manager->UpdateLoader();  // notes the freed memory, as it collects a finished load
    updates(quiet - 1);
    EXPECT_EQ(freed.Resident(), heap_pages::TFreedHeapPages::kBlocks) << "not quiet long enough";
    updates(1);
    EXPECT_EQ(freed.Resident(), 0);
  }
  heap_pages::TFreedHeapPages freed;
  updates(2 * quiet);
  EXPECT_EQ(freed.Resident(), heap_pages::TFreedHeapPages::kBlocks) << "once";
  texture.reset();
  manager.reset();
}

TEST_F(SurfaceDeviceTest, FramesCountTheTextureBytesTheyDrawWith) {
  TSettings::Set(str("virtualvram"), str("100000"));
  auto a = TSurfaceTexture::Create(32, 32, true, 0, true, true);  // 4096 bytes
  auto b = TSurfaceTexture::Create(64, 64, true, 0, true, true);  // 16384 bytes
  ASSERT_TRUE(a && b);
  for (int frame = 0; frame < 2; ++frame) {
    Begin();
    ASSERT_TRUE(r->Begin2d());
    a->Draw(TDrawSpec(TVec2(10, 10), 1.0f, 1.0f, 0));
    b->Draw(TDrawSpec(TVec2(50, 30), 1.0f, 1.0f, 0));
    r->End2d();
    r->EndDraw(0);
    // The frame's figure goes into the renderer's ring of the last sixty frames.
    const TRendererState* state = TRenderer::GetState();
    EXPECT_EQ(state->thrashRing[(state->ringIndex + 59) % 60], frame == 0 ? 4096u + 16384u : 0u) << frame;
  }
  TSettings::Set(str("virtualvram"), str(""));
}

// A render-target surface texture reads back what was drawn into it, and Clear empties it.
TEST_F(SurfaceDeviceTest, RenderTargetsReadBackAndClear) {
  auto target = TSurfaceTexture::Create(32, 16, true, 1, true, false);
  ASSERT_TRUE(target);
  ASSERT_TRUE(r->BeginRenderTarget(target));
  ASSERT_TRUE(r->Begin2d());
  r->FillRect(TRect(0, 0, 16, 16), TVec4(1, 0, 0, 1));
  r->End2d();
  r->EndRenderTarget();
  EXPECT_TRUE(rtest::Near(Read(target, 3, 3), 0xFFFF0000u));
  EXPECT_EQ(Read(target, 20, 3) >> 24, 0u);
  target->Clear();
  EXPECT_EQ(Read(target, 3, 3), 0u);
}

// A proxy puts exactly the pixels of its region on the screen, upright also when the region is
// stored turned by a quarter.
TEST_F(SurfaceDeviceTest, ProxiesDrawTheirRegionsPixelForPixel) {
  constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;
  auto page = TSurfaceTexture::Create(16, 16, true, 0, true, true);
  ASSERT_TRUE(page);
  // Left half: a 4 wide, 8 high image, red on top of green. Right half: the same image stored
  // turned, 8 wide and 4 high, its right column as the top row: red on the left, green on the right.
  Fill(page, [](int x, int y) -> uint32_t {
    if (x < 4 && y < 8) return y < 4 ? kRed : kGreen;
    if (x >= 8 && y < 4) return x < 12 ? kRed : kGreen;
    return kBlue;
  });
  auto upright = TProxyTexture::Create(str("upright.png"), TRect(0, 0, 4, 8), page, false);
  auto turned = TProxyTexture::Create(str("turned.png"), TRect(8, 0, 16, 4), page, true);
  ASSERT_TRUE(upright && turned);
  EXPECT_EQ(turned->GetWidth(), 4u);
  EXPECT_EQ(turned->GetHeight(), 8u);

  Begin(0xFF000000u);
  ASSERT_TRUE(r->Begin2d());
  TDrawSpec at(TVec2(20, 20), 1.0f, 1.0f, TDrawSpec::kOffsetIsOrigin);
  upright->Draw(at);
  TDrawSpec right(TVec2(40, 20), 1.0f, 1.0f, TDrawSpec::kOffsetIsOrigin);
  turned->Draw(right);
  r->End2d();
  r->EndDraw(0);
  const std::vector<uint32_t> screen = ReadBack();
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 4; ++x) {
      EXPECT_TRUE(rtest::Near(At(screen, 20 + x, 20 + y), At(screen, 40 + x, 20 + y))) << x << "," << y;
    }
  }
  EXPECT_TRUE(rtest::Near(At(screen, 21, 21), kRed));
  EXPECT_TRUE(rtest::Near(At(screen, 22, 26), kGreen));
  EXPECT_TRUE(rtest::Near(At(screen, 24, 22), 0xFF000000u));  // nothing beyond the region
}

}  // namespace
