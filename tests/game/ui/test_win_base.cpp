// The game window bases through the real window script: effects read from the style table,
// the redraw timer, the frame time, input recorded for game code, and the named-child helpers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/game_globals.h"
#include "base/game_frame_time.h"
#include "base/key_input.h"
#include "core/script/luatable.h"
#include "core/window/button.h"
#include "core/window/text.h"
#include "entities/ent_2d.h"
#include "entities/ent_handler.h"
#include "entities/mouse_state.h"
#include "support/windowscript_support.h"
#include "ui/game_button.h"
#include "ui/win_base_fx.h"
#include "ui/win_effect.h"
#include "ui/win_fx_dispenser.h"

using namespace wsctest;

namespace {

// The log shared by the recording effects and the tests, in the order of the calls. Tests clear it
// just before the step they check, so the "init" lines from building the window don't count.
std::vector<std::string> gCalls;

// An effect that records its calls with the value of its entry's "tag".
class rec_effect : public win_effect {
 public:
  void init(QM50::TLuaTable* entry, win_base_fx* window) override {
    win_effect::init(entry, window);
    mTag = entry->GetString("tag", "").c_str();
    gCalls.push_back("init " + mTag);
  }
  void draw() override { gCalls.push_back("draw " + mTag); }
  void post_draw() override { gCalls.push_back("post " + mTag); }

 private:
  std::string mTag;
};

class rec_dispenser : public win_fx_dispenser {
 public:
  // A kind other than "rec" yields nullptr, so an entry with an unknown type or with none at all
  // shows how the window deals with an effect that could not be made.
  win_effect* create(const QM50::str& kind) override { return kind == str("rec") ? new rec_effect : nullptr; }
};

class WinBase : public ScriptWindowFixture {
 protected:
  // The dispenser has to be in place before a window is made, since the effects are created while
  // the window script builds it. The pushed 'host' is the modal that the tests' windows open over.
  void SetUp() override {
    ScriptWindowFixture::SetUp();
    gCalls.clear();
    set_game_win_effects(&dispenser);
    script->RegisterWindowType("win_fx", win_base_fx::ClassId());
    script->RegisterWindowType("GameButton", game_button::ClassId());
    Run("PushModal('host')");
  }
  // The dispenser is a member of the fixture, so the global pointer to it is dropped before it
  // dies. The mouse state is a singleton and would carry presses and clicks into the next test.
  void TearDown() override {
    set_game_win_effects(nullptr);
    mouse_state::instance().reset();
    ScriptWindowFixture::TearDown();
  }
  // The style is pasted into the Lua table as source text. An empty one leaves a trailing comma,
  // which Lua accepts.
  win_base_fx* Make(const std::string& style) {
    Run("win_fx{ name = 'w', x = 0, y = 0, w = 200, h = 100, " + style + " }()");
    return win_base_fx::Cast(Find("w"));
  }
  void DrawAll() {
    wm->Draw();
  }

  rec_dispenser dispenser;
};

TEST_F(WinBase, EffectsAreReadInOrderUpToTheFirstMissingEntry) {
  // In the third case entries 2 and 3 give no effect, yet reading goes on to entry 4. In the last
  // two cases index 2 holds nil or a string, which ends the reading, so the valid entry 3 is never
  // reached.
  const struct {
    const char* style;
    std::vector<std::string> inits;
  } cases[] = {
      {"", {}},
      {"effects = {}", {}},
      {"effects = {{type = 'rec', tag = '1'}, {type = 'unknown', tag = 'x'}, {tag = 'y'}, {type = 'rec', tag = '4'}}",
       {"init 1", "init 4"}},
      {"effects = {{type = 'rec', tag = '1'}, [3] = {type = 'rec', tag = '3'}}", {"init 1"}},
      {"effects = {{type = 'rec', tag = '1'}, 'not a table', {type = 'rec', tag = '3'}}", {"init 1"}},
  };
  for (const auto& c : cases) {
    gCalls.clear();
    win_base_fx* w = Make(c.style);
    ASSERT_NE(w, nullptr) << c.style;
    EXPECT_EQ(gCalls, c.inits) << c.style;
    EXPECT_EQ(w->effect_count(), c.inits.size());
    EXPECT_EQ(w->refresh_time(), 16);
    // A fresh host for each case, so that Find("w") can't meet the window of the case before.
    Run("PopModal() PushModal('host')");
  }
  // Without a factory no effect is made.
  set_game_win_effects(nullptr);
  gCalls.clear();
  EXPECT_EQ(Make("effects = {{type = 'rec', tag = '1'}}")->effect_count(), 0u);
}

TEST_F(WinBase, FrameTimeIsCappedAndFrozenWhileInactive) {
  win_base_fx* w = Make("effects = {{type = 'rec', tag = 'a'}}");
  ASSERT_NE(w, nullptr);
  gCalls.clear();
  gNow += 2000;
  DrawAll();
  // The clock counts milliseconds: 2000 of them are 2.0 seconds of real time, but game time
  // advances by no more than 0.3 in one frame. The 16 ms frame below is under the cap and passes
  // unchanged as 0.016.
  EXPECT_FLOAT_EQ(game_frame_time(), 0.3f);
  EXPECT_FLOAT_EQ(real_frame_time(), 2.0f);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"draw a", "post a"}));
  gNow += 16;
  DrawAll();
  EXPECT_FLOAT_EQ(game_frame_time(), 0.016f);
  gCalls.clear();
  w->set_inactive(true);
  // Time does pass here, so the zeros below come from the inactive window and not from a clock
  // that stood still.
  gNow += 100;
  DrawAll();
  EXPECT_EQ(game_frame_time(), 0.0f);
  EXPECT_EQ(real_frame_time(), 0.0f);
  EXPECT_TRUE(gCalls.empty()) << "effects neither draw nor post-draw while inactive";
}

