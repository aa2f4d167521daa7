#include <cstdio>
#include <utility>

#include "support/window_support.h"

using namespace wintest;

namespace {

using TreeTest = WindowFixture;

TEST_F(TreeTest, NewWindowsCarryTheirSerialInTheFlagsAndIdText) {
  TWindow a, b;
  EXPECT_EQ(b.GetSerial(), a.GetSerial() + 1);
  for (TWindow* w : {&a, &b}) {
    EXPECT_EQ(w->GetFlags(), 0x300u | ((w->GetSerial() & 0xffu) << 24));
    char expected[16];
    std::snprintf(expected, sizeof expected, "%8x", w->GetSerial());
    EXPECT_EQ(std::string(w->GetIdText().c_str()), expected);
    EXPECT_EQ(w->GetIdText().Length(), 8);
  }
  EXPECT_EQ(TWindow::CreateFromClassId(TScreen::ClassId()), nullptr);
  EXPECT_EQ(TWindow::CreateFromClassId(TModalWindow::ClassId()), nullptr);
  std::unique_ptr<TWindow> made(TWindow::CreateFromClassId(TWindow::ClassId()));
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->IsKindOf(TWindow::ClassId()));
  EXPECT_FALSE(made->IsKindOf(TModalWindow::ClassId()));
  EXPECT_TRUE(screen->IsKindOf(TModalWindow::ClassId()));
  EXPECT_TRUE(screen->IsA(TWindow::ClassId()));
}

TEST_F(TreeTest, SetFlagsKeepsUnchangeableBitsAndLogs) {
  LogReader logFile;
  auto* w = new RecWindow(&log, "w", TRect(0, 0, 10, 10));
  screen->AddChild(w, true);
  const uint32_t before = w->GetFlags();

  w->SetFlags(before ^ 0x1u);
  EXPECT_EQ(w->GetFlags(), before);
  EXPECT_EQ(logFile.Count("will ignore your attempt to change these unchangeable flags: 00000001"), 1);
  EXPECT_EQ(log, Log{});  // nothing changed: OnFlagsChanged not called
  // The other low bits (focus taker, marker) are fixed as well.
  for (const auto& [bit, text] : {std::pair{0x2u, "flags: 00000002"}, std::pair{0x4u, "flags: 00000004"}}) {
    w->SetFlags(before ^ bit);
    EXPECT_EQ(w->GetFlags(), before) << text;
    EXPECT_EQ(logFile.Count(text), 1) << text;
  }
  EXPECT_EQ(log, Log{});

  w->SetFlags(before | 0x8u | 0x200u);
  EXPECT_EQ(w->GetFlags(), before | 0x8u);
  EXPECT_EQ(log, Log{"w:flags"});

  // A serial bit and a changeable bit together: the changeable one still applies.
  log.clear();
  w->SetFlags((before ^ 0x01000000u) | 0x10000u);
  EXPECT_EQ(w->GetFlags(), before | 0x10000u);
  EXPECT_EQ(logFile.Count("unchangeable flags: 01000000"), 1);
}

TEST_F(TreeTest, LayoutEncoding) {
  struct Case {
    const char* what;
    int32_t x, w, align;
    bool secondPass;
    int32_t left, width;  // expected
  };
  const Case cases[] = {
      {"absolute", 30, 100, -1, false, 30, 100},
      {"centred", 80000, 200, -1, false, 400, 200},
      {"centred plus offset", 80000 + 15, 200, -1, false, 415, 200},
      {"far edge", 160000 - 10, 100, -1, false, 990, 100},
      {"centre-aligned", 500, 200, 1, false, 400, 200},
      {"right-aligned", 500, 200, 2, false, 300, 200},
      {"far-edge size", 10, 160000 - 10, -1, false, 10, 980},
      {"negative size ends at position", 500, -100, -1, false, 400, 100},
      {"centred with far-edge size", 80000, 160000 - 100, -1, false, 50, 900},
      {"from the edge with far-edge size", 160000 - 300, 160000, -1, false, 700, 300},
      {"centred without size waits for pass two", 80000, 0, -1, false, 0, 0},
      {"negative far-edge size reads as positive", 10, -(160000 - 10), -1, false, 10, 980},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* parent = new TWindow();
    parent->SetSize(1000, 500);
    screen->AddChild(parent, false);
    auto* w = new TWindow();
    parent->AddChild(w, false);
    w->LayoutAxis(false, c.x, c.w, c.align, c.secondPass);
    EXPECT_EQ(w->GetRect().left, c.left);
    EXPECT_EQ(w->GetWidth(), c.width);
    screen->RemoveChild(parent);
    wm->SafeDestroyWindow(parent);
  }

  // Vertical uses y, h and the align bits 4 and 8; a parent without height defers the layout.
  auto* parent = new TWindow();
  parent->SetSize(1000, 500);
  screen->AddChild(parent, false);
  auto* w = new TWindow();
  parent->AddChild(w, false);
  w->LayoutAxis(true, 160000, 50, 8, false);
  EXPECT_EQ(w->GetRect().top, 450);
  EXPECT_EQ(w->GetHeight(), 50);
  auto* flat = new TWindow();
  flat->SetSize(100, 0);
  screen->AddChild(flat, false);
  auto* inner = new TWindow();
  flat->AddChild(inner, false);
  inner->LayoutAxis(true, 80000, 20, -1, true);
  EXPECT_EQ(inner->GetHeight(), 0);
  // Extreme values do not overflow.
  inner->LayoutAxis(false, 2147483000, 2147483000, 2, true);
}

