// The movie window: clips encoded here are played back and their pixels compared, the picture
// offsets honoured, the end reported once, and damaged or missing files leave an empty window.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "movieclip/theoraclip.h"
#include "core/window/videowindow.h"
#include "core/render/texture.h"
#include "support/temp_folder.h"
#include "support/window_support.h"

using namespace QM50;
using namespace wintest;

namespace {

struct TSample {
  int y, cb, cr;
};
constexpr TSample kRed{81, 90, 240}, kGreen{145, 54, 34}, kBlue{41, 240, 110}, kBlack{16, 128, 128},
    kWhite{235, 128, 128};

// A style from values instead of a script table.
class TStyle : public TWindowStyle {
 public:
  TStyle(const str& movie, int size) : movie(movie), size(size) {}
  double GetFloat(const char* key, double def) const override {
    return std::string(key) == "size" && size != -1 ? size : def;
  }
  int GetInt(const char* key, int def) const override { return static_cast<int>(GetFloat(key, def)); }
  str GetString(const char* key, const str& def) const override {
    return std::string(key) == "moviename" ? movie : def;
  }
  str movie;
  int size;
};

class TCountingVideo : public TVideoWindow {
 public:
  void OnMovieEnd() override { ++ends; }
  int ends = 0;
};

// Frame 64x80 with a 32x32 picture at (16, 16): white around the picture, inside it four
// quadrants red, green / blue, black; odd frames swap left and right.
theoraclip::ClipSpec QuadrantSpec(int frames) {
  theoraclip::ClipSpec spec;
  spec.frameWidth = 64;
  spec.frameHeight = 80;
  spec.pictureWidth = 32;
  spec.pictureHeight = 32;
  spec.pictureX = 16;
  spec.pictureY = 16;
  spec.frames = frames;
  return spec;
}

TSample QuadrantColor(int frame, int x, int y) {
  const bool right = (x >= 16) != (frame % 2 == 1);
  if (y < 16) return right ? kGreen : kRed;
  return right ? kBlack : kBlue;
}

void PaintQuadrants(int frame, theoraclip::Planes& p) {
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const bool inside = x >= 16 && x < 48 && y >= 16 && y < 48;
      const TSample c = inside ? QuadrantColor(frame, x - 16, y - 16) : kWhite;
      p.Set(x, y, c.y, c.cb, c.cr);
    }
}

class MovieTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    ASSERT_FALSE(tempFolder.path().empty());
    folder = tempFolder.path();
    OpenLog(folder.c_str());
    layer = new TModalWindow();
    layer->SetSize(640, 480);
    wm->PushModal(layer);
  }
  void TearDown() override {
    WindowFixture::TearDown();
    OpenLog(nullptr);
  }

  std::string Clip(const char* name, const theoraclip::ClipSpec& spec,
                   const std::function<void(int, theoraclip::Planes&)>& paint = PaintQuadrants) {
    const std::string path = folder + "/" + name;
    EXPECT_TRUE(theoraclip::EncodeClip(path.c_str(), spec, paint));
    return "::" + path;
  }

  TCountingVideo* Video(int w, int h) {
    auto* video = new TCountingVideo();
    video->SetSize(w, h);
    layer->AddChild(video, true);
    return video;
  }

  std::string ReadLog() const {
    std::ifstream in(folder + "/logfile.txt", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  TempFolder tempFolder{"ks_movie_"};
  std::string folder;
  TModalWindow* layer = nullptr;
};

bool SameRect(const TRect& a, const TRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

uint32_t PixelAt(TTexture& texture, int x, int y) {
  uint32_t* pixels = nullptr;
  int32_t pitch = 0;
  if (!texture.Lock(&pixels, &pitch, TTexture::kLockRead)) return 0;
  const uint32_t p = pixels[y * pitch + x];
  texture.Unlock();
  return p;
}

// Each channel within the tolerance of lossy coding.
bool Near(uint32_t got, uint32_t want) {
  for (int shift : {0, 8, 16, 24}) {
    const int a = static_cast<int>((got >> shift) & 0xff), b = static_cast<int>((want >> shift) & 0xff);
    if (std::abs(a - b) > 24) return false;
  }
  return true;
}

}  // namespace

TEST(MovieColor, StudioSwingConversion) {
  struct TCase {
    int y, cb, cr;
    uint32_t color;
  } cases[] = {
      {16, 128, 128, 0xff000000u},   // black
      {235, 128, 128, 0xffffffffu},  // white
      {81, 90, 240, 0xffff0000u},    // red: blue goes below 0 and clamps
      {0, 128, 128, 0xff000000u},    // below black clamps (arithmetic shift of a negative sum)
      {255, 128, 128, 0xffffffffu},  // above white clamps
      {126, 128, 128, 0xff808080u},  // mid grey: (298 * 110 + 128) >> 8 = 128
  };
  for (const auto& c : cases) EXPECT_EQ(YCbCrToColor(c.y, c.cb, c.cr), c.color) << c.y << "," << c.cb << "," << c.cr;
}

TEST_F(MovieTest, DecodedFramesShowThePictureAndEndOnce) {
  const std::string name = Clip("quad.ogv", QuadrantSpec(3));
  TCountingVideo* video = Video(640, 480);
  video->Open(name.c_str(), false);
  ASSERT_NE(video->GetFrameTexture(), nullptr);
  TTexture& texture = *video->GetFrameTexture();
  EXPECT_EQ(texture.GetWidth(), 32u);
  EXPECT_EQ(texture.GetHeight(), 32u);
  EXPECT_NE(ReadLog().find("is Theora 64x80 25.00 fps video"), std::string::npos);
  EXPECT_NE(ReadLog().find("; encoded frame content is 32x32 with 16x16 offset"), std::string::npos);

  for (int frame = 0; frame < 3; ++frame) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(video->OnAnimate());
    ASSERT_NE(video->GetFrameTexture(), nullptr);
    // Quadrant centres, and the picture's corners: no white from around the picture leaks in,
    // so the offsets were applied in both directions.
    for (auto [x, y] : {std::pair{8, 8}, {24, 8}, {8, 24}, {24, 24}, {1, 1}, {30, 30}, {30, 1}, {1, 30}}) {
      const TSample want = QuadrantColor(frame, x, y);
      const uint32_t got = PixelAt(texture, x, y);
      EXPECT_TRUE(Near(got, YCbCrToColor(want.y, want.cb, want.cr)))
          << "at " << x << "," << y << std::hex << " got " << got;
    }
  }
  // Drawn through the frame texture while it plays; nothing once the movie has ended.
  int draws = 0;
  TRect drawn;
  TRenderer::Instance()->SetObserver([&](const TRenderCall& call) {
    if (call.op != TRenderCall::kDrawTexture || call.texture != &texture) return;
    ++draws;
    drawn = call.rect;
  });
  video->Draw();
  EXPECT_EQ(draws, 1);
  EXPECT_PRED2(SameRect, drawn, TRect(304, 224, 336, 256));
  EXPECT_FALSE(video->OnAnimate());
  video->Draw();
  EXPECT_EQ(draws, 1);
  TRenderer::Instance()->SetObserver(nullptr);
  EXPECT_EQ(video->ends, 1);
  EXPECT_EQ(video->GetFrameTexture(), nullptr);
  EXPECT_EQ(video->GetPictureRect().Width(), 0);
  EXPECT_FALSE(video->OnAnimate());
  EXPECT_EQ(video->ends, 1);
}

TEST_F(MovieTest, FrameRateSetsTheTick) {
  struct TCase {
    int numerator, denominator, interval;
  } cases[] = {{25, 1, 40}, {30000, 1001, 33}, {15, 1, 66}};
  for (const auto& c : cases) {
    auto spec = QuadrantSpec(1);
    spec.fpsNumerator = c.numerator;
    spec.fpsDenominator = c.denominator;
    const std::string name = Clip("rate.ogv", spec);
    TCountingVideo* video = Video(64, 64);
    video->Open(name.c_str(), false);
    ASSERT_NE(video->GetWindowAnim(), nullptr);
    EXPECT_EQ(video->GetWindowAnim()->GetInterval(), c.interval) << c.numerator << "/" << c.denominator;
  }
}

