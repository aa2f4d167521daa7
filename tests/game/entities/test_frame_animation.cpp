// Frame collections and animations: the animation clock over tables of (time, frame), slot
// rules, frames loaded from numbered files "<base>%04i.<ext>" and an animation drawn frame by
// frame on the offscreen device.

#include <filesystem>
#include <string>
#include <vector>

#include "base/game_frame_time.h"
#include "base/path_helper.h"
#include "entities/ent_collection.h"
#include "entities/ent_texture.h"
#include "entities/generic_animation.h"
#include "support/renderer_fixture.h"

namespace rtest {
namespace {

// Checks frame playback from the bare clock up to drawn pixels. The clock cases feed a fixed frame
// time into generic_animation and compare the position after each update, so they need no device.
// The collection cases then cover slot selection and loading from numbered files. The last case
// joins both: each print of an ent_animation moves its clock and draws the matching file's colour.
// Frame time is global state, so it is set through a scope object that puts it back to zero.
struct frame_time_scope {
  explicit frame_time_scope(float dt) { set_game_frame_time(dt); }
  // Runs on early exit too: a failed ASSERT returns from the test body, and without this the next
  // test in the process would inherit the time step.
  ~frame_time_scope() { set_game_frame_time(0.0f); }
};

TEST(GenericAnimation, FramesOverTime) {
  // 10 frames at 25 per second, stepped by 0.0396 s (0.99 of a frame per step).
  struct anim_case {
    // Label for SCOPED_TRACE, so a failure names its row.
    const char* what;
    bool looping, backward, ping_pong, rewind_on_stop;
    // Because a step is 0.99 of a frame, forward positions run 0.99, 1.98 and so on to 9.9 at the
    // tenth step, which still shows frame 9. The end is crossed at the eleventh, 10.89: looping
    // gives 0.89, ping-pong folds back to 9.11, and rewind on stop returns to 0.
    std::vector<int> frames;  // the frame shown after each step
    bool playing_after, stopped_after;
  } cases[] = {
      {"forward once", false, false, false, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9}, false, true},
      {"forward looping", true, false, false, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}, true, false},
      {"backward once", false, true, false, false, {8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0}, false, true},
      {"backward looping", true, true, false, false, {8, 7, 6, 5, 4, 3, 2, 1, 0, 9, 8, 7}, true, false},
      {"ping-pong", true, false, true, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 8}, true, false},
      {"rewind on stop", false, false, false, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0}, false, true},
  };
  frame_time_scope dt(0.0396f);
  for (const anim_case& c : cases) {
    SCOPED_TRACE(c.what);
    generic_animation a;
    a.mFrameCount = 10;
    a.mLooping = c.looping;
    a.mBackward = c.backward;
    a.mPingPong = c.ping_pong;
    a.mRewindOnStop = c.rewind_on_stop;
    // Backward cases start on the last frame, so the first step gives 8.01 and shows frame 8. The
    // tenth step crosses zero to -0.9, which looping turns into 9.1.
    if (c.backward) a.mPosition = 9.0f;
    a.mBounceReversed = false;
    std::vector<int> got;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      a.update();
      // The small offset keeps a position that rounding left just under a whole number from being
      // truncated to the frame before.
      got.push_back(int(a.mPosition + 1e-4f));
    }
    EXPECT_EQ(got, c.frames);
    EXPECT_EQ(a.mPlaying, c.playing_after);
    EXPECT_EQ(a.mStopped, c.stopped_after);
  }
}

