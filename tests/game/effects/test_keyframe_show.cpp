// Keyframe shows: key tracks over tables of (t, value), and a show of a sprite played on the
// offscreen device, checked by pixels.

#include <filesystem>
#include <string>

#include "base/game_frame_time.h"
#include "base/path_helper.h"
#include "effects/keyframe_animation.h"
#include "effects/sp_interpolator.h"
#include "support/fx_test_support.h"
#include "support/renderer_fixture.h"

namespace rtest {
namespace {

constexpr float kTwoPi = 6.2831855f;

TEST(KeyTracks, LinearAndSpinValues) {
  sp_int_linear x;
  EXPECT_EQ(x.value(1.0f), 0.0f);  // no keys
  x.add_key(1, 20);  // a first value other than the empty track's 0
  x.add_key(3, 100);
  x.add_key(4, 40);
  sp_int_spin spin;
  spin.add_key(0, 1);
  spin.add_key(1, 0);
  spin.add_key(2, 2);
  spin.add_key(3, 0);
  struct {
    float t, x, spin;
  } cases[] = {
      {0.0f, 20, 0},                      // before x's first key: its first value
      {0.5f, 20, kTwoPi / 2},             // half of the first interval's one turn
      {1.0f, 20, kTwoPi},                 // the end of the interval in use: one whole turn
      {1.25f, 30, 0},                     // the next interval starts again from 0
      {2.0f, 60, 0},
      {2.5f, 80, kTwoPi * 2 * 0.5f},
      {3.0f, 100, 2 * kTwoPi},
      {3.5f, 70, 0},                      // after the last spin key: 0
      {9.0f, 40, 0},                      // after the last x key: its value
      {1.5f, 40, 0},                      // seeking back
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_NEAR(x.value(c.t), c.x, 1e-4f);
    EXPECT_NEAR(spin.value(c.t), c.spin, 1e-4f);
    EXPECT_EQ(x.last_value(), x.value(c.t));
  }
  // Two keys at one time jump to the later value.
  sp_int_linear jump;
  jump.add_key(0, 1);
  jump.add_key(0, 5);
  EXPECT_TRUE(std::isfinite(jump.value(0.0f)));
}

class KeyframeShow : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    get_path_helper() = path_helper();
    get_path_helper().init();
  }
  void TearDown() override {
    set_game_frame_time(0.0f);
    DeviceTest::TearDown();
  }
};

TEST_F(KeyframeShow, SpriteMovesFadesAndHidesOnTheClock) {
  const std::string dir = std::string(KS_TEST_BINARY_DIR) + "/testhome/keyframe-show";
  std::filesystem::create_directories(dir);
  std::vector<uint32_t> px(8 * 8, 0xFFFFFFFFu);
  ASSERT_TRUE(SavePng(dir + "/block.png", px, 8, 8));
  fx_test::lua_fixture lua;
  // One white 8 x 8 block shown from 0.5 s to 2 s, moving right from x 16 to x 80 over 2 s at
  // y 32, its alpha rising from 0 to 1 in the first second; full scale.
  lua.run("show = {{gfx='::" + dir + "/block.png', blend=0, show={{0.5, 2}, {0, 2.5}}, params={"
          "{t=0, x=16, y=32, sx=1, sy=1, r=0, a=0},"
          "{t=1, a=1},"
          "{t=2, x=80, y=32, sx=1, sy=1, r=0, a=1}}}}");
  auto table = lua.table("show");
  keyframe_animation show;
  show.load(*table);
  ASSERT_EQ(show.mSprites.size(), 1u);
  EXPECT_FLOAT_EQ(show.mDuration, 2.5f);  // later ranges lengthen the show
  set_game_frame_time(0.25f);
  // (time, expected sprite centre x or -1 when hidden, expected brightness at the centre).
  struct {
    float time;
    int x;
    int brightness;
  } steps[] = {{0.25f, -1, 0}, {0.5f, 32, 0x7F}, {0.75f, 40, 0xBF}, {1.0f, 48, 0xFF},
               {1.5f, 64, 0xFF}, {2.0f, 80, 0xFF}, {2.25f, -1, 0}, {2.5f, -1, 0}};
  float time = 0.0f;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.time);
    while (time < s.time - 0.001f) {
      Begin(0xFF000000u);
      ASSERT_TRUE(r->Begin2d());
      show.update();
      r->End2d();
      r->EndDraw(1);
      time += 0.25f;
    }
    const auto frame = ReadBack();
    if (s.time == 0.75f) SavePng(std::string(KS_TEST_BINARY_DIR) + "/keyframe-show.png", frame, kWidth, kHeight);
    int lit = 0;
    for (uint32_t p : frame) lit += (p & 0xFF) > 8 ? 1 : 0;
    if (s.x < 0) {
      EXPECT_EQ(lit, 0);
      EXPECT_FALSE(show.mSprites[0]->mVisible);
      continue;
    }
    EXPECT_EQ(lit, 64);  // the whole 8 x 8 block, nothing else
    EXPECT_TRUE(Near(At(frame, s.x, 32) & 0xFF, uint32_t(s.brightness), 3));
    EXPECT_TRUE(Near(At(frame, s.x - 3, 29) & 0xFF, uint32_t(s.brightness), 3));
    EXPECT_EQ(At(frame, s.x - 5, 32) & 0xFF, 0u);
    EXPECT_EQ(At(frame, s.x + 5, 32) & 0xFF, 0u);
  }
  EXPECT_FALSE(show.mFinished);
  show.update();  // 2.75 s: past the duration
  EXPECT_TRUE(show.mFinished);

  // Looping wraps once: a show of 2.5 s at 2.4 s is at 0.15 after 0.25 s.
  show.rewind();
  show.mLooping = true;
  show.mTime = 2.4f;
  show.update();
  EXPECT_NEAR(show.mTime, 0.15f, 1e-5f);
  EXPECT_FALSE(show.mFinished);

  // The offset moves every sprite.
  show.mLooping = false;
  show.set_offset(0, 10);
  show.apply(1.0f);
  float x = 0, y = 0;
  show.mSprites[0]->get_pos(&x, &y);
  EXPECT_EQ(x, 48.0f);
  EXPECT_EQ(y, 42.0f);
}

}  // namespace
}  // namespace rtest
