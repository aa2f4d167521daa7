// The diary button on the real game board with the demo content: the manager the board makes
// and attaches reads the table diary_button; the pointer over its polygon plays the hover
// sound and runs the book's animation forward, leaving runs it back; while the board allows no
// clicks it does not react; the board's Lua functions enable_chapter and diary_effect start the
// arrival effect (a chapter only the first time) and enable the chapter in the diary progress.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "game/stats/stats_board_fixture.h"
#include "persist/diary_progress.h"
#include "ui/diary_manager.h"

namespace {

using stats_test::StatsBoard;

class DiaryButton : public StatsBoard {
 protected:
  void SetUp() override {
    StatsBoard::SetUp();
    register_diary_manager();
  }
  void TearDown() override {
    b.reset();
    diary.reset();
    StatsBoard::TearDown();
  }
  // The demo's board in the cabin, with the diary progress the game makes right after
  // settings.lua (as StartGame, with the diary before the board).
  void Start() {
    b.reset();
    set_game_script(nullptr);
    mScript = std::make_unique<QM50::TScript>();
    set_game_script(mScript.get());
    ASSERT_TRUE(mScript->DoFile("settings.lua"));
    diary = std::make_unique<diary_progress>();
    diary->init();
    b = std::make_unique<t5_board>();
    b->set_entity_handler(&mHandler);
    b->init("game", "lv");
    b->start_game("airship1", false, true, false);
    ASSERT_TRUE(FramesUntil([&] {
      return b->persistence_status() == pers_manager::kIdle && b->get_current_scene() &&
             b->states().root_id() == kStateGame;
    }, 60));
    ASSERT_NE(Diary(), nullptr);
  }
  diary_manager* Diary() const { return Manager<diary_manager>(); }
  // The pointer away, the cabin's news over and clicks allowed.
  void Quiet() {
    Pointer(600, 300);
    ASSERT_TRUE(FramesUntil([&] { return b->allow_click_counter() == 0 && !Diary()->effect_active(); }, 100));
    Frame();
  }
  void Pointer(float x, float y) { mouse_state::instance().move(x, y); }
  float Position() const { return Diary()->animation().mAnimation.mPosition; }
  int LastFrame() const { return Diary()->animation().mAnimation.mFrameCount - 1; }

