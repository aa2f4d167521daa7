// Switches and doors built from scene tables: turning switches take the shorter way over their
// rotation time and ignore clicks meanwhile, sprite switches cycle their sprites with
// cross-fades, script angles are folded in, a switch with no states ignores clicks, and doors
// ask the board for their scene.

#include <gtest/gtest.h>

#include <cmath>

#include "base/game_frame_time.h"
#include "objects/obj_door.h"
#include "objects/obj_switch.h"
#include "objects/sprite_manager.h"
#include "support/play_fixture.h"

using play_test::play_scene;

namespace {

constexpr float kPi = 3.1415927f;

struct frame_time {
  explicit frame_time(float dt) { set_game_frame_time(dt); }
  ~frame_time() { set_game_frame_time(0.0f); }
};

// Runs update (and print, which advances the sprite fades) for the given seconds in 0.1 s frames.
void run_for(object* o, float seconds) {
  frame_time t(0.1f);
  for (int i = 0; i < int(std::lround(seconds * 10.0f)); ++i) {
    o->update();
    o->print();
  }
}

TEST(ObjSwitch, TurnsAQuarterPerClickTheShorterWayAndIgnoresClicksWhileTurning) {
  play_scene scene;
  scene.load(R"(
    changes = 0
    level = {
      { kind = "switch", name = "wheel", active = true, rot_divisions = 4, rot_time_rational = 0.5,
        on_state_change_fnc = function() changes = changes + 1 end },
    })");
  auto* wheel = scene.get<obj_switch>("wheel");
  ASSERT_NE(wheel, nullptr);
  EXPECT_EQ(wheel->state_count(), 4);
  EXPECT_FLOAT_EQ(wheel->get_step(), kPi / 2);

  wheel->click(0, 0);
  EXPECT_EQ(wheel->get_state(), 1);
  EXPECT_TRUE(wheel->is_rotating());
  run_for(wheel, 0.2f);
  const float part = wheel->get_rotation();
  EXPECT_GT(part, 0.0f);
  EXPECT_LT(part, kPi / 2);
  wheel->click(0, 0);  // ignored: still turning
  EXPECT_EQ(wheel->get_state(), 1);
  EXPECT_EQ(scene.number("changes"), 0.0);
  run_for(wheel, 0.4f);
  EXPECT_FALSE(wheel->is_rotating());
  EXPECT_NEAR(wheel->get_rotation(), kPi / 2, 1e-4);
  EXPECT_EQ(scene.number("changes"), 1.0);

  for (int s = 2; s <= 3; ++s) {
    wheel->click(0, 0);
    run_for(wheel, 0.6f);
  }
  EXPECT_EQ(wheel->get_state(), 3);
  EXPECT_NEAR(wheel->get_rotation(), 3 * kPi / 2, 1e-4);
  // From 3 to 0: a quarter forward (3 pi / 2 -> 2 pi), not three quarters back.
  wheel->click(0, 0);
  EXPECT_EQ(wheel->get_state(), 0);
  EXPECT_NEAR(wheel->motion().mOrgX, 3 * kPi / 2 - 2 * kPi, 1e-4);
  EXPECT_NEAR(wheel->motion().mDestX, 0.0f, 1e-4);
  run_for(wheel, 0.6f);
  EXPECT_NEAR(wheel->get_rotation(), 0.0f, 1e-4);
  EXPECT_EQ(scene.number("changes"), 4.0);

  // The same state again still turns (by nothing) and reports when it ends.
  wheel->msg_set_state(0);
  EXPECT_TRUE(wheel->is_rotating());
  run_for(wheel, 0.6f);
  EXPECT_EQ(scene.number("changes"), 5.0);

  // A spin made to arrive shows its end at once and ends at the next update.
  wheel->msg_set_state(2);
  wheel->msg_spin_arrive();
  EXPECT_NEAR(wheel->get_rotation(), kPi, 1e-4);
  EXPECT_TRUE(wheel->is_rotating());
  frame_time t(0.0f);
  wheel->update();
  EXPECT_FALSE(wheel->is_rotating());
  EXPECT_EQ(scene.number("changes"), 6.0);
}

TEST(ObjSwitch, SpriteSwitchCyclesItsSpritesWithCrossFades) {
  play_scene scene;
  scene.load(R"(
    changes = 0
    level = {
      { kind = "switch", name = "lever", active = true, state_idx = 1,
        on_state_change_fnc = function() changes = changes + 1 end,
        sprites = { { dx = 10, dy = 10 }, { dx = 20, dy = 20 }, { dx = 30, dy = 30 } } },
    })");
  auto* lever = scene.get<obj_switch>("lever");
  ASSERT_NE(lever, nullptr);
  auto* m = dynamic_cast<sprite_manager_2d*>(lever->get_sprite_manager());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(lever->state_count(), 3);
  EXPECT_EQ(m->current(), m->sprite_at(1)) << "the saved state's sprite at once";
  EXPECT_FALSE(m->is_fading());
  const int order[] = {2, 0, 1, 2};
  int n = 0;
  for (int want : order) {
    lever->click(0, 0);
    ++n;
    EXPECT_EQ(lever->get_state(), want);
    EXPECT_EQ(m->current(), m->sprite_at(want));
    EXPECT_TRUE(m->is_fading());
    EXPECT_EQ(scene.number("changes"), double(n)) << "at once, not after a turn";
    run_for(lever, 0.3f);
    EXPECT_FALSE(m->is_fading());
  }
}

TEST(ObjSwitch, ScriptAnglesAreFoldedAndAppended) {
  play_scene scene;
  scene.load(R"(level = { { kind = "switch", name = "dial", active = true, rot_divisions = 3 } })");
  auto* dial = scene.get<obj_switch>("dial");
  dial->msg_append_angles({0.0f, 7.0f, -1.0f});
  ASSERT_EQ(dial->get_angles().size(), 3u);
  EXPECT_FLOAT_EQ(dial->get_angles()[1], std::fmod(7.0f, obj_switch::kTwoPi));
  EXPECT_FLOAT_EQ(dial->get_angles()[2], -1.0f) << "the remainder keeps the sign";
  dial->msg_append_angles({1.0f, 2.0f, 3.0f});
  ASSERT_EQ(dial->get_angles().size(), 6u);
  EXPECT_FLOAT_EQ(dial->angle_of(1), std::fmod(7.0f, obj_switch::kTwoPi)) << "states keep the first ones";
  // Past the script's angles the step takes over.
  EXPECT_FLOAT_EQ(dial->angle_of(7), 7 * obj_switch::kTwoPi / 3);
}

TEST(ObjSwitch, SwitchWithoutStatesIgnoresClicks) {
  play_scene scene;
  scene.load(R"(
    clicks = 0
    level = { { kind = "switch", name = "broken", active = true, on_click_fnc = function() clicks = clicks + 1 end } }
  )");
  auto* broken = scene.get<obj_switch>("broken");
  EXPECT_EQ(broken->state_count(), 0);
  broken->click(0, 0);
  EXPECT_EQ(broken->get_state(), 0);
  EXPECT_EQ(scene.number("clicks"), 0.0);
}

TEST(ObjDoor, ClickAsksForItsSceneAndTheScriptMayChangeIt) {
  play_scene scene;
  scene.load(R"(
    opened = 0
    level = {
      { kind = "door", name = "hatch", active = true, scene = "deck", free_current = true,
        on_click_fnc = function() opened = opened + 1 end },
      { kind = "door", name = "nowhere", active = true },
    })");
  auto& asked = scene.board().mScenes;
  scene.get("hatch")->click(0, 0);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].scene, "deck");
  EXPECT_TRUE(asked[0].free_current);
  EXPECT_FALSE(asked[0].discard_current);
  EXPECT_FALSE(asked[0].no_save);
  EXPECT_EQ(scene.number("opened"), 1.0);
  scene.get<obj_door>("hatch")->msg_set_scene("harbour");
  scene.get("hatch")->click(0, 0);
  EXPECT_EQ(asked[1].scene, "harbour");
  // An empty scene name still asks; the board decides.
  scene.get("nowhere")->click(0, 0);
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[2].scene, "");
}

}  // namespace