TEST_F(TreeTest, InitReadsNameAndLayoutAndFitsToChildren) {
  auto* parent = new TWindow();
  parent->SetSize(640, 480);
  screen->AddChild(parent, false);
  auto* w = new TWindow();
  w->SetFlags(w->GetFlags() | TWindow::kInitPending | TWindow::kPostInitPending);
  parent->AddChild(w, true);
  MapStyle style{{"name", "panel"}, {"x", "80000"}, {"y", "160000"}, {"w", "100"}, {"align", "8"}, {"fit", "true"}};
  w->Init(style);
  EXPECT_EQ(w->GetName(), str("panel"));
  EXPECT_FALSE(w->GetFlags() & TWindow::kInitPending);
  auto* child = new TWindow();
  child->SetPosition(10, 10);
  child->SetSize(200, 30);
  w->AddChild(child, true);
  w->PostChildrenInit(style);
  EXPECT_FALSE(w->GetFlags() & TWindow::kPostInitPending);
  // Fit grew the window to 210 x 40; the second pass placed it at the bottom.
  EXPECT_EQ(w->GetWidth(), 210);
  EXPECT_EQ(w->GetHeight(), 40);
  EXPECT_EQ(w->GetRect().left, 270);
  EXPECT_EQ(w->GetRect().top, 440);
  // Fitting only grows: a window already larger than its children keeps its size.
  w->SetSize(300, 50);
  w->FitToChildren();
  EXPECT_EQ(w->GetWidth(), 300);
  EXPECT_EQ(w->GetHeight(), 50);
}

TEST_F(TreeTest, HitTestingFindsTheDeepestActiveWindow) {
  // screen > a(100,100 300x300) > b(10,10 50x50) > c(0,0 10x10); d over a's right half.
  auto* a = new RecWindow(&log, "a", TRect(100, 100, 400, 400));
  auto* b = new RecWindow(&log, "b", TRect(10, 10, 60, 60));
  auto* c = new RecWindow(&log, "c", TRect(0, 0, 10, 10));
  auto* d = new RecWindow(&log, "d", TRect(150, 0, 300, 300));
  screen->AddChild(a, true);
  a->AddChild(b, true);
  b->AddChild(c, true);
  a->AddChild(d, true);
  struct Case {
    int x, y;
    const char* expected;
  };
  auto hit = [&](int x, int y) { return std::string(screen->FindWindowAt(TPoint(x, y), -1)->GetName().c_str()); };
  const Case cases[] = {{115, 115, "c"}, {125, 125, "b"}, {200, 200, "a"}, {260, 200, "d"}, {50, 50, "_screen_"},
                        {-5, 900, "_screen_"}};
  for (const Case& c2 : cases) EXPECT_EQ(hit(c2.x, c2.y), c2.expected) << c2.x << "," << c2.y;

  // The newest child is hit first.
  auto* e = new RecWindow(&log, "e", TRect(0, 0, 300, 300));
  a->AddChild(e, true);
  a->AddChild(e, true);  // already there: not duplicated
  EXPECT_EQ(a->GetChildren().Size(), 3);
  EXPECT_EQ(hit(115, 115), "e");
  a->RemoveChild(e);
  wm->SafeDestroyWindow(e);

  // A disabled or invisible window hides its subtree from hit testing.
  b->SetFlag100(false);
  EXPECT_EQ(hit(115, 115), "a");
  b->SetFlag100(true);
  b->SetFlags(b->GetFlags() & ~uint32_t(TWindow::kVisible));
  EXPECT_EQ(hit(115, 115), "a");
  b->SetFlags(b->GetFlags() | TWindow::kVisible);
  EXPECT_EQ(hit(115, 115), "c");
  // A window still waiting for Init is reported once and then works.
  LogReader logFile;
  c->SetFlags(c->GetFlags() | TWindow::kInitPending);
  EXPECT_EQ(hit(115, 115), "c");
  EXPECT_EQ(hit(115, 115), "c");
  EXPECT_EQ(logFile.Count("being used before TWindow::Init()"), 1);
  // A finite depth stops at the window it reached.
  EXPECT_EQ(std::string(screen->FindWindowAt(TPoint(115, 115), 1)->GetName().c_str()), "a");
}

