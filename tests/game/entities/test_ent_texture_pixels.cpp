// Textured entities drawn on the offscreen device: crop, flips, scale, rotation, alpha and
// colour, checked by pixels; the image-name rules of texture_get. The last frame of each case
// is saved beside the build to look at.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/game_frame_time.h"
#include "base/path_helper.h"
#include "core/base/debuglog.h"
#include "effects/ent_texture_tirel.h"
#include "effects/fx_alpha.h"
#include "entities/texture_get.h"
#include "support/renderer_fixture.h"

namespace rtest {
namespace {

constexpr uint32_t kBackground = 0xFF404040u;
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;

// 16 x 16: red top-left, green top-right, blue bottom-left, white bottom-right.
uint32_t quadrants(int x, int y) {
  if (y < 8) return x < 8 ? kRed : kGreen;
  return x < 8 ? kBlue : kWhite;
}

class EntTexturePixels : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    get_path_helper() = path_helper();
    get_path_helper().init();
  }
  // Draws the entity through print in one frame and returns the pixels.
  std::vector<uint32_t> draw(ent_2d& e, const char* png = nullptr) {
    Begin(kBackground);
    EXPECT_TRUE(r->Begin2d());
    e.print();
    r->End2d();
    r->EndDraw(1);
    std::vector<uint32_t> px = ReadBack();
    if (png) SavePng(std::string(KS_TEST_BINARY_DIR) + "/" + png, px, kWidth, kHeight);
    return px;
  }
};

