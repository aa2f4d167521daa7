#include "support/window_support.h"

using namespace wintest;

namespace {

// A stand-in for the button class, registered through the dialog button operations.
class FakeButton : public RecWindow {
 public:
  static TWindow* Create() { return nullptr; }
  static TWindowClassId ClassId() { return &FakeButton::Create; }
  FakeButton(Log* log, const char* name, uint32_t flags, bool closes = false)
      : RecWindow(log, name, TRect(0, 0, 10, 10)), closes(closes) {
    SetFlags(GetFlags() | flags);
  }
  bool IsKindOf(TWindowClassId id) const override { return id == ClassId() || TWindow::IsKindOf(id); }
  bool closes;
};

bool ClickFake(TWindow* w) {
  auto* b = static_cast<FakeButton*>(w);
  b->Rec("click");
  if (b->closes) TWindowManager::Instance()->PopTopModal();
  return b->closes;
}

bool ActivateFake(TWindow* w) {
  static_cast<FakeButton*>(w)->Rec("activate");
  return true;
}

class ModalTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    TModalWindow::SetButtonOps({FakeButton::ClassId(), &ClickFake, &ActivateFake});
    dialog = new RecModal(&log, "dialog", TRect(0, 0, 400, 300));
    wm->PushModal(dialog);
  }
  RecModal* dialog = nullptr;
};

TEST(HotkeyNames, Normalisation) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {{"Ctrl-S", "ctrl-S"},     {"alt-shift-x", "shift-alt-X"}, {"control-s", "ctrl-S"},
                        {"F1", "f1"},             {"@f", "@F"},                   {"escape", "escape"},
                        {"@", "@"},               {"s", "S"},                     {"Shift-Control-Alt-Up", "shift-ctrl-alt-up"},
                        {"ctrl-", "ctrl-ctrl-"}};
  for (const Case& c : cases) EXPECT_EQ(TModalWindow::NormalizeHotkeyName(c.in), str(c.out)) << c.in;
}

