#include <set>
#include <string>
#include <vector>

#include "core/window/textedit.h"
#include "core/text/textgraphic.h"
#include "host/win32/clipboard.h"
#include "support/window_support.h"

using namespace wintest;

namespace {

// Records every question asked of ValidateEdit and refuses the events in veto.
class RecEdit : public TTextEdit {
 public:
  bool ValidateEdit(int32_t event, int32_t character) override {
    events.push_back(event);
    if (veto.count(event)) return false;
    return TTextEdit::ValidateEdit(event, character);
  }
  std::vector<int> events;
  std::set<int> veto;
};

constexpr int32_t kCtrl = TInputEvent::kControl;

class TextEditTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    TText::SetLabelTranslation(true);
    dialog = new RecModal(&log, "dialog", TRect(0, 0, 400, 300));
    wm->PushModal(dialog);
  }
  void TearDown() override {
    TText::SetLabelTranslation(true);
    WindowFixture::TearDown();
  }
  RecEdit* MakeEdit(std::initializer_list<std::pair<const std::string, std::string>> extra, bool focus = true) {
    MapStyle style{{"w", "300"}, {"h", "30"}};
    for (const auto& kv : extra) style.values[kv.first] = kv.second;
    auto* edit = new RecEdit();
    dialog->AddChild(edit, true);
    edit->Init(style);
    if (focus) wm->SetFocus(edit);
    return edit;
  }
  // Types through the window manager, as the platform delivers characters and keys (at a
  // position outside every window).
  void Type(const std::u32string& chars) {
    for (char32_t c : chars) Event(TInputEvent::kChar, int32_t(c), -10000, -10000);
  }
  void Key(int32_t code, int32_t mods = 0) { Event(TInputEvent::kKeyDown, code, -10000, -10000, mods); }
  int Changes(const char* name) {
    int n = 0;
    for (const std::string& m : ScriptMessages()) n += m == std::string("7=") + name;
    return n;
  }
  RecModal* dialog = nullptr;
};

TEST_F(TextEditTest, TypingRespectsTheLengthAndRaisesRefusals) {
  RecEdit* edit = MakeEdit({{"name", "code"}, {"length", "3"}});
  Type(U"abcd");
  EXPECT_EQ(edit->GetText(), str("abc"));
  EXPECT_EQ(edit->GetCaret(), 3);
  EXPECT_EQ(edit->events, (std::vector<int>{0, 0, 0, 0, 5}));
  EXPECT_EQ(Changes("code"), 3);  // the refused character posts nothing

  // Backspace removes before the caret; at position 0 it raises a refusal and changes nothing.
  edit->events.clear();
  Key(TTextEdit::kKeyLeft);
  Type(U"\b\b\b");
  EXPECT_EQ(edit->GetText(), str("c"));
  EXPECT_EQ(edit->GetCaret(), 0);
  EXPECT_EQ(edit->events, (std::vector<int>{1, 1, 1, 5}));
  edit->events.clear();
  Key(TTextEdit::kKeyLeft);
  EXPECT_EQ(edit->events, (std::vector<int>{5}));
  EXPECT_EQ(edit->GetText(), str("c"));
}

TEST_F(TextEditTest, CharactersAreFilteredByKind) {
  struct Case {
    const char* style;  // "utf8" value
    const char* ignore;
    std::u32string typed;
    const char* text;
    int changes;
  };
  const Case cases[] = {
      {"true", "", U"a b", "a b", 3},
      {"true", " ", U"a b", "ab", 3},           // swallowed, still reported
      {"true", "", U"a\x01" "b", "ab", 3},      // other control characters: reported only
      {"true", "", U"\x1b", "", 0},             // Escape goes on to the dialog
      {"false", "", U"a\u00e9b", "ab", 2},      // above U+007F refused without utf8
      {"true", "", U"a\u00e9b", "a\xC3\xA9" "b", 3},
      {"true", "", U"\r", "", 0},               // Enter is refused by the base
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string name = "e" + std::to_string(i++);
    script.received.clear();
    RecEdit* edit = MakeEdit({{"name", name}, {"utf8", c.style}, {"ignore", c.ignore}, {"length", "20"}});
    Type(c.typed);
    EXPECT_EQ(edit->GetText(), str(c.text)) << name;
    EXPECT_EQ(Changes(name.c_str()), c.changes) << name;
  }
}

