// Every effect kind over a fixed time step of 0.125 s, as tables of (time, expected value), with
// the target entity receiving the values through its connectors.

#include <cmath>
#include <vector>

#include "effects/fx_alpha.h"
#include "effects/fx_factory.h"
#include "effects/fx_pos.h"
#include "effects/fx_rotation.h"
#include "effects/fx_scale.h"
#include "effects/fx_timed.h"
#include "effects/fx_tint.h"
#include "support/fx_test_support.h"

using namespace QM50;
using fx_test::frame_time;
using fx_test::lua_fixture;
using fx_test::probe_entity;

namespace {

constexpr float kStep = 0.125f;
constexpr float kTwoPi = 6.2831855f;

struct sample {
  float time;  // seconds after restart
  float want;
};

// Restarts the effect and advances it in fixed steps, checking read(entity) at each time.
template <typename Read>
void play(fx& e, probe_entity& target, const std::vector<sample>& samples, Read read) {
  frame_time dt(kStep);
  e.set_target(&target);
  e.restart();
  float time = 0.0f;
  for (const sample& s : samples) {
    while (time + kStep / 2 < s.time) {
      e.advance();
      time += kStep;
    }
    SCOPED_TRACE(s.time);
    EXPECT_NEAR(read(target), s.want, 1e-4f);
  }
}

std::unique_ptr<fx> from_lua(lua_fixture& lua, const std::string& text) {
  lua.run("e = " + text);
  auto table = lua.table("e");
  EXPECT_TRUE(table);
  return fx_create(*table, nullptr, nullptr);
}

TEST(FxEffects, BaseTimingTable) {
  struct step_case {
    const char* what;
    float speed;
    int dir;
    bool looping;
    int steps;
    float want_t;
    bool want_playing;
    bool want_completed;
  } cases[] = {
      {"half way", 1.0f, 1, false, 4, 0.5f, true, false},
      {"speed 2 ends after 0.5 s", 2.0f, 1, false, 4, 1.0f, false, true},
      {"speed 2 looping wraps", 2.0f, 1, true, 5, 0.25f, true, false},
      {"backward starts at 1", 1.0f, -1, false, 3, 0.625f, true, false},
      {"backward ends at 0", 1.0f, -1, false, 8, 0.0f, false, true},
      {"backward looping wraps", 2.0f, -1, true, 5, 0.75f, true, false},
      {"speed 0 jumps to the end", 0.0f, 1, false, 1, 1.0f, false, true},
  };
  frame_time dt(kStep);
  for (const step_case& c : cases) {
    SCOPED_TRACE(c.what);
    fx_alpha e;
    probe_entity target;
    e.set_target(&target);
    e.set_speed(c.speed);
    e.set_direction(c.dir);
    e.set_looping(c.looping);
    EXPECT_TRUE(e.is_completed());
    EXPECT_FALSE(e.is_playing());
    e.restart();
    for (int i = 0; i < c.steps; ++i) e.advance();
    EXPECT_NEAR(e.get_t(), c.want_t, 1e-5f);
    EXPECT_EQ(e.is_playing(), c.want_playing);
    EXPECT_EQ(e.is_completed(), c.want_completed);
    EXPECT_NEAR(target.alpha(), c.want_t, 1e-5f);  // the fade wrote t
  }
}

TEST(FxEffects, SetTFinishDurationAndDisabled) {
  frame_time dt(kStep);
  fx_alpha e;
  probe_entity target;
  e.set_target(&target);
  e.set_direction(-1);
  e.set_t(0.25f);
  EXPECT_FLOAT_EQ(e.get_t(), 0.75f);
  EXPECT_FLOAT_EQ(target.alpha(), 0.75f);
  e.set_t(7.0f);  // clamped
  EXPECT_FLOAT_EQ(e.get_t(), 0.0f);
  e.set_direction(1);
  e.set_duration(0.0f);
  EXPECT_EQ(e.get_speed(), 0.0f);
  e.set_duration(4.0f);
  EXPECT_FLOAT_EQ(e.get_speed(), 0.25f);

  // A disabled effect advances and completes but never writes.
  target.set_alpha(0.5f);
  e.set_enabled(false);
  e.set_duration(0.25f);
  e.restart();
  e.advance();
  e.advance();
  EXPECT_TRUE(e.is_completed());
  EXPECT_EQ(target.alpha(), 0.5f);

  // finish jumps to the end without touching playing.
  e.set_enabled(true);
  e.restart();
  e.finish();
  EXPECT_TRUE(e.is_completed());
  EXPECT_TRUE(e.is_playing());
  EXPECT_EQ(target.alpha(), 1.0f);
  // Stopping completes.
  e.set_playing(false);
  EXPECT_TRUE(e.is_completed());
}

TEST(FxEffects, FadeScaleRotationTables) {
  lua_fixture lua;
  probe_entity target;
  auto fade = from_lua(lua, "{kind='alpha'}");
  play(*fade, target, {{0, 1}, {0.125f, 0.125f}, {0.5f, 0.5f}, {1.0f, 1.0f}, {1.25f, 1.0f}},
       [](probe_entity& p) { return p.alpha(); });
  target.set_alpha(1.0f);  // restart does not apply: t = 0 is written at the next advance

  auto scale = from_lua(lua, "{kind='scale'}");
  play(*scale, target, {{0.25f, 0.25f}, {0.75f, 0.75f}, {1.0f, 1.0f}}, [](probe_entity& p) {
    EXPECT_EQ(p.sx(), p.sy());
    return p.sx();
  });

  auto turns = from_lua(lua, "{kind='rotation', turns=2}");
  play(*turns, target, {{0.25f, 0.25f * 2 * kTwoPi}, {0.5f, kTwoPi}, {1.0f, 2 * kTwoPi}},
       [](probe_entity& p) { return p.get_rotation(); });
  auto one_turn = from_lua(lua, "{kind='rotation'}");
  play(*one_turn, target, {{0.5f, kTwoPi / 2}}, [](probe_entity& p) { return p.get_rotation(); });
}

TEST(FxEffects, TintTable) {
  lua_fixture lua;
  probe_entity target;
  auto tint = from_lua(lua, "{kind='tint', first_color=0xFF0000, final_color=0x0000FF}");
  play(*tint, target, {{0.5f, 127}, {1.0f, 0}},
       [](probe_entity& p) { return float((uint32_t(p.mLastColor) >> 16) & 0xFF); });
  // Bytes of the packed colour: red falls, blue rises, alpha byte 0xFF.
  struct {
    float c;
    uint32_t want;
  } cases[] = {{0.0f, 0xFFFE0000u}, {0.5f, 0xFF7F007Fu}, {1.0f, 0xFF0000FEu}};
  auto* kind = static_cast<fx_tint*>(tint.get());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.c);
    EXPECT_EQ(kind->color_at(c.c), c.want);
  }
  // White to white gives bytes of 254 (255 / 256 x 255 truncated).
  kind->set_colors(0xFFFFFF, 0xFFFFFF);
  EXPECT_EQ(kind->color_at(0.3f), 0xFFFEFEFEu);
}