TEST(GenericAnimation, PositionRulesOfOneStep) {
  struct step_case {
    const char* what;
    float position, dt;
    bool looping, ping_pong, bounce;
    // At 25 frames per second 0.016 s is 0.4 of a frame. From 9.9 that reaches 10.3, which wraps
    // to 0.3 or reflects to 20 - 10.3 = 9.7. Going back from 0.2 reaches -0.2, reflected to 0.2. A
    // whole second is 25 frames, so two full loops drop out and 5 remains.
    float want;
    bool want_bounce;
  } cases[] = {
      {"loop wraps the surplus", 9.9f, 0.016f, true, false, false, 0.3f, false},
      {"one step over a whole loop", 0.0f, 1.0f, true, false, false, 5.0f, false},
      {"ping-pong turns back", 9.9f, 0.016f, true, true, false, 9.7f, true},
      {"ping-pong turns forward at 0", 0.2f, 0.016f, true, true, true, 0.2f, false},
  };
  for (const step_case& c : cases) {
    SCOPED_TRACE(c.what);
    frame_time_scope dt(c.dt);
    generic_animation a;
    a.mFrameCount = 10;
    a.mPosition = c.position;
    a.mLooping = c.looping;
    a.mPingPong = c.ping_pong;
    a.mBounceReversed = c.bounce;
    a.update();
    EXPECT_NEAR(a.mPosition, c.want, 1e-4f);
    EXPECT_EQ(a.mBounceReversed, c.want_bounce);
  }
  // Not playing, or no frames: nothing moves.
  frame_time_scope dt(0.5f);
  generic_animation idle;
  idle.mFrameCount = 0;
  idle.update();
  EXPECT_EQ(idle.mPosition, 0.0f);
  idle.mFrameCount = 10;
  idle.set_playing(false);
  idle.update();
  EXPECT_EQ(idle.mPosition, 0.0f);
  // Starting clears stopped; stopping with rewind on stop rewinds.
  idle.mStopped = true;
  idle.set_playing(true);
  EXPECT_FALSE(idle.mStopped);
  idle.mPosition = 4;
  idle.mRewindOnStop = true;
  // For a backward animation the rewind target is the last frame, 10 - 1 = 9, and the bounce
  // direction is set to reversed along with it.
  idle.mBackward = true;
  idle.set_playing(false);
  EXPECT_EQ(idle.mPosition, 9.0f);
  EXPECT_TRUE(idle.mStopped);
  EXPECT_TRUE(idle.mBounceReversed);
}

TEST(EntCollection, SlotsAndSelection) {
  ent_collection c;
  EXPECT_EQ(c.get_kind(), 3);
  auto* e = new ent_2d();
  e->set_size(7, 9);
  // Slots count from 1. Filling slot 4 of an empty collection grows it to four, with the slots
  // before it left null.
  c.set_frame_at(e, 4);
  EXPECT_EQ(c.get_num_frames(), 4);
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(c.get_frame(n), nullptr);
  EXPECT_EQ(c.get_frame(4), e);
  // The -1 values are sentinels: get_size must leave them alone while no frame is current.
  int32_t w = -1, h = -1;
  c.set_frame(2);  // an empty slot: nothing shown, size unchanged
  EXPECT_EQ(c.get_current(), nullptr);
  c.get_size(&w, &h);
  EXPECT_EQ(w, -1);
  // These are set while the empty slot 2 is selected, so there is no current frame to receive
  // them. Once slot 4 is chosen, the entity in it must carry them all.
  c.set_pos(30, 40);
  c.set_scale_xy(2, 3);
  c.set_alpha(0.5f);
  c.set_rotation(0.25f);
  c.set_color(0x102030);
  c.set_flips(true, false);
  c.set_frame(4);
  ASSERT_EQ(c.get_current(), e);
  c.get_size(&w, &h);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 9);
  float x = 0, y = 0, sx = 0, sy = 0;
  e->get_pos(&x, &y);
  e->get_scale(&sx, &sy);
  EXPECT_EQ(x, 30.0f);
  EXPECT_EQ(sy, 3.0f);
  EXPECT_EQ(e->get_alpha(), 0.5f);
  EXPECT_EQ(e->get_rotation(), 0.25f);
  EXPECT_EQ(e->get_packed_color(), 0x102030);
  EXPECT_TRUE(e->get_hflip());
  c.set_frame(9);  // beyond the count: none
  EXPECT_EQ(c.get_current(), nullptr);
  c.set_frame(0);
  EXPECT_EQ(c.get_current(), nullptr);
  c.clear_frames();
  EXPECT_EQ(c.get_num_frames(), 0);
}

