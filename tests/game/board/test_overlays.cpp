// The board's overlays: the darkener's fades, the loading bar's geometry and drawing, and the
// description box's display times, on the offscreen device.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "base/game_frame_time.h"
#include "base/game_script.h"
#include "base/path_helper.h"
#include "board/darkener.h"
#include "board/description_box.h"
#include "board/loader.h"
#include "core/script/script.h"
#include "entities/ent_handler.h"
#include "entities/ent_texture.h"
#include "support/renderer_fixture.h"

namespace rtest {
namespace {

// Checks the overlays at two levels: fades and bar geometry as plain numbers from tables, then
// real drawing by reading a pixel back from the offscreen device. The drawing tests share the
// Overlays fixture and follow one path: set the frame time, begin a frame, let the overlay update
// and draw, end the frame and read the pixel. The game script, frame time and path helper are
// global state, so the fixture or the test puts them back afterwards.
TEST(Darkener, FadesAsTheTableSays) {
  struct step {
    char op;  // 's' show, 'h' hide, 'a' advance
    // Seconds to advance for 'a'; 's' and 'h' use neither this nor drawn.
    float value;
    float drawn;  // expected after an advance
  };
  const struct {
    const char* what;
    bool animated;
    // With none set the darkener uses 0.9, so 0.25 s of a 0.5 s fade draws 0.45.
    float pending_alpha;  // < -10: none set
    float fade_time;
    std::vector<step> steps;
    bool active_after;
  } cases[] = {
      {"fade in over 0.5 s", true, -100, 0.5f, {{'s', 0, 0}, {'a', 0.25f, 0.45f}, {'a', 0.25f, 0.9f}, {'a', 1, 0.9f}}, true},
      {"alpha out of range becomes 0.9", false, 1.5f, 0.5f, {{'s', 0, 0}, {'a', 0.1f, 0.9f}}, true},
      {"alpha in range is taken", false, 1.0f, 0.5f, {{'s', 0, 0}, {'a', 0.1f, 1.0f}}, true},
      {"hide during a fade-in fades out from full alpha", true, -100, 0.5f,
       {{'s', 0, 0}, {'a', 0.1f, 0.18f}, {'h', 0, 0}, {'a', 0, 0.9f}, {'a', 0.25f, 0.45f}, {'a', 0.25f, 0}}, false},
      {"not animated: shown and hidden at once", false, -100, 0.5f,
       {{'s', 0, 0}, {'a', 0, 0.9f}, {'h', 0, 0}, {'a', 0, 0}}, false},
      {"fade time 0 ends the fade at once", true, -100, 0.0f, {{'s', 0, 0}, {'a', 0, 0.9f}}, true},
  };
  for (const auto& c : cases) {
    darkener d;
    d.set_animated(c.animated);
    if (c.pending_alpha > -10) d.set_alpha(c.pending_alpha);
    d.set_fade_time(c.fade_time);
    for (const step& s : c.steps) {
      if (s.op == 's') d.show(10, 20);
      if (s.op == 'h') d.hide();
      if (s.op == 'a') {
        // In the hide case 0.1 s of fade-in gives 0.9 x 0.1 / 0.5 = 0.18. After hide the next
        // advance(0) jumps to 0.9, and 0.25 s later half of that, 0.45, is left.
        EXPECT_NEAR(d.advance(s.value), s.drawn, 1e-5) << c.what;
      }
    }
    EXPECT_EQ(d.is_active(), c.active_after) << c.what;
    EXPECT_FALSE(d.is_fading()) << c.what;
  }
  darkener d;
  // A negative fade time is not kept; the value read back is 0.5 s.
  d.set_fade_time(-1);
  EXPECT_FLOAT_EQ(d.fade_time(), 0.5f);
}

// The full bar is 200 wide and centred at 512, so its left edge is 412 and the centre moves with
// the crop. For 0.333 the width is 66.6: the crop is cut to 66, but x keeps the fraction, 412 +
// 33.3 = 445.3. Fractions outside 0 to 1 are clamped, and NaN counts as 0.
TEST(LoadingBar, CropKeepsTheLeftEdgeAtTheHolders) {
  const struct {
    float fraction;
    int crop;
    float x;
  } cases[] = {
      {0.0f, 0, 412.0f}, {1.0f, 200, 512.0f}, {0.5f, 100, 462.0f}, {0.333f, 66, 445.3f}, {2.0f, 200, 512.0f},
      {-1.0f, 0, 412.0f}, {std::nanf(""), 0, 412.0f},
  };
  for (const auto& c : cases) {
    // Starts at a value no case expects, so a call that leaves the crop unwritten fails.
    int crop = -1;
    float x = 0;
    progress_bar::bar_geometry(200, c.fraction, &crop, &x);
    EXPECT_EQ(crop, c.crop) << c.fraction;
    EXPECT_NEAR(x, c.x, 0.01f) << c.fraction;
    if (crop > 0) {
      // The tolerance covers the cut fraction: for 0.333 the edge comes out as 445.3 - 33 = 412.3.
      EXPECT_NEAR(x - crop / 2.0f, 412.0f, 0.5f) << "left edge stays put";
    }
  }
}

// Gives each test a device and a fresh game script, through which a test can set the globals an
// overlay reads.
class Overlays : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    script = std::make_unique<QM50::TScript>();
    set_game_script(script.get());
  }
  void TearDown() override {
    set_game_script(nullptr);
    script.reset();
    // The frame time outlives the test, so it is set back to 0 for the next one.
    set_game_frame_time(0);
    DeviceTest::TearDown();
  }
  std::unique_ptr<QM50::TScript> script;
};