TEST_F(WinBase, RedrawIsRequestedEveryRefreshTime) {
  win_base_fx* w = Make("refresh_time = 40");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->refresh_time(), 40);
  Pass(1);
  // Drawing uses up the pending request, so a later one must come from the timer. After it 20 ms
  // is short of the refresh time of 40, and 20 + 25 = 45 is past it.
  DrawAll();
  EXPECT_FALSE(wm->IsRedrawNeeded());
  Pass(20);
  EXPECT_FALSE(wm->IsRedrawNeeded());
  Pass(25);
  EXPECT_TRUE(wm->IsRedrawNeeded()) << "the timer fired after 40 ms";
  w->set_inactive(true);
  // Clears the request the timer has just made; otherwise the check after the next 45 ms would
  // pass without a new one.
  DrawAll();
  Pass(45);
  EXPECT_TRUE(wm->IsRedrawNeeded()) << "an inactive window still asks for redraws";
}

TEST_F(WinBase, InputIsRecordedForGameCode) {
  win_base_fx* w = Make("");
  ASSERT_NE(w, nullptr);
  mouse_state& mouse = mouse_state::instance();
  mouse.reset();
  Event(QM50::TInputEvent::kMouseMove, 30, 40);
  EXPECT_FLOAT_EQ(mouse.mX, 30.0f);
  EXPECT_FLOAT_EQ(mouse.mY, 40.0f);
  Event(QM50::TInputEvent::kLeftDown, 31, 41);
  EXPECT_TRUE(mouse.is_down(0));
  Event(QM50::TInputEvent::kLeftUp, 31, 41);
  EXPECT_FALSE(mouse.is_down(0));
  float x = 0, y = 0;
  // The click outlasts the release: the button is already up, but the click waits, with its
  // position, until it is taken.
  EXPECT_TRUE(mouse.take_click(0, &x, &y));
  EXPECT_FLOAT_EQ(x, 31.0f);
  // Right button: code 1 down, 0 up; other codes are swallowed without a change.
  EXPECT_TRUE(w->OnMouseButtonEvent(QM50::TPoint(5, 6), 1));
  EXPECT_TRUE(mouse.is_down(1));
  EXPECT_TRUE(w->OnMouseButtonEvent(QM50::TPoint(5, 6), 2));
  EXPECT_TRUE(mouse.is_down(1));
  EXPECT_TRUE(w->OnMouseButtonEvent(QM50::TPoint(5, 6), 0));
  EXPECT_FALSE(mouse.is_down(1));
  EXPECT_TRUE(mouse.take_click(1, &x, &y)) << "the right press is a click too";
  EXPECT_FLOAT_EQ(x, 5.0f);
  EXPECT_FLOAT_EQ(y, 6.0f);

  key_input& keys = game_key_input();
  EXPECT_FALSE(w->OnKeyDown('C', 1)) << "without cheat mode the key only reaches the key state";
  EXPECT_EQ(keys.modifiers(), 1);
  EXPECT_TRUE(keys.peek_key('C', 10));
  EXPECT_TRUE(w->OnKeyUp('C'));
  EXPECT_FALSE(keys.peek_key('C', 0));
  keys.text_capture = true;
  EXPECT_FALSE(w->OnChar("z"));
  EXPECT_STREQ(keys.pop_text(0).c_str(), "z");
  // The key state is shared with the window code and this fixture's TearDown resets only the
  // mouse, so capture is switched off here.
  keys.text_capture = false;

  // A window away from the screen's corner (a message box) records the pointer on the screen.
  Run("PopModal() PushModal('host')");
  Run("win_fx{ name = 'box', x = 50, y = 60, w = 100, h = 80 }()");
  ASSERT_NE(Find("box"), nullptr);
  // Inside the box this point is (20, 30), so recording window coordinates by mistake would show
  // up below.
  Event(QM50::TInputEvent::kMouseMove, 70, 90);
  EXPECT_FLOAT_EQ(mouse.mX, 70.0f);
  EXPECT_FLOAT_EQ(mouse.mY, 90.0f);
}