class FrameFiles : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    get_path_helper() = path_helper();
    get_path_helper().init();
    // A folder per test: the tests of this fixture run at the same time as separate processes.
    mDir = std::string(KS_TEST_BINARY_DIR) + "/testhome/frame-files-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Files left by an earlier run could fill the gap at number 4 and change the count.
    std::filesystem::remove_all(mDir);
    std::filesystem::create_directories(mDir + "/spark");
    // Frames 0..3: red, green, blue, white, 6 x 4 (the first) and 8 x 8.
    const uint32_t colours[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    for (int i = 0; i < 4; ++i) {
      // The odd size of the first image lets a test tell whose size the collection reports.
      const int w = i == 0 ? 6 : 8, h = i == 0 ? 4 : 8;
      std::vector<uint32_t> px(size_t(w * h), colours[i]);
      char name[64];
      std::snprintf(name, sizeof(name), "/spark/fx%04i.png", i);
      ASSERT_TRUE(SavePng(mDir + name, px, w, h));
    }
    // Frame 5 exists, 4 does not: loading stops at 4.
    std::vector<uint32_t> px(64, 0xFF000000u);
    ASSERT_TRUE(SavePng(mDir + "/spark/fx0005.png", px, 8, 8));
  }
  std::string base() const { return "::" + mDir + "/spark/fx"; }
  std::string mDir;
};

TEST_F(FrameFiles, NumberedFilesLoadUntilTheFirstGap) {
  ent_collection c;
  c.set_file_base(base().c_str());
  c.set_file_ext("png");
  c.init();
  EXPECT_EQ(c.get_num_frames(), 4);
  // File numbers start at 0 and slots at 1, so slot 1 holds fx0000.png.
  auto* first = dynamic_cast<ent_texture*>(c.get_frame(1));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->get_file_name(), "");
  ASSERT_TRUE(first->get_texture());
  EXPECT_EQ(first->get_texture()->GetName(), (base() + "0000.png").c_str());
  // The collection takes the first frame's size.
  ent_2d& as2d = c;
  // Loading selects nothing; a frame becomes current only with set_frame, which is why the size is
  // read after it.
  EXPECT_EQ(static_cast<ent_collection&>(as2d).get_current(), nullptr);
  int32_t w = 0;
  c.set_frame(1);
  c.get_size(&w, nullptr);
  EXPECT_EQ(w, 6);

  // An empty base or extension loads nothing.
  ent_collection none;
  none.set_file_base(base().c_str());
  // Only the base is set here, so the extension is still empty.
  none.init();
  EXPECT_EQ(none.get_num_frames(), 0);
  EXPECT_EQ(none.load_frames(("::" + mDir + "/missing/fx").c_str(), "png"), 0);
}

TEST_F(FrameFiles, AnimationShowsTheFrameOfItsClock) {
  ent_animation a;
  EXPECT_EQ(a.get_kind(), 4);
  a.set_file_base(base().c_str());
  a.set_file_ext("png");
  a.init();
  ASSERT_EQ(a.mAnimation.mFrameCount, 4);
  a.set_pos(48, 32);
  a.mAnimation.mLooping = true;
  // Ten frames per second at 0.05 s a print is half a frame each. The clock moves before the
  // drawing: the first print shows position 0.5, red, and the second 1.0, already green. The
  // eighth reaches 4.0 and wraps to red.
  a.mAnimation.set_speed(10.0f);
  // (time of the frame, expected colour at the centre) at 0.05 s per print: half a frame each.
  const uint32_t red = 0xFFFF0000u, green = 0xFF00FF00u, blue = 0xFF0000FFu, white = 0xFFFFFFFFu;
  struct {
    float time;
    uint32_t want;
  } steps[] = {{0.05f, red}, {0.10f, green}, {0.15f, green}, {0.20f, blue}, {0.30f, white},
               {0.35f, white}, {0.40f, red}, {0.45f, red}, {0.50f, green}};
  frame_time_scope dt(0.05f);
  float time = 0.0f;
  for (const auto& s : steps) {
    std::vector<uint32_t> px;
    // Prints until the clock reaches the step's time; from 0.20 to 0.30 that takes two prints. The
    // 0.001 margin absorbs the rounding of the summed 0.05 s steps, which could otherwise cause
    // one print too many.
    while (time < s.time - 0.001f) {
      Begin(0xFF000000u);
      ASSERT_TRUE(r->Begin2d());
      a.print();
      r->End2d();
      r->EndDraw(1);
      time += 0.05f;
    }
    px = ReadBack();
    EXPECT_TRUE(Near(At(px, 48, 32), s.want)) << s.time;
  }
  SavePng(std::string(KS_TEST_BINARY_DIR) + "/frame-animation.png", ReadBack(), kWidth, kHeight);
}

}  // namespace
}  // namespace rtest