TEST_F(Overlays, DarkenerDrawsItsTextureWithTheFadedAlpha) {
  darkener d;
  auto image = std::make_unique<ent_texture>();
  image->set_texture(MakeTexture(96, 64, [](int, int) { return 0xFF000000u; }));
  d.add_texture(std::move(image));
  d.set_animated(true);
  d.set_alpha(1.0f);
  d.show(48, 32);
  // update_and_draw takes no time step, so the frame time must be set before it is called. The
  // pixel read is the point given to show.
  const auto frame = [&](float dt) {
    set_game_frame_time(dt);
    Begin(0xFFFFFFFFu);
    EXPECT_TRUE(r->Begin2d());
    d.update_and_draw(0, 0);
    r->End2d();
    r->EndDraw(1);
    return At(ReadBack(), 48, 32);
  };
  EXPECT_EQ(frame(0.0f), 0xFFFFFFFFu) << "the fade begins at alpha 0";
  const uint32_t half = frame(0.25f);
  // Half of the default 0.5 s fade puts black at alpha 0.5 over white, about 128 in each channel.
  EXPECT_NEAR(int(half & 0xFF), 128, 3) << std::hex << half;
  EXPECT_EQ(frame(0.25f), 0xFF000000u) << "fully dark";
  d.hide();
  frame(0.5f);
  EXPECT_FALSE(d.is_active());
  EXPECT_EQ(frame(0.1f), 0xFFFFFFFFu) << "nothing is drawn once hidden";
}

TEST_F(Overlays, DescriptionBoxStaysForItsLengthThenFades) {
  // The times and alphas come from these Lua globals, so they are set before the box is made.
  script->DoLuaString("desc_active_time = 0.1 desc_fade_time = 0.5 desc_first_fade_time = 0.2"
                      " desc_alpha = 1 desc_hide_alpha = 0.5 desc_text_size = 12");
  ent_handler handler;
  description_box box;
  box.init(48, 32, 80, 40, &handler);
  EXPECT_EQ(handler.layer_count(), 1);
  EXPECT_EQ(box.state(), description_box::kHidden);
  ASSERT_TRUE(r->BeginDraw());
  ASSERT_TRUE(r->Begin2d());
  box.set_text("0123456789");
  box.update(0.1f);
  EXPECT_EQ(box.state(), description_box::kShown);
  // The background starts at desc_alpha 1 and sinks to desc_hide_alpha 0.5 over 0.2 s; after 0.1 s
  // it is at 0.75.
  EXPECT_NEAR(box.background_alpha(), 0.75f, 1e-5) << "halfway through the first fade";
  box.update(0.85f);
  EXPECT_EQ(box.state(), description_box::kShown);
  EXPECT_NEAR(box.background_alpha(), 0.5f, 1e-5);
  box.update(0.1f);
  EXPECT_EQ(box.state(), description_box::kFadingOut) << "10 characters x 0.1 s";
  // The updates add up to 1.05 s against a display time of 1.0 s. The extra 0.05 s is not taken
  // from the fade, which starts with its full 0.5 s.
  EXPECT_FLOAT_EQ(box.time_left(), 0.5f);
  box.update(0.25f);
  EXPECT_FLOAT_EQ(box.text_alpha(), 1.0f);
  box.update(0.1f);
  // With 0.25 s left the text was still at full alpha; with 0.15 s left it is at half. The
  // background is then its resting 0.5 times that half, 0.25.
  EXPECT_FLOAT_EQ(box.text_alpha(), 0.5f);
  EXPECT_FLOAT_EQ(box.background_alpha(), 0.25f);
  // A new text while fading restarts the display; an empty one changes nothing.
  box.set_text("again");
  box.set_text("");
  box.update(0.0f);
  EXPECT_EQ(box.state(), description_box::kShown);
  EXPECT_FLOAT_EQ(box.background_alpha(), 1.0f);
  box.reset();
  EXPECT_EQ(box.state(), description_box::kHidden);
  box.update(1.0f);
  EXPECT_EQ(box.state(), description_box::kHidden);
  box.set_text("x");
  box.update(0.1f);
  // One character is shown for 0.1 s, which the update before used up, so these 0.5 s cover the
  // whole fade-out.
  box.update(0.5f);
  EXPECT_EQ(box.state(), description_box::kHidden) << "faded and reset";
  r->End2d();
  r->EndDraw(1);
}

