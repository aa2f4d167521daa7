// The clock and button entities: the clock's fan of triangles for fractions of a turn (its end
// point on the box's edge, clamped fractions, a rebuild only when the position or the fraction
// changes) and a quarter pie drawn on the offscreen device; buttons built by the layout builder
// from state images named after their base, hovered, pressed and left, and animated buttons
// loading frames from their state folders.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/game_frame_time.h"
#include "base/game_sound.h"
#include "base/path_helper.h"
#include "core/asset/assetmanager.h"
#include "core/render/effect2d.h"
#include "core/render/renderer.h"
#include "core/script/script.h"
#include "core/sound/sounddatasource.h"
#include "core/sound/soundmanager.h"
#include "entities/button.h"
#include "entities/ent_clock.h"
#include "entities/ent_handler.h"
#include "entities/layout.h"
#include "entities/mouse_state.h"
#include "host/dsound/mixer.h"
#include "support/renderer_fixture.h"
#include "support/sound_fixture.h"

namespace rtest {
namespace {

constexpr float kPi = 3.14159265358979f;

// Whether the pixel's colour is rgb within 3 per channel (colours pass through floats).
bool near_rgb(uint32_t pixel, uint32_t rgb) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int a = int((pixel >> shift) & 0xFF), b = int((rgb >> shift) & 0xFF);
    if (a - b > 3 || b - a > 3) return false;
  }
  return true;
}

// The end point of the last sector in the unit square (before scaling), from a clock of box
// 2 x 2 printed at (0, 0).
void last_end(const ent_clock& c, float* x, float* y) {
  const QM50::TVertex& v = c.vertex(3 * (c.sectors() - 1) + 2);
  *x = v.position.x;
  *y = v.position.y;
}

TEST(EntClock, TheFanEndsOnTheBoxEdgeAtTheFractionsAngle) {
  const struct {
    float fraction;
    int sectors;
    float x, y;
  } cases[] = {
      {0.0f, 1, 0.0f, -1.0f},
      {0.125f, 2, 1.0f, -1.0f},
      {0.25f, 3, 1.0f, 0.0f},
      {0.3f, 3, 1.0f, std::tan(2 * kPi * 0.05f)},
      {0.5f, 5, 0.0f, 1.0f},
      {0.6f, 5, -std::tan(2 * kPi * 0.1f), 1.0f},
      {0.875f, 8, -1.0f, -1.0f},
      {1.0f, 8, 0.0f, -1.0f},
      // Outside 0 .. 1: clamped.
      {1.7f, 8, 0.0f, -1.0f},
      {-0.4f, 1, 0.0f, -1.0f},
      {std::nanf(""), 1, 0.0f, -1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fraction);
    ent_clock clock;
    clock.set_size(2, 2);
    clock.set_fraction(c.fraction);
    EXPECT_EQ(clock.sectors(), c.sectors);
    EXPECT_EQ(clock.vertex_array().GetCount(), 3 * c.sectors);
    EXPECT_GE(clock.fraction(), 0.0f);
    EXPECT_LE(clock.fraction(), 1.0f);
    float x = 0, y = 0;
    last_end(clock, &x, &y);
    EXPECT_NEAR(x, c.x, 1e-4);
    EXPECT_NEAR(y, c.y, 1e-4);
    // Every sector turns about the centre.
    for (int s = 0; s < clock.sectors(); ++s) {
      EXPECT_EQ(clock.vertex(3 * s + 1).position.x, 0.0f);
      EXPECT_EQ(clock.vertex(3 * s + 1).position.y, 0.0f);
    }
  }
}

class ClockDrawn : public DeviceTest {};