// A modal layer takes input exactly while it is both enabled and visible.
TEST_F(TreeTest, AModalLayerIsActiveOnlyWhileEnabledAndVisible) {
  auto* dialog = new TModalWindow();
  wm->PushModal(dialog);
  const uint32_t both = dialog->GetFlags() | TWindow::kEnabledVisible;
  const struct {
    uint32_t cleared;
    bool active;
  } cases[] = {{0, true}, {TWindow::kVisible, false}, {TWindow::kEnabled, false}, {TWindow::kEnabledVisible, false}};
  for (const auto& c : cases) {
    dialog->SetFlags(both & ~c.cleared);
    EXPECT_EQ(dialog->IsActive(), c.active) << std::hex << c.cleared;
  }
}

// A window shown or hidden by its flags asks for the screen to be drawn again; a change of
// another flag alone does not.
TEST_F(TreeTest, ShowingOrHidingAWindowAsksForARedraw) {
  auto* dialog = new TModalWindow();
  wm->PushModal(dialog);
  const uint32_t shown = dialog->GetFlags() | TWindow::kEnabledVisible;
  dialog->SetFlags(shown);
  const struct {
    const char* what;
    uint32_t flags;
    bool redraw;
  } cases[] = {
      {"hidden", shown & ~TWindow::kVisible, true},
      {"shown again", shown, true},
      {"disabled, still shown", shown & ~TWindow::kEnabled, false},
  };
  for (const auto& c : cases) {
    wm->Draw();
    ASSERT_FALSE(wm->IsRedrawNeeded());
    dialog->SetFlags(c.flags);
    EXPECT_EQ(wm->IsRedrawNeeded(), c.redraw) << c.what;
  }
}

TEST_F(TreeTest, DrawingOrderViewportsAndCulling) {
  auto* a = new RecWindow(&log, "a", TRect(0, 0, 100, 100));
  auto* b = new RecWindow(&log, "b", TRect(10, 10, 50, 50));
  auto* c = new RecWindow(&log, "c", TRect(20, 20, 60, 60));
  auto* hidden = new RecWindow(&log, "hidden", TRect(0, 0, 10, 10));
  auto* off = new RecWindow(&log, "off", TRect(900, 900, 950, 950));
  auto* disabled = new RecWindow(&log, "disabled", TRect(0, 0, 5, 5));
  screen->AddChild(a, true);
  a->AddChild(b, true);
  a->AddChild(c, true);  // c is above b: drawn after it
  a->AddChild(hidden, true);
  a->AddChild(off, true);
  a->AddChild(disabled, true);
  hidden->SetFlags(hidden->GetFlags() & ~uint32_t(TWindow::kVisible));
  disabled->SetFlag100(false);
  auto* dialog = new RecModal(&log, "dialog", TRect(0, 0, 800, 600));
  wm->PushModal(dialog);  // a modal child of the screen is drawn as its own layer

  std::vector<TRenderCall> calls;
  TRenderer* r = TRenderer::Instance();
  ASSERT_TRUE(r->BeginDraw());
  r->SetObserver([&](const TRenderCall& call) { calls.push_back(call); });
  log.clear();
  EXPECT_TRUE(a->DrawWindow(0));
  r->SetObserver(nullptr);
  r->EndDraw(1);
  EXPECT_EQ(log, (Log{"a:draw", "b:draw", "b:postdraw", "c:draw", "c:postdraw", "disabled:draw", "disabled:postdraw",
                      "a:postdraw"}));
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0].op, TRenderCall::kPushViewport);
  EXPECT_EQ(calls[1].op, TRenderCall::kPushClipRect);
  EXPECT_EQ(calls[1].rect.right, 100);
  EXPECT_EQ(calls.back().op, TRenderCall::kPopClipRect);
  EXPECT_EQ(r->GetViewport().right, 800);  // stacks back where they were
  EXPECT_EQ(r->GetClipRect().right, 800);

  EXPECT_FALSE(hidden->DrawWindow(0));
}