TEST_F(WinBase, AGameButtonKeepsTheGamesPointerOnTheScreen) {
  Run("win_fx{ name = 'w', x = 0, y = 0, w = 400, h = 300,"
      " Window{ name = 'panel', x = 50, y = 40, w = 300, h = 200,"
      "   GameButton{ name = 'b', x = 100, y = 50, w = 60, h = 30 } } }()");
  auto* b = QM50::TButton::Cast(Find("b"));
  ASSERT_NE(b, nullptr);
  mouse_state& mouse = mouse_state::instance();
  mouse.reset();
  // The button's corner on the screen is (50 + 100, 40 + 50) = (150, 90), so this point lies 20
  // right of it and 10 below, within its 60 x 30.
  Event(QM50::TInputEvent::kMouseMove, 170, 100);  // over the button, which takes the move
  EXPECT_FLOAT_EQ(mouse.mX, 170.0f);
  EXPECT_FLOAT_EQ(mouse.mY, 100.0f);
  EXPECT_EQ(b->GetState(), QM50::TButton::kHover) << "the button's own rollover goes on";
}

// Records the hover and the clicks the window's entity handler gives it.
class rec_entity : public ent_2d {
 public:
  void on_hover() override { ++hovers; }
  void click(float, float) override { ++clicks; }
  int hovers = 0;
  int clicks = 0;
};

TEST_F(WinBase, EntitiesGetHoverAndClicksOnlyWhileTheWindowIsActive) {
  win_base_fx* w = Make("");
  ASSERT_NE(w, nullptr);
  rec_entity e;
  e.set_pos(10, 10);
  e.set_size(40, 30);
  e.set_clickable(true);
  const int layer = w->entities()->add_layer(nullptr);
  w->entities()->add(layer, &e);
  Event(QM50::TInputEvent::kMouseMove, 20, 20);
  DrawAll();
  EXPECT_GT(e.hovers, 0);
  Event(QM50::TInputEvent::kLeftDown, 20, 20);
  Event(QM50::TInputEvent::kLeftUp, 20, 20);
  DrawAll();
  EXPECT_EQ(e.clicks, 1);

  w->set_inactive(true);
  // Hovers start again from zero, while clicks keeps its 1, so a click that got through would make
  // it 2.
  e.hovers = 0;
  Event(QM50::TInputEvent::kLeftDown, 21, 21);
  Event(QM50::TInputEvent::kLeftUp, 21, 21);
  DrawAll();
  EXPECT_EQ(e.hovers, 0);
  EXPECT_EQ(e.clicks, 1) << "an inactive window's entities take no click";
  w->set_inactive(false);
  DrawAll();
  EXPECT_GT(e.hovers, 0);
  // The entity lives on this function's stack and the window lasts until TearDown, so the layer
  // must let go of it first.
  w->entities()->clear_layer(layer);
}

TEST_F(WinBase, NamedChildHelpersReachAnyDepth) {
  Run("win_fx{ name = 'w', w = 200, h = 100,"
      " Window{ name = 'box', w = 50, h = 50, Text{ name = 'label', w = 40, h = 10, text = 'old' } } }()");
  win_base_fx* w = win_base_fx::Cast(Find("w"));
  ASSERT_NE(w, nullptr);
  QM50::TWindow* label = Find("label");
  ASSERT_NE(label, nullptr);
  w->show_child("label", false);
  EXPECT_EQ(label->GetFlags() & QM50::TWindow::kVisible, 0u);
  w->show_child("label", true);
  EXPECT_NE(label->GetFlags() & QM50::TWindow::kVisible, 0u);
  w->enable_child("box", false);
  EXPECT_EQ(Find("box")->GetFlags() & QM50::TWindow::kEnabled, 0u);
  w->set_child_text("label", "new");
  EXPECT_STREQ(QM50::TText::Cast(label)->GetText().c_str(), "new");
  // A name that no child has, and a child that is not a text, must be ignored. No check follows:
  // the calls only have to return.
  w->set_child_text("missing", "x");
  w->show_child("missing", false);
  w->set_child_text("box", "not a text");
}

}  // namespace