TEST(FxEffects, MovementTables) {
  lua_fixture lua;
  probe_entity target;
  auto pos = from_lua(lua, "{kind='pos', org={10, 20}, dest={110, 220}}");
  play(*pos, target, {{0.125f, 22.5f}, {0.5f, 60}, {1.0f, 110}}, [](probe_entity& p) { return p.x(); });
  play(*pos, target, {{0.5f, 120}, {1.0f, 220}}, [](probe_entity& p) { return p.y(); });

  // Accelerating: s = D c^2; decelerating: s = D (1 - (1 - c)^2).
  auto acc = from_lua(lua, "{kind='pos_acc', acc_cres=true, org={0, 0}, dest={100, 0}}");
  play(*acc, target, {{0.25f, 6.25f}, {0.5f, 25}, {1.0f, 100}}, [](probe_entity& p) { return p.x(); });
  auto dec = from_lua(lua, "{kind='pos_acc', org={0, 0}, dest={100, 0}}");
  play(*dec, target, {{0.25f, 43.75f}, {0.5f, 75}, {1.0f, 100}}, [](probe_entity& p) { return p.x(); });
  // Origin and destination the same: no direction, no movement, no division.
  auto still = from_lua(lua, "{kind='pos_acc', org={5, 5}, dest={5, 5}}");
  play(*still, target, {{0.5f, 5}}, [](probe_entity& p) { return p.x(); });
}

