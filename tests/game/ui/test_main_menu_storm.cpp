// The main menu's storm: cloud layers built from style tables, wrapping clouds, strikes outside
// the excluded band, the pause and strike phases, a kept bolt shape, missing layers, the thunder of
// each strike over the storm loop; the layers drawn in order, the water's loop and the rain and
// splashes on the offscreen device.

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/game_globals.h"
#include "base/game_frame_time.h"
#include "base/game_utils.h"
#include "base/path_helper.h"
#include "core/script/luatable.h"
#include "core/sound/sounddatasource.h"
#include "core/sound/soundmanager.h"
#include "core/script/script.h"
#include "core/window/windowstyle.h"
#include "host/dsound/mixer.h"
#include "support/renderer_fixture.h"
#include "support/rising_particles.h"
#include "support/sound_fixture.h"
#include "ui/main_menu_storm.h"

namespace rtest {
namespace {

class MainMenuStorm : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    get_path_helper() = path_helper();
    get_path_helper().init();
    seed_game_random_fixed(17);
    // A folder per test: the tests of this fixture run at the same time as separate processes.
    dir = std::string(KS_TEST_BINARY_DIR) + "/testhome/main-menu-storm-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::create_directories(dir);
    image("sky", 96, 64, 0xFF203060u);
    image("cloud", 16, 8, 0xFFE0E0E0u);
    image("cloud_lit", 16, 8, 0xFFFFF080u);
    image("cloud2", 16, 8, 0xFF808080u);
    image("cloud2_lit", 16, 8, 0xFFFFFFFFu);
    image("logo", 8, 8, 0xFFFF0000u);
    image("glow", 8, 8, 0xFF00FF00u);
    image("step", 8, 4, 0xFFFFFFFFu);
    script = std::make_unique<QM50::TScript>();
    set_screen_size(96, 64);
    set_game_frame_time(0.0f);
  }
  void TearDown() override {
    set_game_frame_time(0.0f);
    set_screen_size(0, 0);
    table.reset();
    script.reset();
    DeviceTest::TearDown();
  }
  void image(const char* name, int w, int h, uint32_t argb) {
    std::vector<uint32_t> px(size_t(w * h), argb);
    ASSERT_TRUE(SavePng(dir + "/" + name + ".png", px, w, h));
  }
  std::string file(const char* name) const { return "'::" + dir + "/" + name + ".png'"; }
  // A storm from the Lua text of a style table (the global "style").
  std::unique_ptr<main_menu_storm> storm(const std::string& style_text) {
    script->DoLuaString(("style = " + style_text).c_str());
    table.reset(script->GetGlobalTable("style"));
    auto s = std::make_unique<main_menu_storm>();
    QM50::TWindowStyle style(table.get());
    s->load_background(style);
    return s;
  }
  std::string clouds(const std::string& layers) const { return "clouds = {" + layers + "}, cloud_y_var = 4"; }

  std::string dir;
  std::unique_ptr<QM50::TScript> script;
  std::unique_ptr<QM50::TLuaTable> table;
};

TEST_F(MainMenuStorm, CloudLayersShareTheirImagePairsInTurn) {
  const std::string pair1 = file("cloud") + ", " + file("cloud_lit");
  const std::string pair2 = file("cloud2") + ", " + file("cloud2_lit");
  auto s = storm("{" + clouds("{y = 10, alpha = 0.5, travel = 60, speed = 5, scale = 1, num_clouds = 3, graphics = {" + pair1 +
                              "}}, {y = 30, alpha = 1, travel = 40, speed = 2, scale = 2, num_clouds = 4, graphics = {" + pair1 +
                              ", " + pair2 + "}}, {y = 50, num_clouds = 1, travel = 80, graphics = {" + pair2 +
                              "}}, {y = 60, num_clouds = 3, travel = 10}") +
                 "}");
  EXPECT_EQ(s->cloud_image_count(), 8u);
  const auto& c = s->clouds();
  ASSERT_EQ(c.size(), 3u + 4u + 1u);  // the layer without graphics has no clouds
  const struct {
    int graphic;
    float x, y;
  } want[] = {{0, 18, 10}, {0, 48, 10}, {0, 78, 10},                 // even over 60 centred on 48
              {1, 28, 30}, {2, 28 + 40.f / 3, 30}, {1, 28 + 80.f / 3, 30}, {2, 68, 30},  // its own two pairs
              {3, 48, 50}};                                            // one cloud: the middle
  for (size_t i = 0; i < c.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(c[i].graphic, want[i].graphic);
    EXPECT_NEAR(c[i].x, want[i].x, 1e-3f);
    EXPECT_GE(c[i].y, want[i].y - 4);
    EXPECT_LE(c[i].y, want[i].y + 4);
  }
  EXPECT_FLOAT_EQ(c[3].scale, 2.0f);
  EXPECT_FLOAT_EQ(c[0].alpha, 0.5f);

  // A cloud passing the right end of its travel reappears at the left end in the same frame.
  s->clouds()[2].x = 77.9f;
  set_game_frame_time(0.1f);
  s->move_clouds();
  EXPECT_FLOAT_EQ(s->clouds()[2].x, 18.0f);
  EXPECT_NEAR(s->clouds()[0].x, 18.5f, 1e-4f);
}