TEST_F(MovieTest, PicturePlacement) {
  const std::string name = Clip("place.ogv", QuadrantSpec(1));
  struct TCase {
    int w, h;
    bool fill;
    TRect rect;
  } cases[] = {
      {100, 60, false, TRect(34, 14, 66, 46)},  // centred at its own size
      {100, 60, true, TRect(0, 0, 100, 60)},    // stretched over the window
      {20, 10, false, TRect(0, 0, 32, 32)},     // larger than the window: at the corner
  };
  for (const auto& c : cases) {
    TCountingVideo* video = Video(c.w, c.h);
    video->Open(name.c_str(), c.fill);
    EXPECT_PRED2(SameRect, video->GetPictureRect(), c.rect) << c.w << "x" << c.h << " fill " << c.fill;
    // The drawn quad covers exactly that rectangle.
    ASSERT_TRUE(video->OnAnimate());
    TRect drawn;
    TRenderer::Instance()->SetObserver([&](const TRenderCall& call) {
      if (call.op == TRenderCall::kDrawTexture) drawn = call.rect;
    });
    video->Draw();
    TRenderer::Instance()->SetObserver(nullptr);
    EXPECT_PRED2(SameRect, drawn, c.rect) << c.w << "x" << c.h << " fill " << c.fill;
  }
  TCountingVideo* video = Video(100, 60);
  video->Open(name.c_str(), false);
  video->Open(name.c_str(), true);  // a window plays one movie: the second open is ignored
  EXPECT_PRED2(SameRect, video->GetPictureRect(), TRect(34, 14, 66, 46));

  // Made from its class id, as window types are; a style without "moviename" plays nothing.
  TWindow* made = TWindow::CreateFromClassId(TVideoWindow::ClassId());
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->IsKindOf(TVideoWindow::ClassId()));
  EXPECT_STREQ(made->GetClassName(), "TVideoWindow");
  delete made;

  // The style: "moviename" opens, "size" = kMax fills, no name plays nothing.
  for (int size : {TWindow::kCenter, TWindow::kMax, -1}) {
    TStyle style(size == -1 ? str() : str(name.c_str()), size);
    TCountingVideo* styled = Video(100, 60);
    styled->Init(style);
    if (size == -1) {
      EXPECT_EQ(styled->GetFrameTexture(), nullptr);
      EXPECT_FALSE(styled->OnAnimate());
    } else {
      EXPECT_PRED2(SameRect, styled->GetPictureRect(), size == TWindow::kMax ? TRect(0, 0, 100, 60) : TRect(34, 14, 66, 46));
    }
  }
}

// Before it has decoded a frame the decoder has no picture to give: nothing is converted (its
// planes would be read from nowhere); once a frame is decoded, its picture is.
TEST_F(MovieTest, NoPictureBeforeTheFirstDecodedFrame) {
  const std::string clip = Clip("first.ogv", QuadrantSpec(3));
  TTheoraDecoder decoder;
  ASSERT_GT(decoder.Open(clip.c_str()), 0.0f);
  const theora_info& info = decoder.GetInfo();
  const uint32_t untouched = 0x12345678u;
  std::vector<uint32_t> pixels(size_t(info.frame_width) * info.frame_height, untouched);
  decoder.ConvertPicture(pixels.data(), int32_t(info.frame_width));
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), untouched), std::ptrdiff_t(pixels.size()));
  for (int i = 0; i < 3; ++i) {
    const yuv_buffer* picture = decoder.NextFrame();
    if (!picture || picture->y_stride == 0) break;
  }
  decoder.ConvertPicture(pixels.data(), int32_t(info.frame_width));
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), untouched), 0);
  decoder.Close();
}

