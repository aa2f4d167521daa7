// Buttons: state images by type, the mouse, clicks with actions, radio groups, masks and
// sounds.

#include <gtest/gtest.h>

#include <string>

#include "core/sound/soundmanager.h"
#include "core/window/button.h"
#include "host/dsound/mixer.h"
#include "core/render/texture.h"
#include "support/windowscript_support.h"

namespace {

using namespace QM50;
using wsctest::ScriptWindowFixture;

// Drives buttons from both sides: a Lua script describes the dialog and waits in it, while the
// test sends mouse and key events and reads the button objects or the script's globals.
class ButtonTest : public ScriptWindowFixture {
 protected:
  // Opens a dialog made of the entries and returns once the script waits in it.
  void Open(const std::string& entries) {
    // The entries are pasted into the Lua table as they are, so they must be valid Lua separated
    // by commas. Each call uses the same file name again, and the image test closes its dialog by
    // that name.
    const std::string file = Dialog("buttons.lua", "MakeDialog{ " + entries + " }\n");
    // The assignment happens only when DoModal returns, so result stays nil for as long as the
    // dialog is open.
    Start("result = DoModal('" + file + "')");
  }
  // Looks the button up at the time of the call, so after another Open it has to be fetched again.
  TButton* Button(const char* name) { return TButton::Cast(Find(name)); }
  // The names of the button's visible images.
  std::string Shown(TButton* b) {
    // Each name is followed by a space, so comparing with "image0 " also proves that no second
    // image is visible.
    std::string out;
    TFnSpider each([&out](TWindow* w) {
      if (w->GetFlags() & TWindow::kVisible) out += std::string(w->GetName().c_str()) + " ";
      return true;
    });
    b->VisitChildren(each, true);
    return out;
  }
};

struct LayerCase {
  const char* graphics;
  int type;
  bool on;
  int state;
  const char* shown;
};

// With type 0 the state is the image number. With types 1 and 2 the images come in pairs, off then
// on: the first pair serves state 0 and the second state 2, so an on button in state 2 shows 2 + 1
// = image3. In state 1 an on button shows the off image, image0.
TEST_F(ButtonTest, EachStateShowsItsImage) {
  const LayerCase cases[] = {
      {"{'n.png', 'p.png', 'h.png'}", 0, false, 0, "image0 "},
      {"{'n.png', 'p.png', 'h.png'}", 0, false, 1, "image1 "},
      {"{'n.png', 'p.png', 'h.png'}", 0, false, 2, "image2 "},
      {"{'n.png', '', 'h.png'}", 0, false, 1, "image0 "},  // an empty entry repeats the one before
      {"{'off.png', 'on.png', 'hoff.png', 'hon.png'}", 1, false, 0, "image0 "},
      {"{'off.png', 'on.png', 'hoff.png', 'hon.png'}", 1, true, 0, "image1 "},
      {"{'off.png', 'on.png', 'hoff.png', 'hon.png'}", 1, true, 1, "image0 "},
      {"{'off.png', 'on.png', 'hoff.png', 'hon.png'}", 1, true, 2, "image3 "},
      {"{'off.png', 'on.png', 'hoff.png', 'hon.png'}", 2, false, 2, "image2 "},
  };
  for (const auto& c : cases) {
    Open(std::string("Button{ name = 'b', w = 40, h = 20, type = ") + std::to_string(c.type) +
         ", on = " + (c.on ? "true" : "false") + ", graphics = " + c.graphics + " }");
    TButton* b = Button("b");
    ASSERT_NE(b, nullptr) << c.graphics;
    EXPECT_EQ(b->GetToggleState(), c.on);
    b->SetState(c.state);
    EXPECT_EQ(Shown(b), c.shown) << c.graphics << " type " << c.type << " state " << c.state;
    // Every case opens a dialog under the same name, so this one has to be closed first.
    Run("PopModal('" + scratch.Name("buttons.lua") + "')");
    // The script needs further passes to come back from DoModal and end. The limit of five keeps a
    // stuck script from hanging the test.
    for (int i = 0; i < 5 && script->GetWaitState() != TWindowScript::kFinished; ++i) Pass();
    ASSERT_EQ(script->GetWaitState(), TWindowScript::kFinished);
  }
}

TEST_F(ButtonTest, TheMouseMovesAPushButtonThroughItsStatesAndTheActionRunsInTheScript) {
  Open("Button{ name = 'go', x = 10, y = 10, w = 40, h = 20, graphics = {'n.png', 'p.png', 'h.png'},"
       " command = function() served = GetButtonName() end }");
  TButton* b = Button("go");
  ASSERT_NE(b, nullptr);
  // The button covers x 10 to 50 and y 10 to 30, so (20, 15) is inside it and (300, 300) well
  // outside.
  Event(TInputEvent::kMouseMove, 20, 15);
  EXPECT_EQ(b->GetState(), TButton::kHover);
  EXPECT_EQ(Shown(b), "image2 ");
  Event(TInputEvent::kLeftDown, 20, 15);
  EXPECT_EQ(b->GetState(), TButton::kPressed);
  EXPECT_EQ(Shown(b), "image1 ");
  Event(TInputEvent::kLeftUp, 20, 15);
  // The pointer is still over the button after the release, so it goes back to hover and not to
  // normal.
  EXPECT_EQ(b->GetState(), TButton::kHover);
  EXPECT_EQ(Global("served"), "go");
  Event(TInputEvent::kMouseMove, 300, 300);  // off the button
  EXPECT_EQ(b->GetState(), TButton::kNormal);
  EXPECT_EQ(Shown(b), "image0 ");
  // Releasing away from the button clicks nothing.
  Run("served = nil");
  // The global was cleared just before, so the name left by the first click can't be mistaken for
  // a new one.
  Event(TInputEvent::kLeftDown, 20, 15);
  Event(TInputEvent::kMouseMove, 300, 300);
  Event(TInputEvent::kLeftUp, 300, 300);
  EXPECT_EQ(Eval("served"), "nil");
}

// The action runs before the state flips. On the first click it sees false and the button ends up
// on; on the second it sees true and the button ends up off.
TEST_F(ButtonTest, AToggleActionSeesTheStateFromBeforeTheClick) {
  Open("Button{ name = 't', w = 40, h = 20, type = kToggle,"
       " command = function() seen = tostring(GetButtonToggleState('t')) end }");
  TButton* b = Button("t");
  ASSERT_NE(b, nullptr);
  Click(5, 5);
  EXPECT_EQ(Global("seen"), "false");
  EXPECT_TRUE(b->GetToggleState());
  Click(5, 5);
  EXPECT_EQ(Global("seen"), "true");
  EXPECT_FALSE(b->GetToggleState());
}

TEST_F(ButtonTest, RadioButtonsSwitchOffTheOthersOfTheirGroupOnly) {
  // BeginGroup() is itself an entry of the dialog, and the radio buttons after it belong to its
  // group until the next one. Here a, b and c form one group and d, which starts switched on,
  // another.
  Open("BeginGroup(), Button{ name = 'a', type = kRadio, w = 10, h = 10, x = 0 },"
       " Button{ name = 'b', type = kRadio, w = 10, h = 10, x = 20 },"
       " Button{ name = 'c', type = kRadio, w = 10, h = 10, x = 40 },"
       " BeginGroup(), Button{ name = 'd', type = kRadio, w = 10, h = 10, x = 60, on = true }");
  TButton* a = Button("a");
  TButton* b = Button("b");
  TButton* c = Button("c");
  TButton* d = Button("d");
  ASSERT_TRUE(a && b && c && d);
  Click(5, 5);
  EXPECT_TRUE(a->GetToggleState());
  Click(25, 5);
  EXPECT_FALSE(a->GetToggleState());
  EXPECT_TRUE(b->GetToggleState());
  // Setting the state from code switches off the rest of the group just as a click does: b was on
  // until here.
  c->SetToggleState(true);
  EXPECT_FALSE(a->GetToggleState());
  EXPECT_FALSE(b->GetToggleState());
  EXPECT_TRUE(d->GetToggleState());  // another group
}

TEST_F(ButtonTest, ARadioButtonWithoutAGroupStartSwitchesNothingOff) {
  Open("Button{ name = 'a', type = kRadio, w = 10, h = 10, on = true },"
       " Button{ name = 'b', type = kRadio, w = 10, h = 10, x = 20 }");
  // Without BeginGroup() the two share no group, so both can be on at once.
  Button("b")->SetToggleState(true);
  EXPECT_TRUE(Button("a")->GetToggleState());
}

TEST_F(ButtonTest, TheMaskLimitsTheClickableArea) {
  // The counter starts as nil, so "nil" after a click means that the command never ran.
  Open("Button{ name = 'm', w = 20, h = 10, command = function() clicks = (clicks or 0) + 1 end }");
  TButton* b = Button("m");
  ASSERT_NE(b, nullptr);
  // Left half black (outside), right half white.
  std::shared_ptr<TTexture> mask = TTexture::Create(2, 1, 0, 2);
  uint32_t* pixels = nullptr;
  int32_t pitch = 0;
  ASSERT_TRUE(mask->Lock(&pixels, &pitch, TTexture::kLockDiscard));
  pixels[0] = 0xff131313;  // 19 in every channel still counts as black
  // One channel at 20 is enough to leave black. The two mask pixels stretch over the 20 wide
  // button, so x = 3 falls on the first and x = 15 on the second.
  pixels[1] = 0xff000014;
  mask->Unlock();
  b->SetHitMask(mask);
  Click(3, 5);
  EXPECT_EQ(Eval("clicks"), "nil");
  // The masked part doesn't even count as hovering.
  EXPECT_EQ(b->GetState(), TButton::kNormal);
  Click(15, 5);
  EXPECT_EQ(Eval("clicks"), "1");
  Event(TInputEvent::kMouseMove, 3, 5);  // from white onto black
  EXPECT_EQ(b->GetState(), TButton::kNormal);
}

TEST_F(ButtonTest, DefaultAndCancelKeysPressTheirButtons) {
  Open("Button{ name = 'ok', w = 10, h = 10, default = true, close = true },"
       " Button{ name = 'cancel', w = 10, h = 10, x = 20, cancel = true, close = true }");
  // Character 27 is Escape. With a default button in the same dialog, the result tells which of
  // the two was pressed.
  wm->HandleEvent(TInputEvent(TInputEvent::kChar, 27, 0, 0, 0));
  // DoModal returns in a later pass, so result is polled for up to three of them.
  for (int i = 0; i < 3 && Eval("result") == "nil"; ++i) Pass();
  EXPECT_EQ(Global("result"), "cancel");
}

// A hot key activates the button registered for it; one registered for a window that is not a
// button presses nothing, says so and still counts as handled.
TEST_F(ButtonTest, HotKeysActivateButtonsAndRefuseOtherWindows) {
  Open("Button{ name = 'save', w = 10, h = 10, command = function() saved = GetButtonName() end },"
       " Text{ name = 'note', label = 'n', w = 40, h = 10, y = 20 }");
  ASSERT_NE(Button("save"), nullptr);
  ASSERT_NE(Find("note"), nullptr);
  Run("RegisterHotkey('ctrl-s', 'save') RegisterHotkey('ctrl-n', 'note')");
  // The order matters: 'N' comes first, while saved is still nil. The error count covers the whole
  // log, so it stays at 1 when 'S' adds none.
  const struct {
    int32_t key;
    const char* saved;
    int errors;
  } cases[] = {{'N', "nil", 1}, {'S', "save", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(char(c.key));
    wm->HandleEvent(TInputEvent(TInputEvent::kKeyDown, c.key, 300, 300, 2));
    EXPECT_TRUE(TWindow::GetSkipNextChar());
    // The flag is static and would stay set, letting the next case pass without its key being
    // handled.
    TWindow::SetSkipNextChar(false);
    EXPECT_EQ(Eval("saved"), c.saved);
    EXPECT_EQ(scratch.CountLines("ERROR: Hot key button not found. Button:'note'"), c.errors) << scratch.Log();
  }
}

TEST_F(ButtonTest, SoundsLoadByNameAndMissingOnesAreLogged) {
  const std::string click = std::string("::") + KS_FIXTURES_DIR + "/demo/assets/sounds/ui/click.ogg";
  Open("Button{ name = 's', w = 10, h = 10, sound = '" + click + "', rolloversound = 'nowhere/none.ogg' }");
  TButton* b = Button("s");
  ASSERT_NE(b, nullptr);
  // Slot 1 holds the click sound and slot 2 the rollover sound, which stays null when its file is
  // missing.
  EXPECT_NE(b->GetSound(1), nullptr);
  EXPECT_EQ(b->GetSound(2), nullptr);
  EXPECT_EQ(scratch.CountLines("sound 'nowhere/none.ogg' not found"), 1) << scratch.Log();
  Click(5, 5);  // plays without a sound device
}

// The pointer coming over a button plays its rollover sound, a press plays nothing, and the
// click plays the button's sound. Each sound is told apart by its volume group.
TEST_F(ButtonTest, RolloverAndClickSoundsPlayAtTheirMoments) {
  // Restores device output even when an ASSERT leaves the test early. Declared before the sound
  // manager, it is destroyed after it, so the manager lives entirely in manual mode.
  struct ManualOutput {
    ManualOutput() { host::SetSoundOutputMode(host::SoundOutputMode::Manual); }
    ~ManualOutput() { host::SetSoundOutputMode(host::SoundOutputMode::Device); }
  } manualOutput;
  auto sounds = std::make_unique<TSoundManager>();
  const std::string click = std::string("::") + KS_FIXTURES_DIR + "/demo/assets/sounds/ui/click.ogg";
  // Both sounds come from the same file, so only the group number tells them apart.
  Open("Button{ name = 's', x = 10, y = 10, w = 40, h = 20, sound = '" + click + "?group=1', rolloversound = '" +
       click + "?group=2' }");
  ASSERT_NE(Button("s"), nullptr);
  const auto playing = [&sounds](int group) { return sounds->GetInstances(group).size(); };
  Event(TInputEvent::kMouseMove, 20, 15);
  EXPECT_EQ(playing(2), 1u) << "rollover";
  EXPECT_EQ(playing(1), 0u);
  Event(TInputEvent::kLeftDown, 20, 15);
  // Still the one from the rollover: the press started no second one.
  EXPECT_EQ(playing(2), 1u) << "a press plays nothing";
  EXPECT_EQ(playing(1), 0u) << "a press plays nothing";
  Event(TInputEvent::kLeftUp, 20, 15);
  EXPECT_EQ(playing(1), 1u) << "click";
}

}  // namespace