TEST_F(TreeTest, MoveWithinParent) {
  struct Case {
    const char* moving;
    int mode;
    const char* reference;
    const char* order;  // front to back afterwards
  };
  const Case cases[] = {
      {"c", 0, nullptr, "bac"},  {"a", 1, nullptr, "acb"}, {"b", 2, nullptr, "bca"}, {"c", 2, nullptr, "cba"},
      {"a", 3, nullptr, "cba"},  {"b", 3, nullptr, "cab"}, {"a", 9, "c", "acb"},     {"c", 9, "a", "bca"},
      {"c", 9, nullptr, "bac"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.moving) + " mode " + std::to_string(c.mode));
    auto* p = new TWindow();
    screen->AddChild(p, false);
    for (const char* n : {"a", "b", "c"}) {
      auto* w = new TWindow();
      w->SetName(n);
      p->AddChild(w, false);  // order front to back: c b a
    }
    TWindow* ref = c.reference ? p->FindChildWindow(c.reference, 1) : nullptr;
    p->FindChildWindow(c.moving, 1)->MoveWithinParentRelative(c.mode, ref);
    std::string order;
    for (TWindow* w : p->GetChildren()) order += w->GetName().c_str();
    EXPECT_EQ(order, c.order);
    screen->RemoveChild(p);
    wm->SafeDestroyWindow(p);
  }
  LogReader logFile;
  TWindow orphan;
  orphan.MoveWithinParent(1);
  EXPECT_EQ(logFile.Count("without a parent"), 1);
}

TEST_F(TreeTest, VisitorsSurviveChangesDuringTheWalk) {
  auto* p = new RecWindow(&log, "p", TRect(0, 0, 10, 10));
  screen->AddChild(p, true);
  for (const char* n : {"x", "y", "z"}) p->AddChild(new RecWindow(&log, n), true);

  int calls = 0;
  TFnSpider stop([&](TWindow*) {
    ++calls;
    return false;
  });
  p->VisitChildren(stop);
  EXPECT_EQ(calls, 1);

  // Deleting each visited child as the walk goes queues all three.
  p->DeleteChildren();
  EXPECT_TRUE(p->GetChildren().IsEmpty());
  log.clear();
  wm->DeleteDeferredWindows();
  EXPECT_EQ(log, (Log{"z:deleted", "y:deleted", "x:deleted"}));

  // Popped: deepest first, the layer itself not called.
  log.clear();
  auto* m = new RecModal(&log, "m", TRect(0, 0, 100, 100));
  wm->PushModal(m);
  auto* b = new RecWindow(&log, "b");
  m->AddChild(b, true);
  b->AddChild(new RecWindow(&log, "c"), true);
  wm->PopTopModal();
  EXPECT_EQ(log, (Log{"c:popped", "b:popped"}));

  TWindow empty;
  EXPECT_TRUE(empty.GetChildren().Begin() == empty.GetChildren().End());
  EXPECT_TRUE(empty.GetChildren().RBegin() == empty.GetChildren().REnd());
}

TEST_F(TreeTest, MessagesBubbleToTheModalLayerThenFocusChildThenScript) {
  auto* dialog = new RecModal(&log, "dialog", TRect(0, 0, 400, 300));
  wm->PushModal(dialog);
  auto* panel = new RecWindow(&log, "panel", TRect(0, 0, 100, 100));
  auto* button = new RecWindow(&log, "button", TRect(0, 0, 10, 10));
  auto* edit = new RecWindow(&log, "edit", TRect(0, 50, 10, 60));
  dialog->AddChild(panel, true);
  panel->AddChild(button, true);
  dialog->AddChild(edit, true);

  button->SendMessage(new TMessage(TMessage::kButtonPress, "ok", button));
  EXPECT_EQ(log, (Log{"button:msg3=ok", "panel:msg3=ok"}));
  EXPECT_EQ(ScriptMessages(), (std::vector<std::string>{"3=ok"}));

  // The focus child is offered the message before the script and may consume it.
  log.clear();
  dialog->SetFocusChild(edit);  // the dialog has the focus: it moves to edit
  EXPECT_EQ(wm->GetFocus(), edit);
  log.clear();
  edit->consume = "msg";
  button->SendMessage(new TMessage(TMessage::kButtonPress, "ok", button));
  EXPECT_EQ(log, (Log{"button:msg3=ok", "panel:msg3=ok", "edit:msg3=ok"}));
  EXPECT_EQ(script.received.size(), 1u);

  // A consuming ancestor ends delivery; a window outside every layer drops the message.
  log.clear();
  panel->consume = "msg";
  button->SendMessage(new TMessage(7, "t", nullptr));
  EXPECT_EQ(log, (Log{"button:msg7=t", "panel:msg7=t"}));
  RecWindow loose(&log, "loose");
  loose.SendMessage(new TMessage(7, "lost", nullptr));
  EXPECT_EQ(script.received.size(), 1u);
  loose.log = nullptr;
}

}  // namespace