TEST_F(EntTexturePixels, CropFlipScaleRotationAlphaAndColour) {
  auto texture = MakeTexture(16, 16, quadrants);
  ASSERT_TRUE(texture);
  struct sample {
    int x, y;
    uint32_t want;
  };
  struct draw_case {
    const char* what;
    void (*setup)(ent_texture&);
    std::vector<sample> samples;
  } cases[] = {
      {"plain", [](ent_texture&) {},
       {{44, 28, kRed}, {52, 28, kGreen}, {44, 36, kBlue}, {52, 36, kWhite}, {58, 32, kBackground}, {39, 32, kBackground}}},
      {"horizontal flip", [](ent_texture& e) { e.set_flips(true, false); },
       {{44, 28, kGreen}, {52, 28, kRed}, {44, 36, kWhite}}},
      {"vertical flip", [](ent_texture& e) { e.set_flips(false, true); }, {{44, 28, kBlue}, {52, 36, kGreen}}},
      {"scale 2", [](ent_texture& e) { e.set_scale(2); },
       {{36, 20, kRed}, {60, 44, kWhite}, {34, 38, kBlue}, {62, 25, kGreen}, {66, 32, kBackground}}},
      {"scale 2 x, 1 y", [](ent_texture& e) { e.set_scale_xy(2, 1); },
       {{34, 28, kRed}, {62, 36, kWhite}, {48, 42, kBackground}}},
      {"quarter turn", [](ent_texture& e) { e.set_rotation(1.5707964f); },
       {{52, 28, kRed}, {52, 36, kGreen}, {44, 28, kBlue}, {44, 36, kWhite}}},
      {"half alpha", [](ent_texture& e) { e.set_alpha(0.5f); }, {{44, 28, 0xFFA02020u}, {52, 36, 0xFFA0A0A0u}}},
      {"green tint", [](ent_texture& e) { e.set_color(0x00FF00); }, {{52, 36, 0xFF00FE00u}, {44, 28, 0xFF000000u}}},
      {"crop of the top-left quarter", [](ent_texture& e) { e.set_crop(0, 0, 8, 8); },
       {{48, 32, kRed}, {45, 29, kRed}, {51, 35, kRed}, {54, 32, kBackground}, {48, 38, kBackground}}},
      {"crop re-centred", [](ent_texture& e) {
         e.set_crop(8, 8, 16, 16);
         e.crop_calib();  // moves by (+4, +4): the white quarter stays where it was
       },
       {{52, 36, kWhite}, {50, 34, kWhite}, {44, 28, kBackground}, {46, 36, kBackground}}},
      {"crop re-centred at scale 2", [](ent_texture& e) {
         e.set_scale(2);
         e.set_crop(8, 8, 16, 16);
         e.crop_calib();  // moves by the scaled (+8, +8): the white quarter spans (48, 32)-(64, 48)
       },
       {{50, 34, kWhite}, {62, 46, kWhite}, {46, 30, kBackground}, {66, 50, kBackground}}},
  };
  for (const draw_case& c : cases) {
    SCOPED_TRACE(c.what);
    ent_texture e;
    e.set_texture(texture);
    int32_t w = 0, h = 0;
    e.get_size(&w, &h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
    e.set_pos(48, 32);
    c.setup(e);
    const std::string png = std::string("ent-texture-") + std::to_string(&c - cases) + ".png";
    const auto px = draw(e, png.c_str());
    for (const sample& s : c.samples) {
      SCOPED_TRACE(std::to_string(s.x) + "," + std::to_string(s.y));
      EXPECT_TRUE(Near(At(px, s.x, s.y) & 0x00FFFFFFu, s.want & 0x00FFFFFFu, 3));
    }
  }
}

TEST_F(EntTexturePixels, SpriteEffectsAdvanceEveryPrint) {
  ent_sprite sprite;
  sprite.set_texture(MakeTexture(16, 16, [](int, int) { return kWhite; }));
  sprite.set_pos(48, 32);
  auto fade = std::make_unique<fx_alpha>();
  fade->set_duration(0.5f);
  fade->restart();
  sprite.add_effect(std::move(fade));
  set_game_frame_time(0.125f);
  // Each print advances the fade by a quarter: 0.25, 0.5, 0.75, 1.
  const uint8_t want[] = {0x70, 0xA0, 0xCF, 0xFF};
  for (uint8_t w : want) {
    const auto px = draw(sprite);
    EXPECT_TRUE(Near(At(px, 48, 32) & 0xFFu, w, 3)) << int(w);
  }
  set_game_frame_time(0.0f);
  EXPECT_TRUE(sprite.get_effects().front()->is_completed());
}

TEST_F(EntTexturePixels, MaskedSpriteIsHitInsideItsPolygon) {
  ent_masked_sprite e;
  e.set_pos(100, 100);
  e.set_size(100, 100);
  // Two vertices: the rectangle still decides.
  e.mPolygon = {{-50, -50}, {50, -50}};
  EXPECT_TRUE(e.hit_test(140, 140));
  // A triangle over the upper-left half.
  e.mPolygon = {{-50, -50}, {50, -50}, {-50, 50}};
  struct {
    float x, y;
    bool want;
  } cases[] = {{60, 60, true}, {130, 60, true}, {60, 130, true}, {140, 140, false}, {110, 110, false}, {95, 95, true}};
  for (const auto& c : cases) EXPECT_EQ(e.hit_test(c.x, c.y), c.want) << c.x << "," << c.y;
  e.set_drag_hidden(true);
  EXPECT_FALSE(e.hit_test(60, 60));
}

TEST_F(EntTexturePixels, TextureGetNamesAndFiles) {
  EXPECT_EQ(texture_request_name("a.png", 0), "a.png");
  EXPECT_EQ(texture_request_name("a.png", kTextureAlpha), "a.png?alpha");
  EXPECT_EQ(texture_request_name("a.png", kTextureMipmap), "a.png?mipmap");
  EXPECT_EQ(texture_request_name("a.png", kTextureAlpha | kTextureMipmap), "a.png?alpha,mipmap");

  const std::string dir = std::string(KS_TEST_BINARY_DIR) + "/testhome/ent-texture-files";
  std::filesystem::create_directories(dir);
  std::vector<uint32_t> pixels(8 * 4, kGreen);
  ASSERT_TRUE(SavePng(dir + "/bar.png", pixels, 8, 4));
  ASSERT_TRUE(SavePng(dir + "/plain", pixels, 8, 4));

  // Loaded through init from the bound file name; the size follows the image.
  ent_texture e;
  e.set_file_name(("::" + dir + "/bar.png").c_str());
  e.init();
  ASSERT_TRUE(e.get_texture());
  int32_t w = 0, h = 0;
  e.get_size(&w, &h);
  EXPECT_EQ(w, 8);
  EXPECT_EQ(h, 4);
  e.set_pos(10, 10);
  EXPECT_TRUE(Near(At(draw(e), 10, 10), kGreen));

  // A name without an extension is not fatal (the texture system decides what it loads).
  texture_get(("::" + dir + "/plain").c_str(), 0);

  // A picture that is not a readable file of the content (missing, a folder, a path outside
  // the content) gives no texture and one log line naming the scene; the program goes on, and an
  // entity with that file shows nothing.
  const std::string log_dir = dir + "/log";
  OpenLog(log_dir.c_str());
  set_texture_scene_name("airship1");
  for (const std::string& name : {std::string("::/nowhere/missing.png"), "::" + dir, std::string("/etc/hostname.png")})
    EXPECT_EQ(texture_get(name.c_str(), 0), nullptr) << name;
  ent_texture missing;
  missing.set_file_name("::/nowhere/missing.png");
  missing.init();
  EXPECT_FALSE(missing.get_texture());
  set_texture_scene_name(str());
  OpenLog(nullptr);
  std::ifstream in(log_dir + "/logfile.txt");
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(log.find("texture_get: scene airship1: the picture \"::/nowhere/missing.png\" is no file of the content; "
                     "nothing is shown for it"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("the picture \"/etc/hostname.png\" is no file of the content"), std::string::npos) << log;
  // The folder's name is shortened for the log when the build folder's path is long.
  EXPECT_NE(log.find(std::string("the picture \"") + shortened_for_log(("::" + dir).c_str()).c_str()), std::string::npos)
      << log;

  // An empty file name loads nothing.
  ent_texture empty;
  empty.init();
  EXPECT_FALSE(empty.get_texture());
}

}  // namespace
}  // namespace rtest