TEST_F(TextEditTest, KeysMoveTheCaretDeleteAndStopPlainKeys) {
  RecEdit* edit = MakeEdit({{"label", "abc"}});
  EXPECT_EQ(edit->GetText(), str("abc"));
  EXPECT_EQ(edit->GetCaret(), 3);
  struct Case {
    int32_t key;
    int32_t mods;
    bool handled;
    const char* text;
    int32_t caret;
  };
  const Case cases[] = {
      {TTextEdit::kKeyRight, 8, true, "abc", 3},   // at the end: refused, taken
      {TTextEdit::kKeyDelete, 8, true, "abc", 3},  // nothing after the caret
      {TTextEdit::kKeyLeft, 8, true, "abc", 2},
      {TTextEdit::kKeyLeft, 8, true, "abc", 1},
      {TTextEdit::kKeyDelete, 8, true, "ac", 1},
      {TTextEdit::kKeyRight, 8, true, "ac", 2},
      {'Q', 0, true, "ac", 2},                     // plain keys stop here
      {13, 0, false, "ac", 2},                     // Enter goes on to the dialog's own handling
      {'Q', kCtrl, false, "ac", 2},                // hot keys go on
      {'Q', TInputEvent::kAlt, false, "ac", 2},
      {-128, 8, false, "ac", 2},                   // Up: extended key
      {'z', 0, false, "ac", 2},                    // codes above 'Z'
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edit->OnKeyDown(uint8_t(c.key), c.mods), c.handled) << c.key;
    EXPECT_EQ(edit->GetText(), str(c.text)) << c.key;
    EXPECT_EQ(edit->GetCaret(), c.caret) << c.key;
  }
  // A subclass that refuses moves keeps the caret.
  edit->veto = {1};
  EXPECT_TRUE(edit->OnKeyDown(uint8_t(TTextEdit::kKeyLeft), 0));
  EXPECT_EQ(edit->GetCaret(), 2);
}

TEST_F(TextEditTest, TypedMarkupIsShownAsText) {
  RecEdit* edit = MakeEdit({{"length", "40"}}, false);
  // Type without focus so that no caret tag joins the display.
  for (char32_t c : std::u32string(U"<b>x\\<font size=\"90\">")) edit->OnChar(str(int(c)));
  EXPECT_EQ(edit->GetText(), str("<b>x\\<font size=\"90\">"));
  TTextGraphic* g = edit->GetGraphic();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->GetText(), str("\\<b>x\\\\\\<font size=\"90\">"));
  ASSERT_EQ(g->GetLineCount(), 1);
  for (const TTextRun& run : g->GetLines()[0]->runs) {
    EXPECT_FALSE(run.bold);
    EXPECT_EQ(run.size == 0 || run.size == 16, true);
  }
  EXPECT_EQ(g->GetMarkupState().fontDepth, 0);

  // The label, the initial text, is shown as text too.
  RecEdit* labelled = MakeEdit({{"label", "<i>a\\"}}, false);
  EXPECT_EQ(labelled->GetText(), str("<i>a\\"));
  EXPECT_EQ(labelled->GetGraphic()->GetText(), str("\\<i>a\\\\"));
}

// The initial text is held to the edit's length like typed text (a remembered account name
// from a file may be of any length): a megabyte of markup characters becomes the first
// characters the edit takes, escaped for the display, with the caret after them.
TEST_F(TextEditTest, TheInitialTextIsHeldToTheLength) {
  const std::string huge(1 << 20, '<');
  RecEdit* edit = MakeEdit({{"label", "\xC3\xA9" + huge}, {"length", "24"}});
  EXPECT_EQ(edit->GetText().Length(), 24);
  EXPECT_EQ(edit->GetText(), str(("\xC3\xA9" + huge.substr(0, 23)).c_str()));
  EXPECT_EQ(edit->GetCaret(), 24);
  std::string shown = "\xC3\xA9";
  for (int i = 0; i < 23; ++i) shown += "\\<";
  wm->SetFocus(nullptr);
  edit->UpdateDisplay();
  EXPECT_EQ(edit->GetGraphic()->GetText(), str(shown.c_str()));
  // A text set later is held to it too; nothing can be typed into a full edit.
  edit->SetText(str(huge.c_str()));
  EXPECT_EQ(edit->GetText().Length(), 24);
  edit->OnChar(str("x"));
  EXPECT_EQ(edit->GetText().Length(), 24);
  RecEdit* none = MakeEdit({{"label", "abc"}, {"length", "0"}}, false);
  EXPECT_EQ(none->GetText(), str());
}