TEST_F(MainMenuStorm, StrikesStartOutsideTheBandAndKeepTheirShape) {
  set_screen_size(1024, 768);
  auto s = storm("{lightning_conf = {start_y = 100, start_y_var = 10, end_y = 500, end_y_var = 20, exclude_start_x = 300, "
                 "exclude_end_x = 700, jag = 0.5, min_step_length = 10, max_step_length = 20, max_scale = 1, "
                 "num_branches = 2, min_r = 10, max_r = 30, branch_angle = 1, image_file = " + file("step") +
                 ", time_to_live = 0.5, recalculate = false, variations = 1}}");
  std::vector<lightning_segment> first;
  bool left = false, right = false;
  for (int i = 0; i < 300; ++i) {
    s->strike();
    const lightning_segment& head = s->bolt().segments().front();
    if (i == 0) first = s->bolt().segments();
    // With recalculate off the first strike's shape shows every time.
    ASSERT_EQ(s->bolt().segments().size(), first.size());
    EXPECT_EQ(head.x, first.front().x);
    EXPECT_EQ(head.dy, first.front().dy);
  }
  // The columns themselves, from the owner's side of the bolt.
  for (int i = 0; i < 300; ++i) {
    s->strike();
    const float x = s->bolt().mStartX, y = s->bolt().mStartY, ey = s->bolt().mEndY;
    EXPECT_TRUE((x >= 0 && x <= 300) || (x >= 701 && x <= 1024)) << x;
    left |= x <= 300;
    right |= x >= 701;
    EXPECT_GE(y, 95);
    EXPECT_LE(y, 110);
    EXPECT_GE(ey, 490);
    EXPECT_LE(ey, 520);
  }
  EXPECT_TRUE(left && right);
}

TEST_F(MainMenuStorm, PausesAndStrikesTakeTurns) {
  auto s = storm("{wait_lightning_time = 1, on_lightning_time = 0.5, lightning = {{" + file("glow") + ", 10, 10}}}");
  EXPECT_EQ(s->glow_count(), 1u);
  set_game_frame_time(0.1f);
  int frame = 0, strikeStart = -1, strikeEnd = -1;
  for (; frame < 40 && strikeEnd < 0; ++frame) {
    s->draw(nullptr);
    if (strikeStart < 0 && s->is_striking()) strikeStart = frame;
    if (strikeStart >= 0 && strikeEnd < 0 && !s->is_striking()) strikeEnd = frame;
  }
  // The pause fires on the 10th step (frame 9); the strike starts on the next frame and runs
  // for 0.5 s; the next pause then starts.
  EXPECT_EQ(strikeStart, 10);
  EXPECT_EQ(strikeEnd, 15);
  s->draw(nullptr);
  EXPECT_TRUE(s->pause_timer().is_running());
  // Inactive (frame time 0): nothing moves.
  set_game_frame_time(0.0f);
  const float left = s->pause_timer().remaining();
  for (int i = 0; i < 50; ++i) s->draw(nullptr);
  EXPECT_FLOAT_EQ(s->pause_timer().remaining(), left);
}