TEST(FxEffects, SpiralTable) {
  lua_fixture lua;
  probe_entity target;
  target.set_pos(-1, -1);
  // Destination straight below the origin (base angle pi/2) with one extra turn.
  auto spiral = from_lua(lua, "{kind='pos_spiral', min_rotations=1, org={0, 0}, dest={0, 100}}");
  auto* s = static_cast<fx_pos_spiral*>(spiral.get());
  const float sweep = kTwoPi + kTwoPi / 4;
  const float k = 100.0f / sweep;
  frame_time dt(kStep);
  s->set_target(&target);
  s->restart();
  for (int i = 1; i <= 8; ++i) {
    s->advance();
    const float t = float(i) * kStep, a = sweep * t;
    SCOPED_TRACE(t);
    EXPECT_NEAR(s->mPointX, std::cos(a) * a * k, 1e-3f);
    EXPECT_NEAR(s->mPointY, std::sin(a) * a * k, 1e-3f);
  }
  EXPECT_NEAR(s->mPointX, 0.0f, 1e-3f);  // ends on the destination offset
  EXPECT_NEAR(s->mPointY, 100.0f, 1e-3f);
  EXPECT_EQ(target.x(), -1.0f);  // writes nothing to the target

  // No extra turn and the destination straight right: a straight line out, no division by 0.
  auto flat = from_lua(lua, "{kind='pos_spiral', min_rotations=0, org={0, 0}, dest={50, 0}}");
  auto* f = static_cast<fx_pos_spiral*>(flat.get());
  f->restart();
  for (int i = 1; i <= 8; ++i) {
    f->advance();
    SCOPED_TRACE(i);
    EXPECT_NEAR(f->mPointX, 6.25f * float(i), 1e-3f);
    EXPECT_EQ(f->mPointY, 0.0f);
  }
  // Base angles by quadrant: left adds pi, below-right adds 2 pi.
  struct {
    float dx, dy, want;
  } angles[] = {{1, 0, 0}, {0, 1, kTwoPi / 4}, {-1, 0, kTwoPi / 2}, {0, -1, 3 * kTwoPi / 4}, {1, -1, 7 * kTwoPi / 8}};
  for (const auto& a : angles) {
    f->set_dest(a.dx, a.dy);
    EXPECT_NEAR(f->mBaseAngle, a.want, 1e-5f);
  }
}