TEST_F(ClockDrawn, AQuarterFillsTheUpperRightOfItsBoxAndRebuildsOnlyWhenMoved) {
  ent_clock clock;
  clock.set_size(40, 40);
  clock.set_color(0xFF8000);
  clock.set_fraction(0.25f);
  const int after_set = clock.rebuilds();
  const auto draw = [&](const char* png) {
    Begin(0xFF000000u);
    EXPECT_TRUE(r->Begin2d());
    r->GetDefault2dEffect()->SetTexture({});
    clock.print_at(48, 32);
    clock.print_at(48, 32);
    r->End2d();
    r->EndDraw(1);
    return ReadOpaque(kWidth, kHeight, png);
  };
  const auto pixels = draw("clock-quarter.png");
  EXPECT_EQ(clock.rebuilds(), after_set + 1) << "printing twice at one point builds once";
  EXPECT_TRUE(near_rgb(At(pixels, 58, 22), 0xFF8000u)) << "upper right";
  EXPECT_EQ(At(pixels, 38, 22) & 0xFFFFFFu, 0u) << "upper left";
  EXPECT_EQ(At(pixels, 58, 42) & 0xFFFFFFu, 0u) << "lower right";
  clock.set_fraction(0.75f);
  const auto three = draw("clock-three-quarters.png");
  EXPECT_TRUE(near_rgb(At(three, 38, 42), 0xFF8000u)) << "lower left";
  EXPECT_EQ(At(three, 38, 22) & 0xFFFFFFu, 0u) << "upper left";
}

class ButtonEntity : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    get_path_helper() = path_helper();
    get_path_helper().init();
    mDir = std::string(KS_TEST_BINARY_DIR) + "/testhome/button-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(mDir);
    const struct {
      const char* name;
      uint32_t colour;
    } images[] = {{"ok_normal.png", 0xFFFF0000u}, {"ok_hi.png", 0xFF00FF00u}, {"ok_press.png", 0xFF0000FFu}};
    for (const auto& i : images) ASSERT_TRUE(SavePng(mDir + "/" + i.name, std::vector<uint32_t>(40 * 20, i.colour), 40, 20));
    std::filesystem::create_directories(mDir + "/go_hi");
    std::filesystem::create_directories(mDir + "/go_normal");
    // Frames are numbered from 0000.
    for (int f = 0; f < 3; ++f) {
      char name[32];
      std::snprintf(name, sizeof name, "/go_hi/%04d.png", f);
      ASSERT_TRUE(SavePng(mDir + name, std::vector<uint32_t>(8 * 8, 0xFFFFFFFFu), 8, 8));
    }
    ASSERT_TRUE(SavePng(mDir + "/go_normal/0000.png", std::vector<uint32_t>(30 * 10, 0xFFFFFFFFu), 30, 10));
  }
  std::string mDir;
};

struct clicks : ent_2d_generic_on_click {
  void on_click(float, float) override { ++count; }
  int count = 0;
};

TEST_F(ButtonEntity, TheLayoutBuildsAButtonThatHoversPressesAndReturns) {
  const std::string file = mDir + "/panel.lua";
  std::ofstream(file) << "layout = { { kind = 'button', name = 'ok', x_rational = 48, y_rational = 32, clickable = true, gfx_base = '::"
                      << mDir << "/ok', ext_base = 'png' },\n { kind = 'clock', name = 'timer', dx = 40, dy = 40 } }\n";
  QM50::TScript script;
  layout l;
  ASSERT_TRUE(l.load(("::" + file).c_str(), &script));
  auto* ok = dynamic_cast<button*>(l.find("ok"));
  ASSERT_NE(ok, nullptr);
  ASSERT_NE(dynamic_cast<ent_clock*>(l.find("timer")), nullptr) << "the layout kind \"clock\"";
  // Three state images found, the fourth slot empty; the size is the normal image's.
  EXPECT_NE(ok->images().get_frame(button::kNormal), nullptr);
  EXPECT_NE(ok->images().get_frame(button::kHover), nullptr);
  EXPECT_NE(ok->images().get_frame(button::kPressed), nullptr);
  EXPECT_EQ(ok->images().get_frame(button::kPressedNormal), nullptr);
  int32_t w = 0, h = 0;
  ok->get_size(&w, &h);
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 20);
  EXPECT_EQ(ok->shown_slot(), button::kNormal);
  clicks cb;
  ok->set_on_click(&cb);

  // Hovered for many frames: the hover image, its sound once.
  for (int i = 0; i < 5; ++i) ok->on_hover();
  EXPECT_EQ(ok->shown_slot(), button::kHover);
  EXPECT_EQ(ok->hover_plays(), 1);
  ok->click(0, 0);
  EXPECT_EQ(ok->shown_slot(), button::kPressed);
  EXPECT_EQ(ok->press_plays(), 1);
  EXPECT_EQ(cb.count, 1);
  ok->on_hover();  // still hovered: the pressed image stays
  EXPECT_EQ(ok->shown_slot(), button::kPressed);
  Begin(0xFF000000u);
  EXPECT_TRUE(r->Begin2d());
  ok->print();
  r->End2d();
  r->EndDraw(1);
  EXPECT_TRUE(near_rgb(At(ReadOpaque(kWidth, kHeight, "button-pressed.png"), 48, 32), 0x0000FFu));
  ok->on_hover_end();
  EXPECT_EQ(ok->shown_slot(), button::kNormal);
  ok->on_hover();
  EXPECT_EQ(ok->hover_plays(), 2) << "entering again plays again";
}