TEST_F(MainMenuStorm, EachStrikePlaysTheThunderOverTheStormLoop) {
  host::SetSoundOutputMode(host::SoundOutputMode::Manual);
  QM50::TOggDataSourceBuilder::Register();
  auto sounds = std::make_unique<QM50::TSoundManager>();
  const std::vector<uint8_t> ogg = sound_fixture::EncodeOgg(1, 22050, 2205);
  for (const char* name : {"/storm.ogg", "/thunder.ogg"}) {
    std::ofstream out(dir + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(ogg.data()), std::streamsize(ogg.size()));
  }
  get_path_helper().set_slot(get_path_helper().add_slot(), QM50::str(("::" + dir + "/").c_str()));
  {
    auto s = storm("{wait_lightning_time = 1, on_lightning_time = 0.5, snd_storm = 'storm.ogg',"
                   " snd_thunder = 'thunder.ogg'}");
    EXPECT_TRUE(s->storm_sound().is_playing());
    ASSERT_EQ(sounds->GetInstances(0).size(), 1u) << "the storm loop";
    set_game_frame_time(0.1f);
    int strikes = 0;
    for (int frame = 0; frame < 60; ++frame) {
      const bool before = s->is_striking();
      s->draw(nullptr);
      if (!before && s->is_striking()) ++strikes;
    }
    ASSERT_GE(strikes, 2);
    EXPECT_EQ(sounds->GetInstances(0).size(), size_t(1 + strikes)) << "one thunder a strike over the loop";
  }
  sounds.reset();
  host::SetSoundOutputMode(host::SoundOutputMode::Device);
}

// The first frame is drawn without the pictures only a strike shows (the lightning picture's
// frames, the glows, the lit clouds): each later frame loads one, and a strike loads the rest.
TEST_F(MainMenuStorm, StrikePicturesFollowTheFirstFrame) {
  for (const char* name : {"lightning0000", "lightning0001"}) image(name, 8, 8, 0xFFFFFFFFu);
  const std::string style = "{lightning_anim = '::" + dir + "/lightning', lightning_anim_ext = 'png', " +
                            "lightning = {{" + file("glow") + ", 10, 10}}, " +
                            clouds("{y = 32, alpha = 1, travel = 40, speed = 0, scale = 1, num_clouds = 2, graphics = {" +
                                   file("cloud") + ", " + file("cloud_lit") + ", " + file("cloud2") + ", " +
                                   file("cloud2_lit") + "}}") +
                            "}";
  auto s = storm(style);
  EXPECT_EQ(s->cloud_image_count(), 4u);
  EXPECT_EQ(s->glow_count(), 1u);
  set_game_frame_time(0.1f);
  std::vector<size_t> left{s->strike_pictures_left()};
  for (int i = 0; i < 6; ++i) {
    s->draw(nullptr);
    left.push_back(s->strike_pictures_left());
  }
  EXPECT_EQ(left, (std::vector<size_t>{4, 4, 3, 2, 1, 0, 0}));

  auto early = storm(style);
  early->draw(nullptr);
  early->strike();
  EXPECT_EQ(early->strike_pictures_left(), 0u);
}

TEST_F(MainMenuStorm, AStyleWithoutLayersGivesNone) {
  auto s = storm("{}");
  EXPECT_TRUE(s->clouds().empty());
  EXPECT_EQ(s->glow_count(), 0u);
  EXPECT_EQ(s->storm_sound().variant_count(), 0u);
  EXPECT_FALSE(s->storm_sound().is_playing());
  set_game_frame_time(0.1f);
  for (int i = 0; i < 5; ++i) s->draw(nullptr);
}

