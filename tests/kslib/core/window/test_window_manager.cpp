#include "support/window_support.h"

using namespace wintest;

namespace {

using ManagerTest = WindowFixture;

TEST_F(ManagerTest, PushAndPopModalLayers) {
  auto* a = new RecModal(&log, "A", TRect(0, 0, 400, 300));
  wm->PushModal(a);
  auto* b = new RecModal(&log, "B");
  gNow += 100;
  wm->PushModal(b);
  // B is A's newest child, has the focus, took A's size and A's clock stopped.
  EXPECT_EQ(*a->GetChildren().Front(), b);
  EXPECT_EQ(wm->GetFocus(), b);
  EXPECT_EQ(script.current, b);
  EXPECT_EQ(b->GetWidth(), 400);
  EXPECT_EQ(b->GetHeight(), 300);
  EXPECT_EQ(a->GetClock()->GetTime(), 100);
  gNow += 50;
  EXPECT_EQ(a->GetClock()->GetTime(), 100);
  EXPECT_EQ(b->GetClock()->GetTime(), 50);

  wm->DoPopModal("B");
  EXPECT_EQ(wm->GetTopModal(), a);
  EXPECT_EQ(wm->GetFocus(), a);
  EXPECT_EQ(script.current, a);
  gNow += 10;
  EXPECT_EQ(a->GetClock()->GetTime(), 110);

  // B is deleted at the next update, and its close is announced once with its id text.
  const str bId = b->GetIdText();
  log.clear();
  const int loaderUpdates = host.loaderUpdates;
  EXPECT_TRUE(wm->Update());
  EXPECT_EQ(log, (Log{"B:deleted"}));
  EXPECT_EQ(host.loaderUpdates, loaderUpdates + 1) << "every frame lets finished loads go";
  wm->ProcessMessages();  // posted by the deletion, delivered with the next messages
  ASSERT_EQ(script.received.size(), 1u);
  EXPECT_EQ(script.received[0]->type, TMessage::kModalClosed);
  EXPECT_EQ(script.received[0]->name, bId);

  // A non-modal window is not pushed.
  LogReader logFile;
  TWindow plain;
  wm->PushModal(&plain);
  EXPECT_EQ(wm->GetTopModal(), a);
  EXPECT_EQ(logFile.Count("PushModal refused"), 1);
}

TEST_F(ManagerTest, DoPopModalByNameOrIdText) {
  struct Case {
    const char* what;
    int target;  // index of the layer named (0 = lowest dialog)
    bool byId;
    int remaining;  // dialogs left above the screen
  };
  const Case cases[] = {{"two below the top by name", 0, false, 0},
                        {"the top by id text", 2, true, 2},
                        {"the middle by id text", 1, true, 1},
                        {"no such layer", -1, false, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TModalWindow*> layers;
    for (const char* n : {"d0", "d1", "d2"}) {
      layers.push_back(new RecModal(nullptr, n));
      wm->PushModal(layers.back());
    }
    str name = "nothing";
    if (c.target >= 0) name = c.byId ? layers[c.target]->GetIdText() : layers[c.target]->GetName();
    wm->DoPopModal(name);
    EXPECT_EQ(wm->GetModalCount(), 1 + c.remaining);
    while (wm->GetTopModal() != screen) wm->PopTopModal();
    wm->Update();
  }
}

TEST_F(ManagerTest, DeferredDeletionIsSafeForBadCallers) {
  LogReader logFile;
  auto* w = new RecWindow(&log, "w", TRect(0, 0, 10, 10));
  screen->AddChild(w, true);
  screen->RemoveChild(w);
  wm->SafeDestroyWindow(w);
  wm->SafeDestroyWindow(w);
  EXPECT_EQ(logFile.Count("Calling SafeDestroyWindow twice on the same window"), 1);
  wm->DeleteDeferredWindows();
  EXPECT_EQ(log, (Log{"w:deleted"}));

  // Still attached: detached first, so the parent never lists a deleted window.
  log.clear();
  auto* v = new RecWindow(&log, "v", TRect(0, 0, 10, 10));
  screen->AddChild(v, true);
  wm->SafeDestroyWindow(v);
  EXPECT_FALSE(screen->HasChild(v));
  wm->Update();
  EXPECT_EQ(log, (Log{"v:deleted"}));

  // A window that destroys itself inside its own handler: routing finishes on the live
  // object, the deletion happens at the next event.
  log.clear();
  auto* self = new RecWindow(&log, "self", TRect(0, 0, 50, 50));
  screen->AddChild(self, true);
  self->hook = [&](const std::string& what) {
    if (what != "down") return;
    self->GetParent()->RemoveChild(self);
    wm->SafeDestroyWindow(self);
  };
  Event(TInputEvent::kLeftDown, 0, 5, 5);
  EXPECT_EQ(log, (Log{"self:down(5,5)"}));
  Event(TInputEvent::kMouseMove, 0, 5, 5);
  EXPECT_EQ(log.at(1), "self:deleted");
}

TEST_F(ManagerTest, QueuedMessagesLoseTargetsThatGoAway) {
  auto* dialog = new RecModal(&log, "dialog", TRect(0, 0, 200, 200));
  wm->PushModal(dialog);
  auto* parent = new RecWindow(&log, "parent", TRect(0, 0, 100, 100));
  auto* child = new RecWindow(&log, "child", TRect(0, 0, 10, 10));
  auto* other = new RecWindow(&log, "other", TRect(0, 0, 10, 10));
  dialog->AddChild(parent, true);
  parent->AddChild(child, true);
  dialog->AddChild(other, true);

  wm->PostMessage(new TMessage(TMessage::kButtonPress, "to-child", child));
  dialog->RemoveChild(parent);
  wm->SafeDestroyWindow(parent);
  // Posted to a window that is then deleted without the manager's queue.
  wm->PostMessage(new TMessage(TMessage::kButtonPress, "to-other", other));
  dialog->RemoveChild(other);
  delete other;

  log.clear();
  wm->SetFocus(nullptr);
  wm->ProcessMessages();
  // Both arrive window-less: offered to the top layer and then the script.
  EXPECT_EQ(ScriptMessages(), (std::vector<std::string>{"3=to-child", "3=to-other"}));
  EXPECT_EQ(log, Log{});
}

TEST_F(ManagerTest, MessageDelivery) {
  auto* dialog = new RecModal(&log, "dialog", TRect(0, 0, 200, 200));
  wm->PushModal(dialog);
  auto* w = new RecWindow(&log, "w", TRect(0, 0, 10, 10), "msg1000");
  dialog->AddChild(w, true);
  // A message posted from OnMessage is delivered before ProcessMessages returns.
  w->hook = [&](const std::string& what) {
    if (what == "msg1000=activate") wm->PostMessage(new TMessage(1001, "second", w));
  };
  wm->PostMessage(new TMessage(1000, "activate", w));
  wm->PostMessage(new TMessage(TMessage::kQuitNow, "bye", w));
  wm->ProcessMessages();
  EXPECT_EQ(log, (Log{"w:msg1000=activate", "w:msg1001=second"}));
  EXPECT_EQ(host.quitCodes, std::vector<int32_t>{0});  // the quit message reached no window
  EXPECT_EQ(ScriptMessages(), (std::vector<std::string>{"1001=second"}));

  // Window-less: the focus window, else the top layer; nothing at all: dropped.
  log.clear();
  wm->SetFocus(w);
  log.clear();
  wm->PostMessage(new TMessage(1000, "to-focus"));
  wm->ProcessMessages();
  EXPECT_EQ(log, (Log{"w:msg1000=to-focus"}));
  wm->DestroyAllWindows();
  wm->PostMessage(new TMessage(1000, "nowhere"));
  wm->ProcessMessages();
  EXPECT_EQ(wm->GetQueuedMessageCount(), 0);

  // Without a script the script stage logs and deletes.
  LogReader logFile;
  TWindowManager bare;
  bare.SetHost(&host);
  auto* m = new RecModal(nullptr, "m");
  bare.PushModal(m);
  bare.PostMessage(new TMessage(7, "x"));
  bare.ProcessMessages();
  EXPECT_EQ(logFile.Count("without processing [no script]"), 1);
  bare.DestroyAllWindows();
  wm.reset();
}

// A task that records its passes.
class PassTask : public TTask {
 public:
  PassTask(Log* log, std::string name) : mLog(log), mName(std::move(name)) {}
  bool Run() override {
    mLog->push_back(mName);
    return true;
  }

 private:
  Log* mLog;
  std::string mName;
};

TEST_F(ManagerTest, UpdateOrderAndAnimationTasks) {
  auto* dialog = new RecModal(&log, "dialog", TRect(0, 0, 200, 200));
  wm->PushModal(dialog);
  auto* w = new RecWindow(&log, "w", TRect(0, 0, 10, 10));
  dialog->AddChild(w, true);
  host.tasks.AddTask(new PassTask(&log, "platform-task"));
  dialog->AddTask(new PassTask(&log, "layer-task"));
  auto* doomed = new RecWindow(&log, "doomed");
  dialog->AddChild(doomed, true);
  dialog->RemoveChild(doomed);
  wm->SafeDestroyWindow(doomed);
  wm->PostMessage(new TMessage(1000, "m", w));
  log.clear();
  EXPECT_TRUE(wm->Update());
  EXPECT_EQ(log, (Log{"platform-task", "w:msg1000=m", "layer-task", "doomed:deleted"}));

  // The window's animation runs on its layer's clock, in the layer's timed pass.
  TWindowAnim* anim = w->GetWindowAnim();
  ASSERT_NE(anim, nullptr);
  EXPECT_EQ(w->GetWindowAnim(), anim);
  EXPECT_EQ(anim->GetClock(), dialog->GetClock());
  w->SetAnimationTimer(100, 2);
  log.clear();
  gNow += 100;
  wm->Update();
  EXPECT_EQ(std::count(log.begin(), log.end(), "w:animate"), 1);
  // Covered by another layer, the dialog's clock stops and so does the animation.
  auto* over = new RecModal(nullptr, "over");
  wm->PushModal(over);
  log.clear();
  gNow += 500;
  wm->Update();
  over->RunTasks(0);
  dialog->RunTasks(0);
  EXPECT_EQ(std::count(log.begin(), log.end(), "w:animate"), 0);
  wm->DoPopModal("over");
  // A window that goes away ends its animation task without touching it.
  dialog->RemoveChild(w);
  wm->SafeDestroyWindow(w);
  wm->Update();
  gNow += 1000;
  wm->Update();
  EXPECT_EQ(dialog->GetTaskList().Size(), 1);  // only layer-task is left

  // Without a host the update does nothing.
  wm->SetHost(nullptr);
  EXPECT_FALSE(wm->Update());
  wm->SetHost(&host);

  // An animation needs a modal window at or above the window.
  LogReader logFile;
  TWindow loose;
  EXPECT_EQ(loose.GetWindowAnim(), nullptr);
  EXPECT_EQ(logFile.Count("has no modal window for its animation"), 1);
}

class DrawTest : public WindowFixture {
 protected:
  // Draws one frame; returns the windows drawn and counts the frame calls.
  Log Frame() {
    log.clear();
    frames = 0;
    TRenderer::Instance()->SetObserver([&](const TRenderCall& c) {
      if (c.op == TRenderCall::kBeginDraw) ++frames;
      if (c.op == TRenderCall::kClearDepth) log.push_back("clear-depth");
      if (c.op == TRenderCall::kFillRect) log.push_back("fill");
    });
    wm->Draw();
    TRenderer::Instance()->SetObserver(nullptr);
    return log;
  }
  int frames = 0;
};

TEST_F(DrawTest, LayersDrawFromTheLowestVisibleOneUpward) {
  screen->SetClearBackground(false);
  auto* a = new RecModal(&log, "A", TRect(0, 0, 800, 600));
  wm->PushModal(a);
  auto* b = new RecModal(&log, "B", TRect(100, 100, 300, 300));
  wm->PushModal(b);
  EXPECT_EQ(Frame(), (Log{"clear-depth", "A:draw", "B:draw"}));
  EXPECT_EQ(frames, 1);

  // An opaque window covering all of A hides the screen below it.
  auto* cover = new RecWindow(&log, "cover", TRect(0, 0, 800, 600));
  cover->SetFlags(cover->GetFlags() | TWindow::kOpaque);
  a->AddChild(cover, true);
  EXPECT_TRUE(a->GetFlags() & TWindow::kOpaque);
  EXPECT_EQ(Frame(), (Log{"clear-depth", "A:draw", "cover:draw", "cover:postdraw", "B:draw"}));

  // Hidden, it covers nothing: the layers below are drawn again.
  cover->SetFlags(cover->GetFlags() & ~uint32_t(TWindow::kVisible));
  EXPECT_FALSE(a->GetFlags() & TWindow::kOpaque);
  cover->SetFlags(cover->GetFlags() | TWindow::kVisible);
  EXPECT_TRUE(a->GetFlags() & TWindow::kOpaque);
  // Hiding an ancestor of the covering window uncovers the layer as well.
  auto* holder = new RecWindow(&log, "holder", TRect(0, 0, 800, 600));
  a->RemoveChild(cover);
  a->AddChild(holder, true);
  holder->AddChild(cover, true);
  EXPECT_TRUE(a->GetFlags() & TWindow::kOpaque);
  holder->SetFlags(holder->GetFlags() & ~uint32_t(TWindow::kVisible));
  EXPECT_FALSE(a->GetFlags() & TWindow::kOpaque);
  holder->SetFlags(holder->GetFlags() | TWindow::kVisible);
  EXPECT_TRUE(a->GetFlags() & TWindow::kOpaque);
  // A hidden layer covers nothing either.
  a->SetFlags(a->GetFlags() & ~uint32_t(TWindow::kVisible));
  Log drawn = Frame();
  EXPECT_EQ(drawn, (Log{"clear-depth", "B:draw"}));  // screen paints nothing, A is hidden
  a->SetFlags(a->GetFlags() | TWindow::kVisible);
  // Clearing the opaque bit uncovers; a smaller covering window does not cover.
  cover->SetFlags(cover->GetFlags() & ~uint32_t(TWindow::kOpaque));
  EXPECT_FALSE(a->GetFlags() & TWindow::kOpaque);
  cover->SetFlags(cover->GetFlags() | TWindow::kOpaque);
  cover->SetSize(400, 600);
  EXPECT_FALSE(a->GetFlags() & TWindow::kOpaque);
  // Detached with its parent, it stops covering the layer.
  cover->SetSize(800, 600);
  EXPECT_TRUE(a->GetFlags() & TWindow::kOpaque);
  a->RemoveChild(holder);
  EXPECT_FALSE(a->GetFlags() & TWindow::kOpaque);
  wm->SafeDestroyWindow(holder);

  // Top layer only.
  wm->SetTopModalOnly(true);
  EXPECT_EQ(Frame(), (Log{"clear-depth", "B:draw"}));
  wm->SetTopModalOnly(false);

  // A lost device draws no frame; a layer popped while drawing ends the frame.
  TRendererImpl::Instance()->HandleDeviceEvent(TRendererImpl::kDeviceLost);
  EXPECT_EQ(Frame(), Log{});
  EXPECT_EQ(frames, 0);
  TRendererImpl::Instance()->HandleDeviceEvent(TRendererImpl::kResetFinished);
  auto* popper = new RecWindow(&log, "popper", TRect(0, 0, 10, 10));
  a->AddChild(popper, true);
  popper->hook = [&](const std::string& what) {
    if (what == "draw") wm->PopTopModal();
  };
  EXPECT_EQ(Frame(), (Log{"clear-depth", "A:draw", "popper:draw", "popper:postdraw"}));
  EXPECT_FALSE(TRenderer::Instance()->IsInDraw());
}

// The overlay (the application's own pointer) lies over every layer: drawn last within the
// frame, and only in a frame whose layers were all drawn.
TEST_F(DrawTest, TheOverlayIsDrawnOverEveryLayerWithinTheFrame) {
  screen->SetClearBackground(false);
  auto* a = new RecModal(&log, "A", TRect(0, 0, 800, 600));
  wm->PushModal(a);
  auto* b = new RecModal(&log, "B", TRect(100, 100, 300, 300));
  wm->PushModal(b);
  wm->SetOverlayDraw([&] { log.push_back(TRenderer::Instance()->IsInDraw() ? "overlay" : "overlay outside the frame"); });
  EXPECT_EQ(Frame(), (Log{"clear-depth", "A:draw", "B:draw", "overlay"}));

  TRendererImpl::Instance()->HandleDeviceEvent(TRendererImpl::kDeviceLost);
  EXPECT_EQ(Frame(), Log{}) << "no frame, no overlay";
  TRendererImpl::Instance()->HandleDeviceEvent(TRendererImpl::kResetFinished);

  auto* popper = new RecWindow(&log, "popper", TRect(0, 0, 10, 10));
  b->AddChild(popper, true);
  popper->hook = [&](const std::string& what) {
    if (what == "draw") wm->PopTopModal();
  };
  EXPECT_EQ(Frame(), (Log{"clear-depth", "A:draw", "B:draw", "popper:draw", "popper:popped", "popper:postdraw"}))
      << "a frame cut short by a popped layer draws no overlay";

  wm->SetOverlayDraw(nullptr);
  EXPECT_EQ(Frame(), (Log{"clear-depth", "A:draw"}));
}

TEST_F(DrawTest, ScreenPaintsTheBackground) {
  TRenderer::Instance()->SetObserver(nullptr);
  EXPECT_EQ(wm->GetRootWindow(), screen);
  EXPECT_EQ(screen->GetWidth(), 800);
  EXPECT_EQ(screen->FindChildWindow("_screen_"), screen);
  EXPECT_TRUE(screen->GetFlags() & TWindow::kOpaque);
  EXPECT_TRUE(screen->GetFlags() & TWindow::kMarker);
  screen->SetBackgroundColor(TVec4(0.5f, 0, 0, 1));
  EXPECT_EQ(Frame(), (Log{"clear-depth", "fill"}));
  // Alone on the stack it paints even without clearing; below a dialog it does not.
  screen->SetClearBackground(false);
  EXPECT_EQ(Frame(), (Log{"clear-depth", "fill"}));
  wm->PushModal(new RecModal(&log, "dialog", TRect(0, 0, 100, 100)));
  EXPECT_EQ(Frame(), (Log{"clear-depth", "dialog:draw"}));
  // A covered screen stays opaque when its children come and go.
  auto* w = new TWindow();
  screen->AddChild(w, false);
  screen->RemoveChild(w);
  wm->SafeDestroyWindow(w);
  EXPECT_TRUE(screen->GetFlags() & TWindow::kOpaque);
}

}  // namespace