TEST_F(MovieTest, BadFilesLeaveTheWindowEmpty) {
  const std::string good = Clip("good.ogv", QuadrantSpec(30), [](int frame, theoraclip::Planes& p) {
    // Changing noise, so that the picture data outweighs the headers.
    unsigned seed = static_cast<unsigned>(frame) * 2654435761u;
    for (auto& v : p.y) v = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 24);
  });
  const std::string path = good.substr(2);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto write = [&](const char* name, const std::string& data) {
    std::ofstream(folder + "/" + name, std::ios::binary) << data;
    return "::" + folder + "/" + name;
  };
  // The identification header naming a coded frame of 65535 x 65535 blocks around the small
  // picture (the page's checksum made again, so that only the size is wrong).
  std::string huge = bytes;
  const size_t id = huge.find("\x80theora");
  ASSERT_NE(id, std::string::npos);
  for (size_t i = id + 10; i < id + 14; ++i) huge[i] = '\xff';
  const size_t page = huge.rfind("OggS", id);
  ASSERT_NE(page, std::string::npos);
  const size_t segments = static_cast<unsigned char>(huge[page + 26]);
  size_t body = 0;
  for (size_t i = 0; i < segments; ++i) body += static_cast<unsigned char>(huge[page + 27 + i]);
  for (size_t i = 22; i < 26; ++i) huge[page + i] = 0;
  uint32_t crc = 0;
  for (size_t i = page; i < page + 27 + segments + body; ++i) {
    crc ^= uint32_t(static_cast<unsigned char>(huge[i])) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
  }
  for (size_t i = 0; i < 4; ++i) huge[page + 22 + i] = static_cast<char>((crc >> (8 * i)) & 0xFF);
  // Each says why in the log.
  const struct {
    std::string name;
    std::string logged;
  } cases[] = {
      {"::" + folder + "/missing.ogv", "missing.ogv cannot be opened"},
      {write("noise.ogv", std::string(5000, '\x5a')), "noise.ogv holds no Theora video (damaged, or not a movie)"},
      {write("headers.ogv", bytes.substr(0, 60)), "headers.ogv holds no Theora video"},  // ends inside the first page
      {write("empty.ogv", std::string()), "the movie ::" + folder + "/empty.ogv is empty"},
      {write("huge.ogv", huge), "unusable picture size or frame rate"},
  };
  for (const auto& c : cases) {
    const size_t before = ReadLog().size();
    TCountingVideo* video = Video(64, 64);
    video->Open(c.name.c_str(), false);
    EXPECT_EQ(video->GetFrameTexture(), nullptr) << c.name;
    EXPECT_FALSE(video->OnAnimate()) << c.name;
    EXPECT_EQ(video->ends, 0) << c.name;
    EXPECT_NE(ReadLog().substr(before).find(c.logged), std::string::npos) << c.name << "\n" << ReadLog().substr(before);
  }

  // Cut inside the picture data: whatever decodes is shown, then the end comes once.
  const std::string cut = write("cut.ogv", bytes.substr(0, bytes.size() * 2 / 3));
  TCountingVideo* video = Video(64, 64);
  video->Open(cut.c_str(), false);
  ASSERT_NE(video->GetFrameTexture(), nullptr);
  int ticks = 0;
  while (video->OnAnimate() && ticks < 100) ++ticks;
  EXPECT_GT(ticks, 2);
  EXPECT_LT(ticks, 30);
  EXPECT_EQ(video->ends, 1);
}

// The demo movie of the test fixtures plays from start to end: 15 frames per second, 160x120 shown.
TEST_F(MovieTest, DemoMoviePlays) {
  const std::string name = std::string("::") + KS_FIXTURES_DIR + "/demo/assets/movies/demo.ogv";
  TCountingVideo* video = Video(640, 480);
  video->Open(name.c_str(), false);
  ASSERT_NE(video->GetFrameTexture(), nullptr);
  EXPECT_EQ(video->GetFrameTexture()->GetWidth(), 160u);
  EXPECT_EQ(video->GetFrameTexture()->GetHeight(), 120u);
  EXPECT_EQ(video->GetWindowAnim()->GetInterval(), 66);
  int ticks = 0;
  while (video->OnAnimate() && ticks < 1000) ++ticks;
  EXPECT_GE(ticks, 30);
  EXPECT_LT(ticks, 1000);
  EXPECT_EQ(video->ends, 1);
}