TEST_F(MainMenuStorm, LayersAreDrawnInOrderAndLightUpDuringAStrike) {
  auto s = storm("{background = " + file("sky") + ", background_x = 48, background_y = 32, background_scale_x = 1, "
                 "background_scale_y = 1, logo = " + file("logo") + ", logo_x = 80, logo_y = 10, "
                 "wait_lightning_time = 100, on_lightning_time = 10, lightning = {{" + file("glow") + ", 10, 54}}, " +
                 clouds("{y = 32, alpha = 1, travel = 40, speed = 0, scale = 1, num_clouds = 2, graphics = {" +
                        file("cloud") + ", " + file("cloud_lit") + "}}") +
                 "}");
  auto frame = [&](const char* png) {
    Begin(0xFF000000u);
    s->draw(r);
    r->EndDraw(1);
    std::vector<uint32_t> px = ReadBack();
    SavePng(std::string(KS_TEST_BINARY_DIR) + "/" + png, px, kWidth, kHeight);
    return px;
  };
  set_game_frame_time(0.0f);
  // The clouds sit at 28 and 68, y 32 +- 4 (the spread); sample their middle rows.
  const int cy = int(s->clouds()[0].y);
  std::vector<uint32_t> calm = frame("main-menu-storm-calm.png");
  EXPECT_TRUE(Near(At(calm, 5, 5), 0xFF203060u));     // the sky
  EXPECT_TRUE(Near(At(calm, 28, cy), 0xFFE0E0E0u));   // a cloud over it
  EXPECT_TRUE(Near(At(calm, 80, 10), 0xFFFF0000u));   // the logo over everything
  EXPECT_TRUE(Near(At(calm, 10, 54), 0xFF203060u));   // no glow between strikes

  s->strike();
  s->pause_timer().reset();
  // Start the strike phase as the frame after a fired pause does.
  s->pause_timer().set(0.01f, 0.0f);
  s->pause_timer().restart();
  set_game_frame_time(0.02f);
  s->draw(r);  // fires the pause
  set_game_frame_time(0.0f);
  ASSERT_FALSE(s->is_striking());
  std::vector<uint32_t> lit = frame("main-menu-storm-strike.png");
  ASSERT_TRUE(s->is_striking());
  // Lit clouds and the glow show, dimmed by the flicker (at least 0.3 of full).
  const uint32_t cloud = At(lit, 28, cy);
  EXPECT_GT((cloud >> 16) & 0xFF, (cloud & 0xFF)) << std::hex << cloud;  // the lit image is warmer
  const uint32_t glow = At(lit, 10, 54);
  EXPECT_GT((glow >> 8) & 0xFF, 0x60u) << std::hex << glow;
}

// The water's frames run round and round, and the rain and the splashes emit from the first
// frame, each from its own place.
TEST_F(MainMenuStorm, WaterLoopsAndRainAndSplashesEmitFromTheStart) {
  image("water0000", 16, 16, 0xFFFF0000u);
  image("water0001", 16, 16, 0xFF0000FFu);
  image("dot", 4, 4, 0xFFFFFFFFu);
  std::ofstream(dir + "/rising.lua") << kRisingParticles;
  const std::string rising = "'::" + dir + "/rising.lua'";
  // Pixels of the patch within tolerance of the colour.
  auto count_near = [](const std::vector<uint32_t>& px, int x0, int y0, int x1, int y1, uint32_t argb) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += Near(At(px, x, y), argb, 8) ? 1 : 0;
    return n;
  };
  auto s = storm("{water_anim = '::" + dir + "/water', water_anim_ext = 'png', water_anim_x = 48, water_anim_y = 16,"
                 " water_anim_scale = 1, rain_parts = " + rising + ", rain_parts_x = 12, rain_parts_y = 60,"
                 " splash_parts = " + rising + ", splash_parts_x = 84, splash_parts_y = 60,"
                 " wait_lightning_time = 100, on_lightning_time = 10}");
  // Half a water frame a draw (25 frames a second).
  set_game_frame_time(0.02f);
  std::string water;  // r, b or - for each frame drawn
  std::vector<uint32_t> px;
  for (int i = 0; i < 12; ++i) {
    Begin(0xFF000000u);
    s->draw(r);
    r->EndDraw(1);
    px = ReadBack();
    const int red = count_near(px, 42, 10, 54, 22, 0xFFFF0000u), blue = count_near(px, 42, 10, 54, 22, 0xFF0000FFu);
    water += red == 144 ? 'r' : blue == 144 ? 'b' : '-';
  }
  EXPECT_EQ(water.find('-'), std::string::npos) << water;
  EXPECT_NE(water.find("rb"), std::string::npos) << water;
  EXPECT_NE(water.find("br"), std::string::npos) << "the first frame comes back: " << water;
  SavePng(std::string(KS_TEST_BINARY_DIR) + "/main-menu-storm-rain.png", px, kWidth, kHeight);
  const uint32_t white = 0xFFFFFFFFu;
  EXPECT_GT(count_near(px, 4, 24, 20, 60, white), 20) << "rain rises above its emitter";
  EXPECT_GT(count_near(px, 76, 24, 92, 60, white), 20) << "splashes rise above theirs";
  EXPECT_EQ(count_near(px, 24, 24, 72, 60, white), 0) << "nothing between them";
}

}  // namespace
}  // namespace rtest
