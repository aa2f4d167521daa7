// The lightning object made by the real factory from a scene table: it strikes from its own
// position to its end point when activated, deactivates itself when the strike is over (at once
// when it starts active), restarts on a second activation, draws with its alpha, and has no side
// branches by default. A strike whose end is its start, and branches asked of a one-segment
// bolt, give a finite, drawable bolt.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/game_frame_time.h"
#include "base/game_script.h"
#include "base/game_utils.h"
#include "puzzles/obj_lightning.h"
#include "puzzles/puzzle_kinds.h"
#include "support/play_fixture.h"

using play_test::play_scene;

namespace {

class Lightning : public ::testing::Test {
 protected:
  void SetUp() override {
    set_game_script(&scene.script());
    scene.add_kinds(puzzle_kinds());
    seed_game_random_fixed(11);
    set_game_frame_time(0.1f);
  }
  void TearDown() override {
    set_game_frame_time(0.0f);
    set_game_script(nullptr);
  }
  obj_lightning* make(const std::string& props, const char* name = "bolt") {
    scene.load(std::string("level = { { kind = 'lightning', name = '") + name + "', " + props + " } }");
    return scene.get<obj_lightning>(name);
  }

  play_scene scene;
};

TEST_F(Lightning, AnActivationStrikesUntilTheTimeToLiveIsOver) {
  obj_lightning* l = make("x_rational = 100, y_rational = 50, end_point_x_rational = 100, end_point_y_rational = 400, "
                          "time_to_live_rational = 0.5");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->get_kind(), 10);
  EXPECT_FALSE(l->is_active());
  l->set_active(true);
  ASSERT_FALSE(l->bolt().segments().empty());
  EXPECT_FLOAT_EQ(l->bolt().segments().front().x, 100.0f) << "from the object's position";
  EXPECT_FLOAT_EQ(l->bolt().segments().front().y, 50.0f);
  const lightning_segment& last = l->bolt().segments().back();
  EXPECT_NEAR(last.x + last.dx, 100.0f, 1e-3f);
  EXPECT_NEAR(last.y + last.dy, 400.0f, 1e-3f);
  int frames = 0;
  for (; frames < 100 && l->is_active(); ++frames) l->update();
  EXPECT_FALSE(l->is_active());
  EXPECT_GE(frames, 4);
  EXPECT_LE(frames, 6) << "half a second of 0.1 s frames";
  // Twice in a row: the strike starts over.
  l->set_active(true);
  l->update();
  l->update();
  l->set_active(true);
  for (frames = 0; frames < 100 && l->is_active(); ++frames) l->update();
  EXPECT_GE(frames, 4) << "the second activation restarted the strike";
}

TEST_F(Lightning, ActiveAtTheStartItGoesOutAtTheFirstUpdate) {
  obj_lightning* l = make("active = true, end_point_x_rational = 300");
  ASSERT_TRUE(l->is_active());
  l->update();
  EXPECT_FALSE(l->is_active());
}

TEST_F(Lightning, ItsAlphaScalesTheSegments) {
  obj_lightning* l = make("end_point_x_rational = 400, end_point_y_rational = 300");
  l->set_active(true);
  l->update();
  l->update();
  l->print();
  const float full = l->bolt().segment_alpha(0);
  l->set_alpha(0.5f);
  l->print();
  EXPECT_NEAR(l->bolt().segment_alpha(0), full / 2.0f, 1e-5f);
}

TEST_F(Lightning, BranchesAreOnlyThoseAsked) {
  struct {
    const char* props;
    bool branches;
  } cases[] = {
      {"end_point_x_rational = 600, end_point_y_rational = 400", false},
      {"end_point_x_rational = 600, end_point_y_rational = 400, n_branches = 3, min_radius_rational = 30, "
       "max_radius_rational = 60, branch_angle_rational = 0.8",
       true},
      // No way to go: the end is the start (the end point's default), one segment of no length.
      {"n_branches = 4, min_radius_rational = 30, max_radius_rational = 60", false},
      // A step range of nothing: one straight segment, and no segment to branch from.
      {"end_point_x_rational = 600, max_step_length_rational = 0, n_branches = 4", false},
  };
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.props);
    const std::string name = "bolt" + std::to_string(n++);
    obj_lightning* l = make(c.props, name.c_str());
    ASSERT_NE(l, nullptr);
    l->set_active(true);
    const auto& segs = l->bolt().segments();
    ASSERT_FALSE(segs.empty());
    // Branches start away from the main path's end: any segment after the one that reaches the end.
    size_t main_end = 0;
    for (size_t i = 0; i < segs.size(); ++i) {
      EXPECT_TRUE(std::isfinite(segs[i].x) && std::isfinite(segs[i].dx) && std::isfinite(segs[i].width_factor));
      if (std::fabs(segs[i].x + segs[i].dx - l->params().end_x) < 1e-3f &&
          std::fabs(segs[i].y + segs[i].dy - l->params().end_y) < 1e-3f && main_end == 0)
        main_end = i + 1;
    }
    EXPECT_EQ(segs.size() > main_end, c.branches);
    l->print();
  }
}

}  // namespace
