// The effects globals of the game's Lua API, registered into a real script and called from Lua
// on objects built from a scene table: attaching effects to named objects or to the object
// whose callback runs, finding them by name, steering them, and what a script reaches after the
// API is gone.

#include <gtest/gtest.h>

#include <memory>

#include "base/game_frame_time.h"
#include "base/game_script.h"
#include "board/script_api.h"
#include "effects/fx.h"
#include "effects/fx_pos.h"
#include "effects/fx_timed.h"
#include "support/play_fixture.h"

using play_test::play_scene;

namespace {

class ScriptApiFx : public ::testing::Test {
 protected:
  void SetUp() override {
    // The API registers into the game's Lua state: the scene's script is the game's here.
    set_game_script(&scene.script());
    api = std::make_unique<script_api>(&scene.board(), &scene.registry());
    api->register_functions();
    scene.load(R"(
      level = {
        { kind = "dummy", name = "lamp", active = true,
          on_click_fnc = function() attach_fx({ kind = "scale", name = "grow" }, "") end },
        { kind = "dummy", name = "boat", active = true },
      })");
  }
  void TearDown() override {
    api.reset();
    set_game_script(nullptr);
  }
  fx* effect(const char* object_name, size_t i) {
    const auto& list = scene.get(object_name)->get_effects();
    return i < list.size() ? list[i].get() : nullptr;
  }