TEST_F(TextEditTest, PasswordsShowMasksAndTheCaretBlinks) {
  RecEdit* edit = MakeEdit({{"password", "true"}, {"label", "abc"}}, false);
  TTextGraphic* g = edit->GetGraphic();
  ASSERT_NE(g, nullptr);
  EXPECT_TRUE(edit->IsPassword());
  EXPECT_EQ(g->GetText(), str("***"));
  wm->SetFocus(edit);
  EXPECT_TRUE(edit->IsFocused());
  edit->OnKeyDown(uint8_t(TTextEdit::kKeyLeft), 0);
  // The blink clock started at construction; the caret shows in the second half of a cycle.
  struct Phase {
    uint32_t at;
    const char* shown;
    bool redraw;  // a change of phase asks for a redraw
  };
  const uint32_t start = gNow;
  const Phase phases[] = {{0, "***", false},           {400, "***", false}, {401, "**<cursor>*", true},
                          {799, "**<cursor>*", false}, {800, "***", true},  {1201, "**<cursor>*", true}};
  for (const Phase& p : phases) {
    gNow = start + p.at;
    wm->Draw();
    EXPECT_TRUE(edit->OnAnimate());
    EXPECT_EQ(g->GetText(), str(p.shown)) << p.at;
    EXPECT_EQ(wm->IsRedrawNeeded(), p.redraw) << p.at;
  }
  // Without the focus there is no caret.
  wm->SetFocus(nullptr);
  edit->UpdateDisplay();
  EXPECT_EQ(g->GetText(), str("***"));
  edit->SetPassword(false);
  EXPECT_EQ(g->GetText(), str("abc"));
}

TEST_F(TextEditTest, PasteKeepsTheLimitAndDropsIgnoredAndControlCharacters) {
  struct Case {
    const char* clip;
    const char* length;
    const char* ignore;
    const char* utf8;
    int32_t key;
    int32_t mods;
    const char* text;
  };
  const Case cases[] = {
      {"abcdef", "3", "", "true", 'V', kCtrl, "abc"},
      {"a b\tc\nd", "10", " ", "true", TTextEdit::kKeyPaste, 9, "abcd"},
      {"\xC3\xA9t\xC3\xA9", "10", "", "false", 'V', kCtrl, "old"},  // not ASCII: refused
      {"\xC3\xA9t\xC3\xA9", "10", "", "true", 'V', kCtrl, "\xC3\xA9t\xC3\xA9"},
      {"<b>\\", "10", "", "true", 'V', kCtrl, "<b>\\"},
      {"\t\t", "10", "", "true", 'V', kCtrl, ""},  // nothing left: the edit is cleared
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(host::SetClipboardUtf8(c.clip));
    RecEdit* edit = MakeEdit({{"length", c.length}, {"ignore", c.ignore}, {"utf8", c.utf8}, {"label", "old"}});
    EXPECT_TRUE(edit->OnKeyDown(uint8_t(c.key), c.mods)) << c.clip;
    EXPECT_EQ(edit->GetText(), str(c.text)) << c.clip;
    EXPECT_EQ(edit->GetCaret(), edit->GetText().Length());
  }
  // A refused paste leaves the text; the key is then handled as any other.
  ASSERT_TRUE(host::SetClipboardUtf8("new"));
  RecEdit* edit = MakeEdit({{"label", "old"}});
  edit->veto = {4};
  EXPECT_FALSE(edit->OnKeyDown(uint8_t('V'), kCtrl));
  EXPECT_EQ(edit->GetText(), str("old"));
}

TEST_F(TextEditTest, TabMovesTheFocusToTheNextActiveFieldOfTheDialog) {
  RecEdit* first = MakeEdit({{"name", "first"}}, false);
  RecEdit* second = MakeEdit({{"name", "second"}}, false);
  RecEdit* third = MakeEdit({{"name", "third"}}, false);
  ASSERT_TRUE(first->GetGroup());
  EXPECT_EQ(first->GetGroup(), third->GetGroup());
  EXPECT_EQ(*first->GetGroup(), (TTextEdit::Group{first, second, third}));
  second->SetFlag100(false);

  wm->SetFocus(first);
  Type(U"\t");
  EXPECT_EQ(wm->GetFocus(), third);  // the disabled field is skipped
  Type(U"\t");
  EXPECT_EQ(wm->GetFocus(), first);  // wraps around
  EXPECT_EQ(first->GetText(), str());

  // An edit that takes Tab itself keeps the focus and reports the change.
  struct TabTaker : TTextEdit {
    bool ValidateEdit(int32_t event, int32_t c) override { return event == kTab || TTextEdit::ValidateEdit(event, c); }
  };
  auto* taker = new TabTaker();
  taker->SetName("taker");
  dialog->AddChild(taker, true);
  wm->SetFocus(taker);
  script.received.clear();
  Type(U"\t");
  EXPECT_EQ(wm->GetFocus(), taker);
  EXPECT_EQ(Changes("taker"), 1);

  // A field that goes away leaves its group.
  dialog->RemoveChild(third);
  wm->SafeDestroyWindow(third);
  wm->DeleteDeferredWindows();
  EXPECT_EQ(*first->GetGroup(), (TTextEdit::Group{first, second, taker}));
}

}  // namespace
