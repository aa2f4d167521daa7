// Effect curves over tables of (t, expected value), as built from Lua tables by name.

#include <cmath>

#include "effects/fx_f.h"
#include "effects/spline_curve.h"
#include "support/fx_test_support.h"

using namespace QM50;
using fx_test::lua_fixture;

namespace {

struct curve_case {
  const char* table;  // Lua table text of the curve's parameters
  float t;
  float want;
};

TEST(FxCurves, ValuesOfEveryKind) {
  const curve_case cases[] = {
      {"{f='linear'}", 0.0f, 0.0f},
      {"{f='linear'}", 0.3f, 0.3f},
      {"{f='linear', min_value=0.5, amplitude=2}", 0.0f, 0.5f},
      {"{f='linear', min_value=0.5, amplitude=2}", 0.5f, 1.5f},
      {"{f='linear', min_value=0.5, amplitude=2}", 1.0f, 2.5f},
      {"{f='sin'}", 0.0f, 0.5f},
      {"{f='sin'}", 0.25f, 1.0f},
      {"{f='sin'}", 0.5f, 0.5f},
      {"{f='sin'}", 0.75f, 0.0f},
      {"{f='sin', min_value=1, amplitude=4}", 0.25f, 5.0f},
      {"{f='cos'}", 0.0f, 1.0f},
      {"{f='cos'}", 0.25f, 0.5f},
      {"{f='cos'}", 0.5f, 0.0f},
      {"{f='binary'}", 0.0f, 1.0f},
      {"{f='binary'}", 0.5f, 1.0f},
      {"{f='binary'}", 0.5001f, 0.0f},
      {"{f='binary', min_value=2, amplitude=3}", 0.2f, 5.0f},
      {"{f='binary', min_value=2, amplitude=3}", 0.9f, 2.0f},
      {"{f='parabolic'}", 0.0f, 1.0f},  // a = b = c = 1
      {"{f='parabolic'}", 1.0f, 3.0f},
      {"{f='parabolic', a=2, b=-1, c=0.5, min_value=9}", 0.5f, 0.5f},  // min_value not read
      {"{f='parabolic', a=2, b=-1, c=0.5}", 1.0f, 1.5f},
      // Two points with flat handles: smoothstep 3u^2 - 2u^3.
      {"{f='spline', control_points={{0,0},{1,0}}}", 0.0f, 0.0f},
      {"{f='spline', control_points={{0,0},{1,0}}}", 0.25f, 0.15625f},
      {"{f='spline', control_points={{0,0},{1,0}}}", 0.5f, 0.5f},
      {"{f='spline', control_points={{0,0},{1,0}}}", 1.0f, 1.0f},
      // Three points: two segments, each over half of t.
      {"{f='spline', control_points={{0,0},{1,0},{0,0}}}", 0.25f, 0.5f},
      {"{f='spline', control_points={{0,0},{1,0},{0,0}}}", 0.5f, 1.0f},
      {"{f='spline', control_points={{0,0},{1,0},{0,0}}}", 0.75f, 0.5f},
      {"{f='spline', control_points={{0,0},{1,0},{0,0}}}", 1.0f, 0.0f},
      // A handle gives the start slope 3 h: value at small u follows 3 h u.
      {"{f='spline', control_points={{0,1},{3,1}}}", 0.5f, 1.5f},
      // Fewer than two control points: no spline, the curve gives 0.
      {"{f='spline', control_points={{5,0}}}", 0.5f, 0.0f},
      {"{f='spline'}", 0.5f, 0.0f},
  };
  lua_fixture lua;
  for (const curve_case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " at t=" + std::to_string(c.t));
    lua.run(std::string("c = ") + c.table);
    auto table = lua.table("c");
    ASSERT_TRUE(table);
    std::unique_ptr<fx_f> curve = fx_create_curve(table->GetString("f", str()));
    ASSERT_TRUE(curve);
    curve->load(*table);
    EXPECT_NEAR(curve->value(c.t), c.want, 1e-5f);
  }
}

TEST(FxCurves, UnknownWordGivesNoCurve) {
  EXPECT_EQ(fx_create_curve("smooth"), nullptr);
  EXPECT_EQ(fx_create_curve(""), nullptr);
}

TEST(FxCurves, RandomHoldsOneValuePerDistinctT) {
  lua_fixture lua;
  lua.run("c = {f='random', min_value=10, amplitude=5}");
  auto table = lua.table("c");
  auto curve = fx_create_curve("random");
  curve->load(*table);
  const float a = curve->value(0.1f);
  EXPECT_EQ(curve->value(0.1f), a);  // same t, same value
  bool changed = false;
  for (int i = 0; i < 20; ++i) {
    const float v = curve->value(0.2f + float(i) * 0.01f);
    EXPECT_GE(v, 10.0f);
    EXPECT_LT(v, 15.0f);
    changed = changed || v != a;
  }
  EXPECT_TRUE(changed);
}

TEST(FxCurves, RandomInterpolatedFollowsLinesBetweenItsPoints) {
  lua_fixture lua;
  lua.run("c = {f='random_interpolated', intervals=2, last_value=7}");
  auto table = lua.table("c");
  auto curve = fx_create_curve("random_interpolated");
  curve->load(*table);
  auto* ri = static_cast<fx_random_interpolated*>(curve.get());
  ASSERT_EQ(ri->mPoints.size(), 3u);
  const float p0 = ri->mPoints[0], p1 = ri->mPoints[1], p2 = ri->mPoints[2];
  struct {
    float t, want;
  } cases[] = {{0.0f, p0}, {0.25f, (p0 + p1) / 2}, {0.5f, p1}, {0.75f, (p1 + p2) / 2}, {1.0f, 7.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.t);
    EXPECT_NEAR(curve->value(c.t), c.want, 1e-5f);
  }
  // A count of intervals below one keeps one interval instead of dividing by zero.
  ri->set_intervals(0, 3.0f);
  EXPECT_EQ(ri->mPoints.size(), 2u);
  EXPECT_TRUE(std::isfinite(curve->value(0.5f)));
  EXPECT_EQ(curve->value(1.0f), 3.0f);
}

TEST(FxCurves, SplineInsertReplacesNeighbourSegments) {
  spline_curve s;
  EXPECT_EQ(s.evaluate(0.5f), 0.0f);  // no segment
  s.add_point({0, 0});
  EXPECT_EQ(s.segment_count(), 0u);
  s.add_point({2, 0});
  s.add_point({4, 0});
  EXPECT_EQ(s.segment_count(), 2u);
  // Replacing the middle point rebuilds both segments that touch it.
  s.insert_point(1, {1, 0});
  EXPECT_EQ(s.point_count(), 3u);
  EXPECT_NEAR(s.evaluate(0.5f), 1.0f, 1e-6f);
  EXPECT_NEAR(s.evaluate(1.0f), 4.0f, 1e-6f);
}

}  // namespace