  std::unique_ptr<diary_progress> diary;
};

TEST_F(DiaryButton, TheBoardMakesTheButtonFromItsTable) {
  Start();
  diary_manager* d = Diary();
  EXPECT_EQ(b->get_diary_target(), d);
  float x = 0.0f, y = 0.0f;
  ASSERT_TRUE(b->diary_button_pos(&x, &y));
  EXPECT_FLOAT_EQ(x, 56.0f);
  EXPECT_FLOAT_EQ(y, 716.0f);
  EXPECT_EQ(d->animation().get_num_frames(), 8);
  EXPECT_EQ(d->button().mPolygon.size(), 4u);
  EXPECT_GT(d->hover_sound().variant_count(), 0u);
  EXPECT_GT(d->click_sound().variant_count(), 0u);
  EXPECT_GT(d->effect_sound().variant_count(), 0u);
  // The board goes first: the manager goes with it.
  b.reset();
}

TEST_F(DiaryButton, HoverRunsTheBookForwardAndLeavingRunsItBack) {
  Start();
  Quiet();
  const int plays = Diary()->hover_plays();
  Pointer(56, 716);
  Frame();
  EXPECT_TRUE(Diary()->hover());
  EXPECT_EQ(Diary()->hover_plays(), plays + 1);
  ASSERT_TRUE(FramesUntil([&] { return Position() >= float(LastFrame()); }, 40, 0.05f));
  // Resting there, silent.
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_EQ(Diary()->hover_plays(), plays + 1);
  EXPECT_FLOAT_EQ(Position(), float(LastFrame()));
  Pointer(300, 716);
  Frame();
  EXPECT_FALSE(Diary()->hover());
  EXPECT_EQ(Diary()->hover_plays(), plays + 2);
  ASSERT_TRUE(FramesUntil([&] { return Position() <= 0.0f; }, 40, 0.05f));
  EXPECT_EQ(Diary()->hover_plays(), plays + 2);
}

TEST_F(DiaryButton, NoReactionWhileTheBoardAllowsNoClicks) {
  Start();
  Quiet();
  const int plays = Diary()->hover_plays();
  b->set_allow_click_counter(1);
  Pointer(56, 716);
  for (int i = 0; i < 5; ++i) Frame();
  EXPECT_FALSE(Diary()->hover());
  EXPECT_EQ(Diary()->hover_plays(), plays);
  EXPECT_FLOAT_EQ(Position(), 0.0f);
  b->set_allow_click_counter(0);
  Frame();
  EXPECT_TRUE(Diary()->hover());
}

// The book is drawn over the game at its place, only while the board has the button switched on.
TEST_F(DiaryButton, TheBookIsDrawnAtItsPlaceWhileSwitchedOn) {
  Start();
  Quiet();
  const std::vector<uint32_t> on = Shot("diary_button_on.png", 0.0f);
  Diary()->set_active(false);
  const std::vector<uint32_t> off = Shot("diary_button_off.png", 0.0f);
  Diary()->set_active(true);
  // The pixels around the button's place (56, 716) that differ clearly between the two.
  int changed = 0;
  for (int y = 716 - 40; y < 716 + 40; ++y)
    for (int x = 56 - 40; x < 56 + 40; ++x) {
      const uint32_t p = on[size_t(y * kW + x)], q = off[size_t(y * kW + x)];
      if (std::abs(int(p & 0xFF) - int(q & 0xFF)) + std::abs(int((p >> 8) & 0xFF) - int((q >> 8) & 0xFF)) +
              std::abs(int((p >> 16) & 0xFF) - int((q >> 16) & 0xFF)) > 60)
        ++changed;
    }
  EXPECT_GE(changed, 300);
}

TEST_F(DiaryButton, ThePolygonTakesTheLowerEndOfAnEdgeAndNotTheUpper) {
  diary_manager owner;
  diary_button& button = owner.button();
  EXPECT_FALSE(button.hit_test(0, 0)) << "an empty polygon is never hit";
  // A square from (10, 10) to (20, 20) and a triangle.
  button.mPolygon = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  const struct {
    float x, y;
    bool inside;
  } square[] = {{15, 15, true}, {15, 10, true}, {15, 20, false}, {10, 15, true}, {20, 15, false},
                {5, 15, false},  {15, 25, false}, {15, 9.99f, false}};
  for (const auto& c : square) EXPECT_EQ(button.hit_test(c.x, c.y), c.inside) << c.x << "," << c.y;
  button.mPolygon = {{0, 0}, {40, 0}, {20, 30}};
  EXPECT_TRUE(button.hit_test(20, 10));
  EXPECT_FALSE(button.hit_test(5, 20));
  EXPECT_FALSE(button.hit_test(35, 20));
}

TEST_F(DiaryButton, AChapterBringsNewsOnceAndIsEnabledInTheDiary) {
  Start();
  // The cabin enabled the journey's first chapter when it was entered, with the news.
  EXPECT_TRUE(diary->has_chapter("crossing"));
  EXPECT_STREQ(diary->current_area().c_str(), "airship");
  EXPECT_EQ(b->diary_notices(), 1);
  const int before = b->diary_notices();
  Lua("enable_chapter('harbour')");
  EXPECT_EQ(b->diary_notices(), before + 1);
  EXPECT_TRUE(Diary()->effect_active());
  EXPECT_TRUE(Diary()->particles().is_active());
  EXPECT_TRUE(diary->has_chapter("harbour"));
  EXPECT_STREQ(diary->current_area().c_str(), "village");
  EXPECT_EQ(std::string(mStore->get_user_str("chapters", "").c_str()).find("harbour|") != std::string::npos, true);
  Lua("enable_chapter('harbour')");
  EXPECT_EQ(b->diary_notices(), before + 1);
  Lua("diary_effect()");
  EXPECT_EQ(b->diary_notices(), before + 2);
  b.reset();
  EXPECT_EQ(LuaString("type(enable_chapter)") + LuaString("type(diary_effect)"), "nilnil");
}

// diary_button: rise 1.5 s, fall 1.0 s.
TEST_F(DiaryButton, TheArrivalEffectRisesThenFallsAndARestartKeepsTheParticlesOnAFullRise) {
  Start();
  Quiet();
  Diary()->start_getting_effect();
  EXPECT_TRUE(Diary()->hover()) << "the book opens as under the pointer";
  for (int i = 0; i < 10; ++i) Frame(0.1f);  // 1.0 s into the rise
  EXPECT_TRUE(Diary()->effect_rising());
  Diary()->start_getting_effect();
  for (int i = 0; i < 14; ++i) Frame(0.1f);  // 1.4 s after the second start
  EXPECT_TRUE(Diary()->effect_rising());
  EXPECT_TRUE(Diary()->particles().is_active());
  Frame(0.1f);
  Frame(0.1f);
  EXPECT_FALSE(Diary()->effect_rising());
  EXPECT_FALSE(Diary()->particles().is_active());
  EXPECT_FALSE(Diary()->hover()) << "the book closes when the rise is over";
  EXPECT_TRUE(Diary()->effect_active()) << "falling";
  ASSERT_TRUE(FramesUntil([&] { return !Diary()->effect_active(); }, 12));
}

// A start during the fall: the fall runs on and ends the effect before the new rise is over.
TEST_F(DiaryButton, AStartDuringTheFallEndsWithTheFall) {
  Start();
  Quiet();
  Diary()->start_getting_effect();
  ASSERT_TRUE(FramesUntil([&] { return !Diary()->effect_rising(); }, 30));
  ASSERT_TRUE(Diary()->effect_active());
  Diary()->start_getting_effect();
  EXPECT_TRUE(Diary()->effect_rising());
  ASSERT_TRUE(FramesUntil([&] { return !Diary()->effect_active(); }, 12)) << "within the fall time of 1 s";
  EXPECT_FALSE(Diary()->effect_rising());
  EXPECT_FALSE(Diary()->particles().is_active());
  EXPECT_FALSE(Diary()->hover()) << "the book closes";
}

}  // namespace