  play_scene scene;
  std::unique_ptr<script_api> api;
};

TEST_F(ScriptApiFx, AttachesToTheNamedOrTheCurrentObject) {
  scene.run(R"(attach_fx({ kind = "pos", name = "sail", org = { 0, 0 }, dest = { 100, 50 } }, "boat"))");
  ASSERT_NE(effect("boat", 0), nullptr);
  EXPECT_NE(dynamic_cast<fx_pos*>(effect("boat", 0)), nullptr);
  // A new effect rests until a script starts it.
  EXPECT_FALSE(effect("boat", 0)->is_playing());
  EXPECT_TRUE(effect("boat", 0)->is_completed());
  scene.run(R"(fx_reset("sail", "boat"))");
  EXPECT_TRUE(effect("boat", 0)->is_playing());
  // The object whose callback runs is the target when no name is given.
  scene.get("lamp")->click(0, 0);
  ASSERT_NE(effect("lamp", 0), nullptr);
  EXPECT_STREQ(effect("lamp", 0)->get_name().c_str(), "grow");
  // No current object and no name: nothing is made.
  scene.board().set_current_object(nullptr);
  scene.run(R"(attach_fx({ kind = "alpha", name = "lost" }, ""))");
  scene.run(R"(attach_fx({ kind = "alpha", name = "lost" }, "nobody"))");
  EXPECT_EQ(scene.get("lamp")->get_effects().size(), 1u);
  EXPECT_EQ(scene.get("boat")->get_effects().size(), 1u);
  // Not a table: nothing read, a plain effect without curve or connector.
  scene.run(R"(attach_fx(5, "boat"))");
  ASSERT_NE(effect("boat", 1), nullptr);
  EXPECT_EQ(effect("boat", 1)->get_curve(), nullptr);

  // The effect moves its object.
  set_game_frame_time(0.5f);
  scene.get("boat")->update();
  set_game_frame_time(0.0f);
  float x = 0, y = 0;
  scene.get("boat")->get_pos(&x, &y);
  EXPECT_FLOAT_EQ(x, 50.0f);
  EXPECT_FLOAT_EQ(y, 25.0f);
}

TEST_F(ScriptApiFx, AlphaEffectTakesOverTheObjectsFade) {
  EXPECT_TRUE(scene.get("boat")->get_fade().is_enabled());
  scene.run(R"(attach_fx({ kind = "alpha", name = "blink", no_autoplay = true }, "boat"))");
  EXPECT_FALSE(scene.get("boat")->get_fade().is_enabled());
  EXPECT_FALSE(effect("boat", 0)->is_playing());
  EXPECT_TRUE(effect("boat", 0)->is_completed());
}

TEST_F(ScriptApiFx, GlobalsReachTheFirstEffectOfTheName) {
  scene.run(R"(
    attach_fx({ kind = "scale", name = "pulse" }, "boat")
    attach_fx({ kind = "rotation", name = "pulse" }, "boat")
    attach_fx({ kind = "pos", name = "drift", org = { 0, 0 }, dest = { 10, 0 } }, "boat")
  )");
  fx* first = effect("boat", 0);
  fx* second = effect("boat", 1);
  fx_pos* drift = dynamic_cast<fx_pos*>(effect("boat", 2));
  ASSERT_TRUE(first && second && drift);
  // The globals reach only the first "pulse": the three start here.
  for (fx* e : {first, second, static_cast<fx*>(drift)}) e->restart();

  struct step {
    const char* lua;
    void (*check)(fx* first, fx* second, fx_pos* drift);
  } steps[] = {
      {R"(fx_set_play("pulse", false, "boat"))", [](fx* f, fx* s, fx_pos*) {
         EXPECT_FALSE(f->is_playing());
         EXPECT_TRUE(f->is_completed());
         EXPECT_TRUE(s->is_playing());
       }},
      {R"(done = tostring(fx_is_complete("pulse", "boat")))", nullptr},
      {R"(fx_reset("pulse", "boat"))", [](fx* f, fx*, fx_pos*) {
         EXPECT_TRUE(f->is_playing());
         EXPECT_FALSE(f->is_completed());
         EXPECT_EQ(f->get_t(), 0.0f);
       }},
      {R"(fx_set_time("pulse", 0, "boat"))", [](fx* f, fx*, fx_pos*) { EXPECT_EQ(f->get_speed(), 0.0f); }},
      {R"(fx_set_time("pulse", 4, "boat"))", [](fx* f, fx*, fx_pos*) { EXPECT_EQ(f->get_speed(), 0.25f); }},
      {R"(fx_set_t("pulse", 1.5, "boat"))", [](fx* f, fx*, fx_pos*) { EXPECT_EQ(f->get_t(), 1.0f); }},
      {R"(fx_set_dir("pulse", -1, "boat"))", [](fx* f, fx* s, fx_pos*) {
         EXPECT_EQ(f->get_dir(), -1);
         EXPECT_EQ(s->get_dir(), 1);
       }},
      {R"(fx_set_looping("pulse", true, "boat"))", [](fx* f, fx*, fx_pos*) { EXPECT_TRUE(f->is_looping()); }},
      {R"(fx_set_org("drift", 5, 6, "boat") fx_set_dest("drift", 7, 8, "boat"))", [](fx*, fx*, fx_pos* d) {
         EXPECT_EQ(d->mOrgX, 5.0f);
         EXPECT_EQ(d->mOrgY, 6.0f);
         EXPECT_EQ(d->mDestX, 7.0f);
         EXPECT_EQ(d->mDestY, 8.0f);
       }},
      // Position globals leave other kinds alone.
      {R"(fx_set_org("pulse", 1, 1, "boat") fx_fix_pos("pulse", "boat") fx_set_numeric_pos("pulse", "boat", 1, 1))",
       nullptr},
      // The object name comes second here: a number there names no object.
      {R"(fx_set_numeric_pos("drift", 12, 3, 4))", [](fx*, fx*, fx_pos* d) { EXPECT_NE(d->mTarget, nullptr) << "untouched"; }},
      {R"(fx_set_numeric_pos("drift", "boat", 30, 40) fx_fix_pos("drift", "boat"))", [](fx*, fx*, fx_pos* d) {
         EXPECT_EQ(d->mTarget, nullptr);
         EXPECT_EQ(d->mOrgX, 30.0f);
         EXPECT_EQ(d->mOrgY, 40.0f);
       }},
      // Unknown effects and objects: nothing happens.
      {R"(fx_set_t("nothing", 0.5, "boat") fx_set_t("pulse", 0.5, "nobody") missing = tostring(fx_is_complete("nothing", "boat")))",
       nullptr},
  };
  // The position effect's target is the boat until the numeric position detaches it.
  EXPECT_EQ(drift->mTarget, scene.get("boat"));
  for (const step& s : steps) {
    scene.run(s.lua);
    if (s.check) s.check(first, second, drift);
  }
  EXPECT_STREQ(scene.script().GetGlobalString("done").c_str(), "true") << "fx_is_complete answers a Lua boolean";
  EXPECT_STREQ(scene.script().GetGlobalString("missing").c_str(), "false");
}

TEST_F(ScriptApiFx, EffectsOfTheCurrentObjectWithoutAName) {
  scene.run(R"(attach_fx({ kind = "scale", name = "grow" }, "lamp"))");
  scene.board().set_current_object(scene.get("lamp"));
  scene.run(R"(fx_set_play("grow", false, "") here = tostring(fx_is_complete("grow")))");
  EXPECT_FALSE(effect("lamp", 0)->is_playing());
  EXPECT_STREQ(scene.script().GetGlobalString("here").c_str(), "true");
  scene.board().set_current_object(nullptr);
  scene.run(R"(fx_reset("grow", ""))");
  EXPECT_FALSE(effect("lamp", 0)->is_playing()) << "no current object: nothing found";
}

TEST_F(ScriptApiFx, TimedProgrammeReportsItsLocalPositionAndSwitchesTheControl) {
  struct counting_control : timed_control_callback {
    void switch_off() override { ++offs; }
    void switch_on() override { ++ons; }
    int offs = 0, ons = 0;
  };
  auto control = std::make_unique<counting_control>();
  counting_control* c = control.get();
  api->set_timed_control(std::move(control));
  scene.run(R"(
    seen = -1
    attach_fx({ kind = "timed", name = "show", program = {
      { name = "a", start_time = 0, end_time = 2, run = function() seen = timed_get_t() end } } }, "boat")
    fx_reset("show", "boat")
  )");
  set_game_frame_time(0.5f);
  scene.get("boat")->update();
  set_game_frame_time(0.0f);
  EXPECT_NEAR(scene.number("seen"), 0.25, 1e-6);
  // The entry ran twice: when the programme was started at 0, and in the update.
  EXPECT_EQ(c->offs, 2);
  EXPECT_EQ(c->ons, 2);
}

TEST_F(ScriptApiFx, GlobalsDoNothingOnceTheApiIsGone) {
  api.reset();
  scene.run(R"(attach_fx({ kind = "scale", name = "late" }, "boat") local r = fx_is_complete("late", "boat") late = tostring(r))");
  EXPECT_TRUE(scene.get("boat")->get_effects().empty());
  EXPECT_STREQ(scene.script().GetGlobalString("late").c_str(), "nil");
}

}  // namespace