TEST(FxEffects, PlainEffectsChooseCurveAndConnector) {
  lua_fixture lua;
  probe_entity target;
  auto sine = from_lua(lua, "{kind='plain', f='sin', con='x', amplitude=10}");
  play(*sine, target, {{0.25f, 10}, {0.5f, 5}, {0.75f, 0}}, [](probe_entity& p) { return p.x(); });
  auto scale_x = from_lua(lua, "{f='linear', con='scale_x', min_value=1, amplitude=1}");
  target.set_scale_xy(1, 3);
  play(*scale_x, target, {{0.5f, 1.5f}}, [](probe_entity& p) {
    EXPECT_EQ(p.sy(), 3.0f);  // the other axis is kept
    return p.sx();
  });
  auto scale_y = from_lua(lua, "{f='linear', con='scale_y'}");
  play(*scale_y, target, {{0.5f, 0.5f}}, [](probe_entity& p) {
    EXPECT_EQ(p.sx(), 1.5f);
    return p.sy();
  });
  auto turn = from_lua(lua, "{f='linear', con='rotation', amplitude=3}");
  play(*turn, target, {{1.0f, 3}}, [](probe_entity& p) { return p.get_rotation(); });
  auto fade = from_lua(lua, "{f='cos', con='alpha'}");
  play(*fade, target, {{0.5f, 0}}, [](probe_entity& p) { return p.alpha(); });
  auto uniform = from_lua(lua, "{f='parabolic', con='scale', a=0, b=2, c=0}");
  play(*uniform, target, {{0.5f, 1}}, [](probe_entity& p) { return p.sy(); });
  auto y = from_lua(lua, "{f='binary', con='y', amplitude=4}");
  play(*y, target, {{0.25f, 4}, {0.75f, 0}}, [](probe_entity& p) { return p.y(); });

  // "color" on a plain effect writes nothing: plain effects deliver set_value only.
  auto colour = from_lua(lua, "{f='linear', con='color'}");
  play(*colour, target, {{0.5f, -1}}, [](probe_entity& p) { return float(p.mLastColor); });
  // No curve or no connector: nothing is written.
  auto nothing = from_lua(lua, "{f='wobble', con='x'}");
  target.set_pos(3, 3);
  play(*nothing, target, {{0.5f, 3}}, [](probe_entity& p) { return p.x(); });
  EXPECT_EQ(nothing->get_curve(), nullptr);
}

TEST(FxEffects, NameAndNoAutoplay) {
  lua_fixture lua;
  auto e = from_lua(lua, "{kind='alpha', name='fade_in', no_autoplay=true}");
  EXPECT_EQ(e->get_name(), "fade_in");
  EXPECT_FALSE(e->is_playing());
  EXPECT_TRUE(e->is_completed());
}

TEST(FxEffects, ConnectorsChainOnOneEntity) {
  // Two effects on one entity, x and y connectors, move it diagonally without overwriting
  // each other's axis; a fade and a scale run beside them.
  lua_fixture lua;
  probe_entity target;
  std::vector<std::unique_ptr<fx>> chain;
  chain.push_back(from_lua(lua, "{f='linear', con='x', amplitude=100}"));
  chain.push_back(from_lua(lua, "{f='linear', con='y', min_value=50, amplitude=-50}"));
  chain.push_back(from_lua(lua, "{kind='alpha'}"));
  chain.push_back(from_lua(lua, "{kind='scale', no_autoplay=true}"));
  frame_time dt(kStep);
  target.set_scale(2.0f);
  for (auto& e : chain) {
    e->set_target(&target);
    if (!e->is_completed() || e.get() != chain.back().get()) e->restart();
  }
  for (int i = 1; i <= 8; ++i) {
    for (auto& e : chain) e->advance();
    SCOPED_TRACE(i);
    EXPECT_NEAR(target.x(), 12.5f * float(i), 1e-3f);
    EXPECT_NEAR(target.y(), 50.0f - 6.25f * float(i), 1e-3f);
    EXPECT_NEAR(target.alpha(), 0.125f * float(i), 1e-4f);
    EXPECT_EQ(target.sx(), 2.0f);  // the stopped scale writes nothing
  }
  // A connector without a target writes nothing and does not fail.
  fx_alpha orphan;
  orphan.restart();
  orphan.advance();
}

// Records the order of switch calls around run functions.
class recording_control : public timed_control_callback {
 public:
  void switch_off() override { ++mOff; }
  void switch_on() override { ++mOn; }
  int mOff = 0, mOn = 0;
};

