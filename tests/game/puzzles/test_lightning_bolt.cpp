// The lightning bolt generator: path shapes over a table of parameter sets, bounded stepping,
// the strike life cycle with its growing alphas, branches, and a strike drawn on the device.

#include <cmath>
#include <filesystem>
#include <string>

#include "base/game_frame_time.h"
#include "base/game_utils.h"
#include "base/path_helper.h"
#include "puzzles/lightning_bolt.h"
#include "support/renderer_fixture.h"

namespace {

lightning_bolt_params straight(float sx, float sy, float ex, float ey) {
  lightning_bolt_params p;
  p.start_x = sx;
  p.start_y = sy;
  p.end_x = ex;
  p.end_y = ey;
  p.jag = 0.0f;
  p.min_step = p.max_step = 10.0f;
  p.branches = 0;
  return p;
}

// The end point of a run of segments, each starting where the one before ends.
void expect_connected(const std::vector<lightning_segment>& s, size_t from, size_t to, float ex, float ey) {
  for (size_t i = from + 1; i < to; ++i) {
    EXPECT_NEAR(s[i].x, s[i - 1].x + s[i - 1].dx, 1e-3f) << i;
    EXPECT_NEAR(s[i].y, s[i - 1].y + s[i - 1].dy, 1e-3f) << i;
  }
  EXPECT_NEAR(s[to - 1].x + s[to - 1].dx, ex, 1e-3f);
  EXPECT_NEAR(s[to - 1].y + s[to - 1].dy, ey, 1e-3f);
}

TEST(LightningBolt, PathShapes) {
  seed_game_random_fixed(7);
  struct shape_case {
    const char* what;
    lightning_bolt_params params;
    size_t segments;        // 0: only checked to be bounded and connected
    float first_width;      // < 0: not checked
  };
  lightning_bolt_params wide = straight(0, 0, 100, 0);
  lightning_bolt_params close = straight(0, 0, 15, 5);
  lightning_bolt_params zeroStep = straight(0, 0, 500, 0);
  zeroStep.min_step = zeroStep.max_step = 0.0f;
  lightning_bolt_params tinyStep = straight(0, 0, 100000, 0);
  tinyStep.min_step = 0.0f;
  tinyStep.max_step = 0.001f;
  lightning_bolt_params samePoint = straight(40, 40, 40, 40);
  lightning_bolt_params twoPaths = straight(0, 0, 100, 0);
  twoPaths.variations = 2;
  const shape_case cases[] = {
      // Steps of 10 while more than 20 remain (100 .. 30), then one straight segment of 20.
      {"jag 0: equal steps on the line", wide, 9, 3.0f},
      {"closer than two steps: one segment", close, 1, 3.0f},
      {"max step 0: one straight segment, no hang", zeroStep, 1, 3.0f},
      {"tiny steps: bounded", tinyStep, size_t(lightning_bolt::kMaxStepsPerPath) + 1, -1.0f},
      {"start equals end: width 1, no division by zero", samePoint, 1, 3.0f},
      {"two variations: two paths", twoPaths, 18, 3.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    lightning_bolt b;
    b.setup(c.params);
    const auto& s = b.segments();
    if (c.segments) {
      EXPECT_EQ(s.size(), c.segments);
    }
    ASSERT_FALSE(s.empty());
    if (c.first_width >= 0.0f) {
      EXPECT_NEAR(s[0].width_factor, c.first_width, 1e-4f);
    }
    const size_t perPath = s.size() / size_t(std::max(1, c.params.variations));
    for (int32_t v = 0; v < c.params.variations; ++v)
      expect_connected(s, size_t(v) * perPath, size_t(v + 1) * perPath, c.params.end_x, c.params.end_y);
    for (const auto& seg : s) {
      EXPECT_TRUE(std::isfinite(seg.width_factor) && std::isfinite(seg.length));
      if (c.params.jag == 0.0f && c.params.start_y == c.params.end_y) {
        EXPECT_NEAR(seg.y, c.params.start_y, 1e-3f);
      }
    }
  }
  // Widths narrow from 1 + max scale at the start towards 1 at the end; the last keeps the one before.
  lightning_bolt b;
  b.setup(wide);
  const auto& s = b.segments();
  for (size_t i = 1; i + 1 < s.size(); ++i) EXPECT_LT(s[i].width_factor, s[i - 1].width_factor);
  EXPECT_NEAR(s.back().width_factor, s[s.size() - 2].width_factor, 1e-6f);
  EXPECT_NEAR(s.back().length, 20.0f, 1e-3f);
}

TEST(LightningBolt, JagMovesStepsSideways) {
  seed_game_random_fixed(11);
  lightning_bolt_params p = straight(0, 0, 400, 0);
  p.jag = 1.0f;
  lightning_bolt b;
  b.setup(p);
  float maxOff = 0.0f;
  for (const auto& s : b.segments()) maxOff = std::max(maxOff, std::fabs(s.y));
  EXPECT_GT(maxOff, 1.0f);
  expect_connected(b.segments(), 0, b.segments().size(), 400, 0);
}

TEST(LightningBolt, BranchesForkDownwardsFromTheMainPath) {
  seed_game_random_fixed(3);
  lightning_bolt_params p = straight(0, 0, 0, 300);  // straight down
  p.branches = 6;
  p.min_radius = 30;
  p.max_radius = 40;
  lightning_bolt b;
  b.setup(p);
  const auto& s = b.segments();
  // The main path: steps of 10 while more than 20 remain, then the last 20.
  const size_t main = 29;
  ASSERT_GT(s.size(), main);
  expect_connected(s, 0, main, 0, 300);
  size_t branchStarts = 0;
  for (size_t i = main; i < s.size(); ++i) {
    bool onMain = false;
    for (size_t m = 1; m < main; ++m)
      if (std::fabs(s[m].x - s[i].x) < 1e-3f && std::fabs(s[m].y - s[i].y) < 1e-3f) {
        onMain = true;
        EXPECT_NEAR(s[i].width_factor, s[m].width_factor, 1e-5f);
      }
    if (onMain) {
      ++branchStarts;
      EXPECT_GE(s[i].dy, 0.0f);  // y grows downwards: a branch forks down-left or down-right
    }
  }
  EXPECT_GE(branchStarts, 6u);
}

TEST(LightningBolt, StrikeLifeCycleAndGrowingAlpha) {
  seed_game_random_fixed(5);
  lightning_bolt_params p = straight(0, 0, 100, 0);
  p.time_to_live = 0.5f;
  lightning_bolt b;
  b.setup(p);
  b.restart();
  EXPECT_TRUE(b.is_running());
  EXPECT_TRUE(b.is_active());
  set_game_frame_time(0.25f);
  EXPECT_FALSE(b.step());
  const size_t n = b.segments().size();
  for (size_t i = 0; i < n; ++i) {
    if (i < n / 2) {
      EXPECT_GE(b.segment_alpha(i), 1.0f - 1e-4f) << i;
    }
    if (i > n / 2) {
      EXPECT_LE(b.segment_alpha(i), 1e-4f) << i;
    }
  }
  b.mAlphaFactor = 0.5f;
  EXPECT_NEAR(b.segment_alpha(0), 0.5f * (0.25f * float(n) / 0.5f), 1e-3f);
  EXPECT_TRUE(b.step());
  EXPECT_FALSE(b.is_active());
  EXPECT_FALSE(b.is_running());
  EXPECT_FALSE(b.step());
  set_game_frame_time(0.0f);
}

TEST(LightningBolt, RecalculateOffKeepsTheFirstStrikesShape) {
  seed_game_random_fixed(9);
  lightning_bolt_params p = straight(0, 0, 100, 0);
  p.jag = 0.8f;
  p.branches = 3;
  p.recalculate = false;
  lightning_bolt b;
  b.setup(p);
  // The owner places the strike after setup: the first strike builds where it strikes.
  b.mStartX = 200;
  b.mEndX = 300;
  b.restart();
  const auto first = b.segments();
  EXPECT_NEAR(first[0].x, 200.0f, 1e-3f);
  for (int k = 0; k < 3; ++k) {
    b.restart();
    ASSERT_EQ(b.segments().size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
      EXPECT_EQ(b.segments()[i].x, first[i].x);
      EXPECT_EQ(b.segments()[i].dy, first[i].dy);
    }
  }
  // With recalculate on, a strike builds a new shape.
  p.recalculate = true;
  lightning_bolt c;
  c.setup(p);
  c.restart();
  const auto one = c.segments();
  c.restart();
  bool differs = one.size() != c.segments().size();
  for (size_t i = 0; !differs && i < one.size(); ++i) differs = one[i].dy != c.segments()[i].dy;
  EXPECT_TRUE(differs);
}

}  // namespace

namespace rtest {
namespace {

class LightningBoltOnDevice : public DeviceTest {};

TEST_F(LightningBoltOnDevice, AStrikeGrowsAlongItsSegments) {
  get_path_helper() = path_helper();
  get_path_helper().init();
  seed_game_random_fixed(1);
  const std::string dir = std::string(KS_TEST_BINARY_DIR) + "/testhome/lightning-bolt";
  std::filesystem::create_directories(dir);
  std::vector<uint32_t> step(8 * 4, 0xFFFFFFFFu);
  ASSERT_TRUE(SavePng(dir + "/step.png", step, 8, 4));

  lightning_bolt_params p;
  p.start_x = 5;
  p.start_y = 32;
  p.end_x = 85;
  p.end_y = 32;
  p.jag = 0.0f;
  p.min_step = p.max_step = 10.0f;
  p.branches = 0;
  p.max_scale = 0.0f;
  p.time_to_live = 1.0f;
  p.image_name = ("::" + dir + "/step.png").c_str();
  lightning_bolt b;
  b.setup(p);
  b.restart();
  set_game_frame_time(0.5f);
  b.step();
  Begin(0xFF000000u);
  ASSERT_TRUE(r->Begin2d());
  b.draw();
  r->End2d();
  r->EndDraw(1);
  const std::vector<uint32_t> px = ReadBack();
  SavePng(std::string(KS_TEST_BINARY_DIR) + "/lightning-bolt-half.png", px, kWidth, kHeight);
  // Halfway: the first half of the line is lit, the far end not yet.
  // Seven segments (six steps of 10, then the last 20) over a time to live of 1: at 0.5 the
  // first three are whole, the fourth half, the rest dark.
  EXPECT_TRUE(Near(At(px, 12, 32), 0xFFFFFFFFu));
  EXPECT_TRUE(Near(At(px, 30, 32), 0xFFFFFFFFu));
  EXPECT_TRUE(Near(At(px, 75, 32), 0xFF000000u));
  EXPECT_TRUE(Near(At(px, 30, 40), 0xFF000000u));
  set_game_frame_time(0.0f);
}

}  // namespace
}  // namespace rtest