// The darkener holds its pictures only while shown: none before the first show, let go once
// the fade-out ends, read again and drawn the same at the next show.
TEST_F(Overlays, TheDarkenersPicturesAreHeldOnlyWhileShown) {
  get_path_helper() = path_helper();
  // The darkener's pictures are found through the path helper, so the slot for the assets folder
  // must be set before load_textures.
  get_path_helper().set_slot(get_path_helper().add_slot(), QM50::str("::") + KS_ASSETS_DIR + "/");
  darkener d;
  d.load_textures();
  d.set_animated(true);
  d.set_fade_time(0.25f);
  ASSERT_NE(d.texture(1), nullptr);
  EXPECT_FALSE(d.holds_pictures());
  EXPECT_EQ(d.texture(1)->get_texture(), nullptr);
  // Drawn after the darkener in each frame, so that the veil is no longer the last texture drawn.
  // Otherwise the effect could still hold it when the test checks that it has expired.
  const std::shared_ptr<QM50::TTexture> other = MakeTexture(8, 8, [](int, int) { return 0xFFFFFFFFu; });
  const auto frame = [&](float dt) {
    set_game_frame_time(dt);
    Begin(0xFFFFFFFFu);
    EXPECT_TRUE(r->Begin2d());
    d.update_and_draw(0, 0);
    other->Draw(QM50::TDrawSpec(QM50::TVec2(900, 700), 1.0f, 1.0f, 0));  // the effect lets the veil go
    r->End2d();
    r->EndDraw(1);
    return At(ReadBack(), 48, 32);
  };
  // The second round shows that pictures once let go are read again by the next show.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    d.set_alpha(1.0f);
    d.show(512, 384);
    EXPECT_TRUE(d.holds_pictures());
    frame(0.0f);
    EXPECT_LT(frame(0.3f) & 0xFF, 0x60u) << "the plain veil darkens the screen";
    // A weak pointer watches the veil without keeping it alive; a shared one here would make the
    // expiry check below fail.
    const std::weak_ptr<QM50::TTexture> veil = d.texture(1)->get_texture();
    EXPECT_FALSE(veil.expired());
    d.hide();
    frame(0.3f);
    EXPECT_FALSE(d.is_active());
    EXPECT_EQ(frame(0.0f), 0xFFFFFFFFu);
    EXPECT_FALSE(d.holds_pictures());
    EXPECT_TRUE(veil.expired()) << "the picture is let go";
  }
  get_path_helper() = path_helper();
}

}  // namespace
}  // namespace rtest

namespace rtest {
namespace {

// The game's own overlay pictures load from its content: a missing one would end the program.
TEST_F(Overlays, TheGamesOverlayPicturesLoadAndTheBarFillsItsHolder) {
  get_path_helper() = path_helper();
  get_path_helper().set_slot(get_path_helper().add_slot(), QM50::str("::") + KS_ASSETS_DIR + "/");
  progress_bar bar;
  bar.create();
  EXPECT_EQ(bar.bar(), nullptr) << "the pictures are read when the bar is first drawn";
  Begin(0xFFFFFFFFu);
  // The bar is updated and drawn without Begin2d around it, unlike the darkener further down.
  bar.update(0.5f);
  r->EndDraw(1);
  EXPECT_LT(At(ReadBack(), 48, 32) & 0xFF, 0xFFu) << "the backdrop darkens the screen";
  ASSERT_NE(bar.bar(), nullptr);
  int32_t w = 0, h = 0;
  bar.bar()->get_size(&w, &h);
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 20);
  darkener d;
  d.load_textures();
  // Without a fade the first frame is already at full alpha, so one frame is enough and no frame
  // time is set.
  d.set_animated(false);
  d.show(48, 32);
  Begin(0xFFFFFFFFu);
  ASSERT_TRUE(r->Begin2d());
  d.update_and_draw(0, 0);
  r->End2d();
  r->EndDraw(1);
  // The plain veil darkens the screen.
  EXPECT_LT(At(ReadBack(), 48, 32) & 0xFF, 0x60u);
  // Puts back an empty helper so that later tests do not find files through this slot.
  get_path_helper() = path_helper();
}

}  // namespace
}  // namespace rtest