TEST_F(ButtonEntity, AnAnimatedButtonLoadsItsStateFolders) {
  button go;
  go.load_animated(("::" + mDir + "/go").c_str(), "png");
  auto* hover = dynamic_cast<ent_animation*>(go.images().get_frame(button::kHover));
  auto* normal = dynamic_cast<ent_animation*>(go.images().get_frame(button::kNormal));
  ASSERT_TRUE(hover && normal);
  EXPECT_EQ(hover->get_num_frames(), 3);
  EXPECT_EQ(normal->get_num_frames(), 1);
  int32_t w = 0, h = 0;
  go.get_size(&w, &h);
  EXPECT_EQ(w, 30);
  EXPECT_EQ(h, 10);
  // Hovered and drawn long past its three frames: the hover animation plays once and rests on
  // its last frame.
  go.on_hover();
  set_game_frame_time(0.05f);
  Begin(0xFF000000u);
  EXPECT_TRUE(r->Begin2d());
  for (int i = 0; i < 12; ++i) go.print();
  r->End2d();
  r->EndDraw(1);
  set_game_frame_time(0.0f);
  EXPECT_EQ(go.shown_slot(), button::kHover);
  EXPECT_EQ(hover->get_current(), hover->get_frame(3));
  EXPECT_FALSE(hover->mAnimation.mPlaying);
}

// A button's hover and press sounds are game sounds: the file named and its numbered variants,
// and a name ending in " loop" loops.
TEST_F(ButtonEntity, HoverAndPressSoundsTakeTheirVariantsAndLoop) {
  host::SetSoundOutputMode(host::SoundOutputMode::Manual);
  QM50::TOggDataSourceBuilder::Register();
  const std::vector<uint8_t> tone = sound_fixture::EncodeOgg(1, 22050, 2205);
  for (const char* f : {"/tick.ogg", "/tick2.ogg", "/tick3.ogg", "/hum.ogg"})
    std::ofstream(mDir + f, std::ios::binary).write(reinterpret_cast<const char*>(tone.data()), std::streamsize(tone.size()));
  {
    QM50::TAssetManager assets;
    QM50::TSoundManager sounds;
    const std::string file = mDir + "/panel.lua";
    std::ofstream(file) << "layout = { { kind = 'button', name = 'ok', x = 10, y = 10, gfx_base = '::" << mDir
                        << "/ok', ext_base = 'png', hover_snd = '::" << mDir << "/hum.ogg loop', press_snd = '::" << mDir
                        << "/tick.ogg' } }\n";
    QM50::TScript script;
    layout l;
    ASSERT_TRUE(l.load(("::" + file).c_str(), &script));
    auto* ok = dynamic_cast<button*>(l.find("ok"));
    ASSERT_NE(ok, nullptr);
    ASSERT_NE(ok->hover_sound(), nullptr);
    ASSERT_NE(ok->press_sound(), nullptr);
    EXPECT_EQ(ok->press_sound()->variant_count(), 3u) << "tick.ogg, tick2.ogg and tick3.ogg";
    EXPECT_FALSE(ok->press_sound()->is_loop());
    EXPECT_EQ(ok->hover_sound()->variant_count(), 1u);
    EXPECT_TRUE(ok->hover_sound()->is_loop()) << "the \" loop\" suffix";
    ok->on_hover();
    EXPECT_NE(ok->hover_sound()->instance(), nullptr);
    EXPECT_TRUE(ok->hover_sound()->is_playing()) << "a looping sound runs";
    ok->click(0, 0);
    EXPECT_NE(ok->press_sound()->instance(), nullptr);
    EXPECT_FALSE(ok->press_sound()->is_playing());
  }
  host::SetSoundOutputMode(host::SoundOutputMode::Device);
}

}  // namespace
}  // namespace rtest