TEST_F(ModalTest, HotKeysPressTheirButtonsAndSwallowTheCharacter) {
  auto* save = new FakeButton(&log, "save", 0);
  auto* panel = new RecWindow(&log, "panel", TRect(0, 0, 100, 100));
  dialog->AddChild(panel, true);
  panel->AddChild(save, true);
  auto* undo = new FakeButton(&log, "undo", 0);
  dialog->AddChild(undo, true);
  dialog->RegisterHotkey("ctrl-s", "save");
  dialog->RegisterHotkey("@z", "undo");
  dialog->RegisterHotkey("F1", "missing");

  struct Case {
    const char* what;
    int32_t key, mods;
    const char* pressed;  // nullptr: nothing
  };
  const Case cases[] = {{"control+S", 'S', 2, "save:activate"},
                        {"shift+control+S is another key", 'S', 3, nullptr},
                        {"Z alone", 'Z', 0, "undo:activate"},
                        {"Z with modifiers falls back to @Z", 'Z', 7, "undo:activate"},
                        {"unregistered", 'Q', 0, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    Event(TInputEvent::kKeyDown, c.key, 0, 0, c.mods);
    EXPECT_EQ(log, c.pressed ? Log{c.pressed} : Log{});
    TWindow::SetSkipNextChar(false);
  }

  // The character of a hot-key press is swallowed once; the next one is delivered.
  auto* edit = new RecWindow(&log, "edit", TRect(0, 0, 10, 10));
  dialog->AddChild(edit, true);
  Event(TInputEvent::kKeyDown, 'S', 0, 0, 2);
  wm->SetFocus(edit);
  log.clear();
  // Key and character events compare their pointer position with the siblings they pass: keep
  // the pointer away from the windows of this test.
  Event(TInputEvent::kChar, 's', 399, 299);
  Event(TInputEvent::kChar, 't', 399, 299);
  EXPECT_EQ(log, (Log{"edit:chart"}));

  // A key whose button is missing is still handled, with an error line.
  LogReader logFile;
  wm->SetFocus(dialog);
  script.received.clear();
  Event(TInputEvent::kKeyDown, -100, 0, 0);
  EXPECT_EQ(logFile.Count("ERROR: Hot key button not found. Button:'missing'"), 1);
  EXPECT_EQ(script.received.size(), 0u);  // handled: no press-any-key message
  // Registering an empty button removes the key.
  dialog->RegisterHotkey("CTRL-S", "");
  TWindow::SetSkipNextChar(false);
  log.clear();
  Event(TInputEvent::kKeyDown, 'S', 0, 0, 2);
  EXPECT_EQ(log, Log{});
}

TEST_F(ModalTest, EnterAndEscapePressDefaultAndCancelButtons) {
  auto* ok = new FakeButton(&log, "ok", TWindow::kDefaultButton);
  auto* cancel = new FakeButton(&log, "cancel", TWindow::kCancelButton, true);
  dialog->AddChild(ok, true);
  dialog->AddChild(cancel, true);
  log.clear();

  // Enter clicks the default button; it stays open, so kDefaultAction follows.
  Event(TInputEvent::kChar, 13, 0, 0);
  EXPECT_EQ(log, (Log{"ok:click"}));
  EXPECT_EQ(ScriptMessages(), (std::vector<std::string>{"2="}));
  // Other characters are not the dialog's.
  log.clear();
  EXPECT_FALSE(dialog->OnChar("x"));

  // A disabled default button is not clicked.
  ok->SetFlag100(false);
  log.clear();
  script.received.clear();
  Event(TInputEvent::kChar, 13, 0, 0);
  EXPECT_EQ(log, Log{});
  EXPECT_EQ(ScriptMessages(), (std::vector<std::string>{"2="}));

  // Escape clicks the cancel button, which closes the dialog: no message then.
  log.clear();
  script.received.clear();
  Event(TInputEvent::kChar, 27, 0, 0);
  EXPECT_EQ(log, (Log{"cancel:click", "cancel:popped", "ok:popped"}));
  EXPECT_EQ(wm->GetTopModal(), screen);
  wm->ProcessMessages();
  EXPECT_EQ(ScriptMessages(), std::vector<std::string>{});
}

TEST_F(ModalTest, EscapeWithoutCancelButtonSendsDefaultActionToTheFocus) {
  auto* ok = new FakeButton(&log, "ok", TWindow::kDefaultButton);
  auto* edit = new RecWindow(&log, "edit", TRect(0, 0, 10, 10));
  dialog->AddChild(ok, true);
  dialog->AddChild(edit, true);
  wm->SetFocus(edit);
  log.clear();
  // The character goes to the focus, bubbles to the dialog, which sends the message to it.
  Event(TInputEvent::kChar, 27, 399, 299);
  EXPECT_EQ(log, (Log{"edit:char\x1b", "edit:msg2="}));
  EXPECT_EQ(ScriptMessages(), (std::vector<std::string>{"2="}));
}

TEST_F(ModalTest, CloseAndWebMessages) {
  auto* upper = new RecModal(&log, "upper");
  wm->PushModal(upper);
  auto* top = new RecModal(&log, "top");
  wm->PushModal(top);
  // A close message naming a lower dialog's id text closes it and everything above.
  top->SendMessage(new TMessage(TMessage::kCloseWindow, dialog->GetIdText(), nullptr));
  EXPECT_EQ(wm->GetTopModal(), screen);
  // Without a name it is not the dialog's: it reaches the script.
  auto* d2 = new RecModal(&log, "d2");
  wm->PushModal(d2);
  script.received.clear();
  d2->SendMessage(new TMessage(TMessage::kCloseWindow, "", nullptr));
  EXPECT_EQ(ScriptMessages(), (std::vector<std::string>{"1="}));
  // "http=" opens the address; an empty address is still handled.
  script.received.clear();
  d2->SendMessage(new TMessage(TMessage::kButtonPress, "http=https://example.org/a", nullptr));
  d2->SendMessage(new TMessage(TMessage::kButtonPress, "http=", nullptr));
  EXPECT_EQ(host.urls, std::vector<std::string>{"https://example.org/a"});
  EXPECT_EQ(script.received.size(), 0u);

  // Each destroyed dialog announced its close exactly once.
  wm->Update();
  wm->ProcessMessages();
  int closed = 0;
  for (auto& m : script.received) closed += m->type == TMessage::kModalClosed;
  EXPECT_EQ(closed, 3);
}

TEST_F(ModalTest, FocusChildTakesTheLayersFocus) {
  auto* edit = new RecWindow(&log, "edit", TRect(0, 0, 10, 10));
  dialog->AddChild(edit, true);
  dialog->SetFocusChild(edit);
  EXPECT_EQ(wm->GetFocus(), edit);
  // A click in the layer that no child takes gives the focus child the focus back.
  wm->SetFocus(dialog);  // passes on at once
  EXPECT_EQ(wm->GetFocus(), edit);
  wm->SetFocus(nullptr);
  Event(TInputEvent::kLeftDown, 0, 200, 200);
  EXPECT_EQ(wm->GetFocus(), edit);
  // Popping the layer above gives the focus to the layer, which passes it on.
  wm->PushModal(new RecModal(&log, "over"));
  EXPECT_NE(wm->GetFocus(), edit);
  wm->PopTopModal();
  EXPECT_EQ(wm->GetFocus(), edit);
  // A deleted focus child is forgotten.
  dialog->RemoveChild(edit);
  wm->SafeDestroyWindow(edit);
  wm->Update();
  EXPECT_EQ(dialog->GetFocusChild(), nullptr);
  EXPECT_EQ(wm->GetFocus(), nullptr);
}

}  // namespace