TEST(FxEffects, TimedProgrammeRunsEntriesInTheirWindows) {
  lua_fixture lua;
  lua.run(R"(
    log = {}
    e = {kind='timed', program={
      {name='first', start_time=0.5, end_time=1,
       reset=function() log[#log+1] = 'reset1' end,
       run=function() log[#log+1] = 'run1' end},
      {name='second', start_time=1, end_time=2,
       reset=function() log[#log+1] = 'reset2' end},
    }})");
  auto table = lua.table("e");
  float sink = -1.0f;
  recording_control control;
  auto e = fx_create(*table, &sink, &control);
  auto* timed = static_cast<fx_timed*>(e.get());
  ASSERT_EQ(timed->get_entries().size(), 2u);
  EXPECT_FLOAT_EQ(timed->get_total(), 2.0f);
  EXPECT_FLOAT_EQ(e->get_speed(), 0.5f);  // lasts 2 s
  frame_time dt(kStep);
  e->restart();
  // (time, log length, sink) at each step: the first window is t in [0.25, 0.5], 0.5..1 s;
  // the second starts at t = 0.5 and has no run function.
  struct {
    float time;
    int log_size;
    float sink;
  } steps[] = {
      {0.125f, 0, -1.0f}, {0.375f, 0, -1.0f}, {0.5f, 2, 0.0f}, {0.625f, 3, 0.25f}, {0.875f, 5, 0.75f},
      {1.0f, 7, 1.0f},    {1.125f, 7, 1.0f},  {1.5f, 7, 1.0f}, {2.0f, 7, 1.0f},
  };
  float time = 0.0f;
  for (const auto& s : steps) {
    while (time + kStep / 2 < s.time) {
      e->advance();
      time += kStep;
    }
    SCOPED_TRACE(s.time);
    lua.run("n = #log");
    EXPECT_EQ(int(lua.number("n")), s.log_size);
    EXPECT_NEAR(sink, s.sink, 1e-4f);
  }
  EXPECT_TRUE(e->is_completed());
  EXPECT_EQ(control.mOff, 5);
  EXPECT_EQ(control.mOn, 5);
  lua.run("text = table.concat(log, ',')");
  EXPECT_EQ(lua.script().GetGlobalString("text"),
            "reset1,run1,run1,run1,run1,run1,reset2");
}

TEST(FxEffects, TimedProgrammeWithoutLengthDoesNothing) {
  lua_fixture lua;
  lua.run(R"(
    calls = 0
    zero = {kind='timed', program={{start_time=0, end_time=0, reset=function() calls = calls + 1 end,
                                     run=function() calls = calls + 1 end}}}
    none = {kind='timed'}
    empty = {kind='timed', program={}})");
  frame_time dt(kStep);
  for (const char* name : {"zero", "none", "empty"}) {
    SCOPED_TRACE(name);
    auto table = lua.table(name);
    auto e = fx_create(*table, nullptr, nullptr);
    auto* timed = static_cast<fx_timed*>(e.get());
    EXPECT_TRUE(timed->get_entries().empty());
    EXPECT_EQ(e->get_speed(), 0.0f);
    e->restart();
    e->advance();  // completes on its first advance
    EXPECT_TRUE(e->is_completed());
    EXPECT_FALSE(e->is_playing());
  }
  EXPECT_EQ(lua.number("calls"), 0.0);
}

TEST(FxEffects, LoopingTimedProgrammeResetsEachLap) {
  lua_fixture lua;
  lua.run(R"(
    resets = 0
    e = {kind='timed', program={
      {start_time=0.2, end_time=0.5, reset=function() resets = resets + 1 end},
      {start_time=0.6, end_time=1.0, reset=function() resets = resets + 1 end}}})");
  auto table = lua.table("e");
  auto e = fx_create(*table, nullptr, nullptr);
  e->set_looping(true);
  frame_time dt(kStep);
  e->restart();
  for (int i = 0; i < 20; ++i) e->advance();  // 2.5 laps
  // Entries alternate; each lap enters both windows: 2 + 2 + the first of the third lap.
  EXPECT_EQ(lua.number("resets"), 5.0);
}

}  // namespace
