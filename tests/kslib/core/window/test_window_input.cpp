#include "support/window_support.h"

using namespace wintest;

namespace {

// A window that takes the key focus on a left press.
class FocusWindow : public RecWindow {
 public:
  using RecWindow::RecWindow;
  FocusWindow(Log* log, const char* name, TRect rect) : RecWindow(log, name, rect) { mFlags |= kTakesFocus; }
};

class InputTest : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // dialog(0,0 400x300) > sibling S covering it, behind panel P(50,50) > B(10,10 50x50).
    dialog = new RecModal(&log, "D", TRect(0, 0, 400, 300));
    wm->PushModal(dialog);
    s = new RecWindow(&log, "S", TRect(0, 0, 400, 300));
    p = new RecWindow(&log, "P", TRect(50, 50, 250, 250));
    b = new RecWindow(&log, "B", TRect(10, 10, 60, 60));
    dialog->AddChild(s, true);
    dialog->AddChild(p, true);
    p->AddChild(b, true);
    log.clear();
  }
  RecModal* dialog = nullptr;
  RecWindow *s = nullptr, *p = nullptr, *b = nullptr;
};

TEST_F(InputTest, EveryEventTypeReachesItsWindow) {
  struct Case {
    const char* what;
    TInputEvent event;
    Log windows;                        // callbacks made
    std::vector<std::string> messages;  // reaching the script
  };
  const Case cases[] = {
      {"left down bubbles to the sibling below, then the layer",
       TInputEvent(1, 0, 70, 70),
       {"B:down(10,10)", "P:down(20,20)", "S:down(70,70)"},
       {}},
      {"wheel", TInputEvent(2, 6, 70, 70), {"B:button6(10,10)", "P:button6(20,20)", "S:button6(70,70)"}, {}},
      {"left up nobody takes posts mouse:up",
       TInputEvent(3, 0, 70, 70),
       {"B:up(10,10)", "P:up(20,20)", "S:up(70,70)"},
       {"4=mouse:up"}},
      {"move", TInputEvent(4, 0, 30, 30), {"S:move(30,30)"}, {}},
      {"hover", TInputEvent(6, 0, 61, 61), {"B:hover(1,1)", "P:hover(11,11)", "S:hover(61,61)"}, {}},
      {"leave without capture", TInputEvent(5, 0, 0, 0), {}, {}},
      {"key down to the focus (the layer)", TInputEvent(7, 65, 0, 0, 1), {}, {"4=raw:A"}},
      {"key up", TInputEvent(8, 65, 0, 0), {}, {}},
      {"character", TInputEvent(9, 'a', 0, 0), {}, {}},
      {"activation is ignored", TInputEvent(12, 1, 0, 0), {}, {}},
      {"full-screen change", TInputEvent(13, 1, 0, 0), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log.clear();
    script.received.clear();
    wm->HandleEvent(c.event);
    EXPECT_EQ(log, c.windows);
    EXPECT_EQ(ScriptMessages(), c.messages);
  }
  // A close request resumes the window script.
  Event(TInputEvent::kCloseRequest, 0, 0, 0);
  EXPECT_EQ(script.resumes, std::vector<int>{0});
  EXPECT_GT(host.loaderUpdates, 0);

  // A consumed press stops where it was taken.
  log.clear();
  b->consume = "down";
  Event(1, 0, 70, 70);
  EXPECT_EQ(log, Log{"B:down(10,10)"});
}

TEST_F(InputTest, KeysGoToTheFocusAndUnconsumedKeyDownsBecomeMessages) {
  auto* edit = new FocusWindow(&log, "E", TRect(300, 0, 350, 20));
  dialog->AddChild(edit, true);
  // A left press moves the focus and counts as consumed although OnMouseDown answered false.
  log.clear();
  Event(1, 0, 310, 5);
  EXPECT_EQ(log, (Log{"E:down(10,5)", "E:focus"}));
  EXPECT_EQ(wm->GetFocus(), edit);
  // Pressed again while focused it bubbles on.
  log.clear();
  Event(1, 0, 310, 5);
  EXPECT_EQ(log, (Log{"E:down(10,5)", "S:down(310,5)"}));

  struct Case {
    int32_t param;
    const char* message;
  };
  const Case cases[] = {{'A', "4=raw:A"}, {-128, "4=key:Up"}, {-100, "4=key:F1"}, {27, "4=raw:\x1b"},
                        {13, "4=raw:\r"},  {0, "4=raw:"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param);
    script.received.clear();
    Event(TInputEvent::kKeyDown, c.param, 0, 0);
    EXPECT_EQ(ScriptMessages(), std::vector<std::string>{c.message});
  }
  // The key reaches the window as its low byte.
  log.clear();
  Event(TInputEvent::kKeyDown, -128, 0, 0, 2);
  EXPECT_EQ(log.at(0), "E:keydown128/2");
  // A consumed key posts nothing; without a focus window nothing is posted either.
  edit->consume = "keydown";
  script.received.clear();
  Event(TInputEvent::kKeyDown, 'A', 0, 0);
  wm->SetFocus(nullptr);
  Event(TInputEvent::kKeyDown, 'A', 0, 0);
  EXPECT_EQ(ScriptMessages(), std::vector<std::string>{});
}

TEST_F(InputTest, CapturedWindowsFollowThePointer) {
  auto* slider = new RecWindow(&log, "slider", TRect(100, 100, 120, 120));
  dialog->AddChild(slider, true);
  slider->SetMouseCapture(true);
  EXPECT_TRUE(dialog->IsCaptureWindow(slider));
  // Outside its rectangle it is told the pointer left, and still gets the move while it
  // keeps itself captured; the window under the pointer gets it too when it is not taken.
  log.clear();
  Event(TInputEvent::kMouseMove, 0, 10, 10);
  // Not taken, the slider's move also bubbles to its sibling below the pointer.
  EXPECT_EQ(log, (Log{"slider:leave", "slider:move(-90,-90)", "S:move(10,10)", "S:move(10,10)"}));
  slider->consume = "move";
  log.clear();
  Event(TInputEvent::kMouseMove, 0, 10, 10);
  EXPECT_EQ(log, (Log{"slider:leave", "slider:move(-90,-90)"}));
  // Inside its rectangle it gets the event directly.
  log.clear();
  Event(TInputEvent::kMouseMove, 0, 105, 105);
  EXPECT_EQ(log, (Log{"slider:move(5,5)"}));
  // Releasing the capture on leave stops the deliveries.
  slider->hook = [&](const std::string& what) {
    if (what == "leave") slider->SetMouseCapture(false);
  };
  log.clear();
  Event(TInputEvent::kMouseMove, 0, 10, 10);
  EXPECT_EQ(log, (Log{"slider:leave", "S:move(10,10)"}));

  // The leave event goes to every captured window.
  slider->hook = nullptr;
  slider->SetMouseCapture(true);
  b->SetMouseCapture(true);
  log.clear();
  Event(TInputEvent::kMouseLeave, 0, 0, 0);
  EXPECT_EQ(log, (Log{"slider:leave", "B:leave"}));

  // Hiding a window tells its captured descendants the pointer left.
  log.clear();
  p->SetFlags(p->GetFlags() & ~uint32_t(TWindow::kVisible));
  EXPECT_EQ(log, (Log{"P:flags", "B:leave"}));
  p->SetFlags(p->GetFlags() | TWindow::kVisible);

  // A layer pushed over them sends them OnMouseLeave.
  log.clear();
  auto* over = new RecModal(&log, "over", TRect(0, 0, 50, 50));
  wm->PushModal(over);
  EXPECT_EQ(log, (Log{"slider:leave", "B:leave"}));
  wm->PopTopModal();

  // A captured window queued for deletion gets nothing more.
  dialog->RemoveChild(slider);
  wm->SafeDestroyWindow(slider);
  EXPECT_FALSE(dialog->IsCaptureWindow(slider));
  log.clear();
  Event(TInputEvent::kMouseMove, 0, 500, 500);
  EXPECT_EQ(log, (Log{"over:deleted", "slider:deleted", "B:leave", "B:move(440,440)", "P:move(450,450)"}));
}

TEST_F(InputTest, RoutingStopsWhenAHandlerPopsTheLayer) {
  auto* popper = new RecWindow(&log, "popper", TRect(0, 0, 10, 10));
  auto* second = new RecWindow(&log, "second", TRect(0, 0, 10, 10));
  dialog->AddChild(popper, true);
  dialog->AddChild(second, true);
  popper->SetMouseCapture(true);
  second->SetMouseCapture(true);
  popper->hook = [&](const std::string& what) {
    if (what == "move") wm->PopTopModal();
  };
  log.clear();
  Event(TInputEvent::kMouseMove, 0, 5, 5);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "popper:move(5,5)");
  EXPECT_EQ(std::count(log.begin(), log.end(), "second:move(5,5)"), 0);
  EXPECT_EQ(wm->GetTopModal(), screen);
  // The popped layer's windows go at the next event; it arrives at the screen.
  Event(TInputEvent::kMouseMove, 0, 5, 5);
  EXPECT_EQ(std::count(log.begin(), log.end(), "popper:deleted"), 1);
}

}  // namespace
