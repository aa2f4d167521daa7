// The skip button on the game's board with the demo content: the deck arms it for its wheel
// puzzle (once the wheel can hold a course), it charges over the frames and, spent, runs the
// scene's skip function and counts a skip in the profile; the charge left is remembered per scene
// across visits; arming again during a visit keeps the charge that runs; the saved table "skip"
// arms it again from the start; the panel on the offscreen device.

#include <gtest/gtest.h>

#include <string>

#include "objects/obj_switch.h"
#include "stats_board_fixture.h"

namespace stats_test {
namespace {

class SkipButton : public StatsBoard {
 public:
  // Frames of dt seconds until the skip is charged (at most n).
  bool ChargeUp(int n = 400, float dt = 0.5f) {
    return FramesUntil([&] { return Skip()->charged(); }, n, dt);
  }
};

TEST_F(SkipButton, TheDeckArmsItAndTheChargedButtonSolvesTheWheelAndCountsASkip) {
  ASSERT_NO_FATAL_FAILURE(StartGame());
  skip_button_manager* s = Skip();
  ASSERT_TRUE(s && s->configured());
  EXPECT_FALSE(s->armed()) << "the cabin is no puzzle";
  // Chart and compass already in the deck's binnacle: its wheel can hold a course.
  Lua("lv_g.binnacle_ready = true");
  ASSERT_NO_FATAL_FAILURE(ChangeTo("airship2"));
  EXPECT_TRUE(s->armed());
  EXPECT_TRUE(s->charging());
  EXPECT_FLOAT_EQ(s->charge_time(), 45.0f);
  EXPECT_TRUE(s->has_callback());
  EXPECT_TRUE(s->charging_area().is_clickable());
  EXPECT_FALSE(s->button().is_clickable());
  // A click while it charges says so.
  s->charging_area().click(0, 0);
  EXPECT_EQ(Description(), Text("skip_button_charging"));
  // The panel slides out of its rest place (off the right edge) while it charges.
  float rest_x = 0.0f;
  Frame();
  ASSERT_TRUE(ChargeUp());
  s->background().get_pos(&rest_x, nullptr);
  EXPECT_LT(rest_x, 1024.0f - 60.0f) << "the panel is out";
  EXPECT_FALSE(s->charging_area().is_clickable());
  s->button().click(0, 0);
  auto* wheel = dynamic_cast<obj_switch*>(b->get_current_scene()->find("wheel"));
  ASSERT_TRUE(wheel);
  EXPECT_EQ(wheel->get_state(), 2) << "the skip turned the wheel into the wind";
  EXPECT_EQ(mStore->get_user_int("puzzle_skips", 0), 1);
  EXPECT_FALSE(s->armed()) << "the solved puzzle put the skip away";
  EXPECT_EQ(s->records().count("airship2"), 0u);
  EXPECT_TRUE(Progress()->task("set_course")->is_done());
  // Solved, the deck arms no skip on the next visit.
  ASSERT_NO_FATAL_FAILURE(ChangeTo("airship1"));
  ASSERT_NO_FATAL_FAILURE(ChangeTo("airship2"));
  EXPECT_FALSE(s->armed());
}

TEST_F(SkipButton, TheChargeLeftIsRememberedPerSceneAcrossVisits) {
  ASSERT_NO_FATAL_FAILURE(StartGame());
  skip_button_manager* s = Skip();
  struct visit_case {
    const char* what;
    float charged_seconds;  // charged before leaving (-1: until charged)
    float t_on_return;      // the t the scene asks for on return
    bool charged_on_return;
    float left_on_return;   // seconds left on return
  } cases[] = {
      {"40 percent left", 60.0f, 100.0f, false, 40.0f},
      {"left right after arming", 0.0f, 30.0f, false, 100.0f},
      {"left charged", -1.0f, 100.0f, true, 0.0f},
  };
  for (const visit_case& c : cases) {
    SCOPED_TRACE(c.what);
    Lua("skip_set_w_table({f = 'cabin_skip', t = 100})");
    ASSERT_TRUE(s->armed());
    if (c.charged_seconds > 0.0f) {
      for (int i = 0; i < int(c.charged_seconds); ++i) Frame(1.0f);
    } else if (c.charged_seconds < 0.0f) {
      ASSERT_TRUE(ChargeUp(200, 1.0f));
    }
    ASSERT_NO_FATAL_FAILURE(ChangeTo("airship2"));
    Lua("skip_unset()");
    ASSERT_NO_FATAL_FAILURE(ChangeTo("airship1"));
    EXPECT_FALSE(s->armed());
    Lua("skip_set_w_table({f = 'cabin_skip', t = " + std::to_string(c.t_on_return) + "})");
    EXPECT_EQ(s->charged(), c.charged_on_return);
    // (The fade of the scene change takes a few frames of charge.)
    EXPECT_NEAR(s->charge_left(), c.left_on_return, 1.5f);
    // A skip taken forgets the scene: the next arming charges from the start.
    ASSERT_TRUE(ChargeUp(200, 1.0f));
    s->skip_pressed();
    EXPECT_EQ(s->records().count("airship1"), 0u);
    Lua("skip_unset()");
    Lua("skip_set_w_table({f = 'cabin_skip', t = 7})");
    EXPECT_FALSE(s->charged());
    EXPECT_NEAR(s->charge_left(), 7.0f, 0.01f);
    Lua("skip_unset()");
  }
  EXPECT_EQ(mStore->get_user_int("puzzle_skips", 0), 0) << "no function named cabin_skip: nothing ran, nothing counted";
}

TEST_F(SkipButton, ArmingAgainDuringAVisitKeepsTheChargeThatRuns) {
  ASSERT_NO_FATAL_FAILURE(StartGame());
  skip_button_manager* s = Skip();
  Lua("function cabin_skip() skipped = (skipped or 0) + 1 end");
  Lua("skip_set_w_table({f = 'cabin_skip', t = 20})");
  for (int i = 0; i < 5; ++i) Frame(1.0f);
  const float left = s->charge_left();
  EXPECT_NEAR(left, 15.0f, 0.6f);
  Lua("skip_set_w_table({f = 'cabin_skip', t = 50})");
  EXPECT_FALSE(s->charged()) << "not charged at once";
  EXPECT_NEAR(s->charge_left(), left, 0.01f) << "the running charge goes on";
  ASSERT_TRUE(ChargeUp(40, 1.0f));
  s->button().click(0, 0);
  EXPECT_EQ(LuaNumber("skipped"), 1);
  EXPECT_EQ(mStore->get_user_int("puzzle_skips", 0), 1);
}

TEST_F(SkipButton, ALoadArmsTheSavedSkipAgainFromTheStartWithTheSavedTime) {
  ASSERT_NO_FATAL_FAILURE(StartGame());
  Lua("skip_set_w_table({f = 'cabin_skip', t = 33})");
  for (int i = 0; i < 10; ++i) Frame(1.0f);
  Save();
  ASSERT_NO_FATAL_FAILURE(StartGame());
  skip_button_manager* s = Skip();
  EXPECT_TRUE(s->armed());
  EXPECT_EQ(std::string(s->callback_name().c_str()), "cabin_skip");
  EXPECT_FLOAT_EQ(s->charge_time(), 33.0f);
  EXPECT_NEAR(s->charge_left(), 33.0f, 0.2f) << "charging again from the start";
  // A saved name is a name, never code.
  Save();
  std::string saved = Entry("game_skip");
  ASSERT_FALSE(saved.empty());
  PutEntry("game_skip", "game_skip = {skip_on = true, f = \"x\\\" injected = 1 --\", t = 5}");
  ASSERT_NO_FATAL_FAILURE(StartGame());
  EXPECT_EQ(LuaString("injected"), "nil");
  EXPECT_TRUE(Skip()->armed());
  EXPECT_EQ(std::string(Skip()->callback_name().c_str()), "x\" injected = 1 --");
  EXPECT_FALSE(Skip()->has_callback());
}

// A skip armed without a time of its own charges over skip_conf.time_to_pop (90 s in the demo);
// in developer mode with hyperactive set, every skip charges in one second.
TEST_F(SkipButton, ASkipWithoutATimeTakesTheDefaultAndHyperactiveTakesOneSecond) {
  const struct {
    const char* what;
    bool hyperactive;
    const char* arm;
    float left;
  } cases[] = {
      {"no time", false, "skip_set_w_table({f = 'cabin_skip'})", 90.0f},
      {"a time of 0", false, "skip_set_w_table({f = 'cabin_skip', t = 0})", 90.0f},
      {"a negative time", false, "skip_set_w_table({f = 'cabin_skip', t = -3})", 90.0f},
      {"hyperactive", true, "skip_set_w_table({f = 'cabin_skip', t = 40})", 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    set_cheat_mode(c.hyperactive);
    ASSERT_NO_FATAL_FAILURE(StartGame("airship1", c.hyperactive ? "hyperactive = 1" : ""));
    Lua(c.arm);
    set_cheat_mode(false);
    ASSERT_TRUE(Skip()->armed());
    EXPECT_NEAR(Skip()->charge_left(), c.left, 0.01f);
  }
}

TEST_F(SkipButton, NoSkipsInTheHardGame) {
  mStore->set_user_int("diff_hard", 1);
  ASSERT_NO_FATAL_FAILURE(StartGame());
  ASSERT_TRUE(is_hard());
  Lua("skip_set_w_table({f = 'cabin_skip', t = 10})");
  EXPECT_FALSE(Skip()->armed());
}

TEST_F(SkipButton, ThePanelOnScreen) {
  ASSERT_NO_FATAL_FAILURE(StartGame());
  Lua("skip_set_w_table({f = 'cabin_skip', t = 10})");
  for (int i = 0; i < 30; ++i) Frame(0.1f);
  const std::vector<uint32_t> shot = Shot("skip_panel.png");
  float x = 0.0f, y = 0.0f;
  Skip()->background().get_pos(&x, &y);
  // The charge bar has grown to about a third: amber at its left end, seen through the plate.
  const uint32_t bar = shot[size_t(y + 20) * kW + size_t(x - 63 + 12)];
  EXPECT_GT((bar >> 16) & 0xFF, 150u) << std::hex << bar;
}

// A skip function may arm the next skip or unset the skip while it runs: the one armed stays
// (told by the count of callbacks stored, whatever address it got), and an unset leaves nothing
// behind that a later click could run.
TEST_F(SkipButton, ASkipFunctionThatArmsTheNextSkipKeepsItAndOneThatUnsetsLeavesNothing) {
  ASSERT_NO_FATAL_FAILURE(StartGame());
  skip_button_manager* s = Skip();
  Lua("function cabin_skip() first = (first or 0) + 1; skip_set_w_table({f = 'cabin_skip2', t = 5}) end");
  Lua("function cabin_skip2() second = (second or 0) + 1; skip_unset() end");
  Lua("skip_set_w_table({f = 'cabin_skip', t = 5})");
  ASSERT_TRUE(ChargeUp(40, 1.0f));
  s->button().click(0, 0);
  EXPECT_EQ(LuaNumber("first"), 1);
  EXPECT_TRUE(s->has_callback()) << "the skip the function armed stays armed";
  EXPECT_EQ(std::string(s->callback_name().c_str()), "cabin_skip2");
  EXPECT_TRUE(s->charged()) << "armed again during the visit: the charge has run";
  s->button().click(0, 0);
  EXPECT_EQ(LuaNumber("second"), 1);
  EXPECT_FALSE(s->armed());
  EXPECT_FALSE(s->has_callback());
  EXPECT_FALSE(s->button().is_clickable()) << "nothing left to click";
  EXPECT_EQ(mStore->get_user_int("puzzle_skips", 0), 2);
  // A skip taken whose function arms nothing is spent: a second click counts nothing.
  Lua("skip_set_w_table({f = 'cabin_skip3', t = 5})");
  Lua("function cabin_skip3() third = (third or 0) + 1 end");
  Lua("skip_unset()");
  Lua("skip_set_w_table({f = 'cabin_skip3', t = 5})");
  ASSERT_TRUE(ChargeUp(40, 1.0f));
  s->button().click(0, 0);
  s->button().click(0, 0);
  EXPECT_EQ(LuaNumber("third"), 1);
  EXPECT_FALSE(s->button().is_clickable());
  EXPECT_FALSE(s->button().is_charged());
  EXPECT_EQ(mStore->get_user_int("puzzle_skips", 0), 3);
}

// The button as the game's button: normal, hover and pressed images from misc/skip/ with the
// game's sounds; charging it shows its normal face and takes no hover, charged its own face in
// a pulsing glow, and the bar stays full.
TEST_F(SkipButton, ChargingAndChargedLookDifferentAndTheChargedButtonHoversAndPresses) {
  ASSERT_NO_FATAL_FAILURE(StartGame());
  skip_button_manager* s = Skip();
  Lua("skip_set_w_table({f = 'cabin_skip', t = 10})");
  for (int i = 0; i < 30; ++i) Frame(0.1f);
  for (int slot : {button::kNormal, button::kHover, button::kPressed})
    EXPECT_NE(s->button().images().get_frame(slot), nullptr) << "image " << slot;
  EXPECT_FALSE(s->button().is_charged());
  EXPECT_FALSE(s->button().is_clickable()) << "no hover while it charges";
  float x = 0.0f, y = 0.0f;
  s->button().get_pos(&x, &y);
  const std::vector<uint32_t> charging = Shot("skip_charging.png");
  ASSERT_TRUE(ChargeUp(200, 0.1f));
  for (int i = 0; i < 5; ++i) Frame(0.1f);
  EXPECT_TRUE(s->button().is_charged());
  EXPECT_GT(s->button().glow_alpha(), 0.0f);
  const float glow_before = s->button().glow_alpha();
  Frame(0.3f);
  EXPECT_NE(s->button().glow_alpha(), glow_before) << "the glow pulses";
  const std::vector<uint32_t> charged = Shot("skip_charged.png");
  int changed = 0;
  for (int py = int(y) - 19; py < int(y) + 19; ++py)
    for (int px = int(x) - 58; px < int(x) + 58; ++px) {
      const uint32_t a = charging[size_t(py) * kW + size_t(px)], b = charged[size_t(py) * kW + size_t(px)];
      changed += ((a >> 16) & 0xFF) + 40 < ((b >> 16) & 0xFF) ? 1 : 0;
    }
  EXPECT_GT(changed, 1500) << "the charged face is amber where the charging one is teal";
  // The bar stays full once charged: amber at its right end too.
  float bx = 0.0f, by = 0.0f;
  s->background().get_pos(&bx, &by);
  const uint32_t bar_end = charged[size_t(by + 20) * kW + size_t(bx + 63 - 12)];
  EXPECT_GT((bar_end >> 16) & 0xFF, 150u) << std::hex << bar_end;
  // Hover and press: the button's own images and sounds.
  const int hovers = s->button().hover_plays(), presses = s->button().press_plays();
  s->button().on_hover();
  EXPECT_EQ(s->button().shown_slot(), button::kHover);
  EXPECT_EQ(s->button().hover_plays(), hovers + 1);
  s->button().click(0, 0);
  EXPECT_EQ(s->button().press_plays(), presses + 1);
}

}  // namespace
}  // namespace stats_test
