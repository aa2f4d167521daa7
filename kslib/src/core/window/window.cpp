/*
 * Implements the base window: a tree of rectangles relative to their parents, with flags, drawing,
 * hit testing, events, messages, layout and animation. The front of a child list is the topmost
 * window, so hit tests run from the front and drawing from the back. Windows marked kModalLayer
 * divide the tree: activity, covering, capture, messages and animation are settled with the
 * nearest layer above, and events stop there. Changes to flags, geometry or order invalidate the
 * window manager, which may be absent and is therefore checked at each use. A parent owns the
 * windows in its child list and deletes them with itself.
 */
#include "core/window/window.h"

#include <algorithm>
#include <memory>

#include "core/base/debuglog.h"
#include "core/window/luamessage.h"
#include "core/window/message.h"
#include "core/window/modalwindow.h"
#include "core/render/renderer.h"
#include "core/window/screen.h"
#include "core/window/windowmanager.h"
#include "core/window/windowstyle.h"

namespace QM50 {

namespace {

// Numbers the windows in order of creation; the constructor takes the next value.
uint32_t gSerialCounter = 0;
// Shared by all windows: the next character event dispatched anywhere uses it up.
bool gSkipNextChar = false;

// The right and bottom edges lie outside, so of two windows that touch, just one contains a point
// on their common edge.
bool Contains(const TRect& r, const TPoint& p) {
  return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom;
}

bool ContainsRect(const TRect& outer, const TRect& inner) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}

// Rectangles that do not overlap give an inverted result, not an empty one at zero: 0..10 with
// 20..30 gives left 20 and right 10. Callers have to test for left >= right.
TRect Intersect(const TRect& a, const TRect& b) {
  return TRect(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom));
}

// Limits a 64-bit coordinate to the 32-bit range, so that extreme sums stop at the end of the
// range and do not wrap round.
int32_t Clamp32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Tells DispatchEvent for which event types the point has to be converted on the way from window
// to window.
bool IsMouseType(int32_t type) { return (type >= 1 && type <= 4) || type == 6; }

TWindowManager* Manager() { return TWindowManager::Instance(); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// TWindowAnim

TWindowAnim::TWindowAnim(TWindow* window) : mWindow(window) {}

// Window and animation point at each other, and whichever dies first clears the other's pointer.
// The comparison leaves a window alone that has a different animation by now.
TWindowAnim::~TWindowAnim() {
  if (mWindow && mWindow->mAnim == this) mWindow->mAnim = nullptr;
}

// An animation whose window has died answers false.
bool TWindowAnim::Update() { return mWindow ? mWindow->OnAnimate() : false; }

// ---------------------------------------------------------------------------------------------
// Identity and construction

TWindow* TWindow::Create() { return new TWindow(); }

// A class id is the address of the factory function, so making a window is simply a call through
// it.
TWindow* TWindow::CreateFromClassId(TWindowClassId id) {
  if (!id) return nullptr;
  TWindow* made = id();
  // A result equal to the factory's own address is not taken for a window.
  if (reinterpret_cast<void*>(made) == reinterpret_cast<void*>(id)) return nullptr;
  return made;
}

void TWindow::SetSkipNextChar(bool on) { gSkipNextChar = on; }
bool TWindow::GetSkipNextChar() { return gSkipNextChar; }

TWindow::TWindow() : mFlags(kEnabledVisible), mChildren(new TKsLinkList<TWindow*>()), mSerial(gSerialCounter++) {
  // The low byte of the serial number is kept in the top eight flag bits: serial 0x1234 puts 0x34
  // there.
  mFlags |= (mSerial & 0xffu) << 24;
}

// The order matters: the animation is cut off first, the modal layer is told while mParent still
// leads to it, then the children die, and the manager forgets this window last.
TWindow::~TWindow() {
  if (mAnim) {
    // The animation object is not deleted here; it merely loses its window, so a later Update does
    // not call into a dead one.
    mAnim->mWindow = nullptr;
    mAnim = nullptr;
  }
  if (TWindowManager* wm = Manager()) wm->Invalidate();
  if (TModalWindow* m = GetModalParent()) m->SetCoveringWindow(this, false);
  // Each entry leaves the list before its window dies, so no destructor sees a dangling
  // sibling; the child no longer sees this half-destroyed parent either.
  while (!mChildren->IsEmpty()) {
    TWindow* child = *mChildren->Front();
    mChildren->PopFront();
    if (child) {
      child->mParent = nullptr;
      delete child;
    }
  }
  if (TWindowManager* wm = Manager()) wm->ForgetWindow(this);
  delete mChildren;
}

// ---------------------------------------------------------------------------------------------
// Geometry

void TWindow::SetPosition(int32_t x, int32_t y) {
  // A move keeps the size: the far edges are rebuilt from the old width and height.
  const int32_t w = GetWidth(), h = GetHeight();
  mRect = TRect(x, y, Clamp32(int64_t(x) + w), Clamp32(int64_t(y) + h));
  if (TWindowManager* wm = Manager()) wm->Invalidate();
}

// Keeps the top-left corner. The covering is worked out again even when the size is unchanged,
// which AddChild relies on.
void TWindow::SetSize(int32_t width, int32_t height) {
  mRect.right = Clamp32(int64_t(mRect.left) + width);
  mRect.bottom = Clamp32(int64_t(mRect.top) + height);
  if (TWindowManager* wm = Manager()) wm->Invalidate();
  UpdateCovering();
}

// mRect is relative to the parent, so the corner of every ancestor is added: a child at 10 in a
// parent at 100 starts at 110. Modal layers do not stop this walk.
TRect TWindow::GetGlobalRect() const {
  TRect r = mRect;
  for (const TWindow* p = mParent; p; p = p->mParent) {
    r.left += p->mRect.left;
    r.right += p->mRect.left;
    r.top += p->mRect.top;
    r.bottom += p->mRect.top;
  }
  return r;
}

TPoint TWindow::ClientToGlobal(const TPoint& p) const {
  const TRect g = GetGlobalRect();
  return TPoint(p.x + g.left, p.y + g.top);
}

TPoint TWindow::GlobalToClient(const TPoint& p) const {
  const TRect g = GetGlobalRect();
  return TPoint(p.x - g.left, p.y - g.top);
}

// The number is in hexadecimal and padded with blanks to eight characters, not with zeros.
str TWindow::GetIdText() const { return str::Format("%8x", mSerial); }

// ---------------------------------------------------------------------------------------------
// Flags and covering

void TWindow::SetFlags(uint32_t requested) {
  // Has to be read before mFlags changes, because the end of the method compares it with the new
  // state.
  const bool wasActive = IsActive();
  const uint32_t old = mFlags;
  const uint32_t fixed = (old ^ requested) & kFixedFlags;
  if (fixed != 0) {
    DebugLog(str::Format("Warning: SetFlags[%p:%s] will ignore your attempt to change these unchangeable flags: %08x",
                         static_cast<const void*>(this), mName, fixed));
  }
  // Takes the changeable bits from the request and keeps the rest. With old 0101, requested 0011
  // and a changeable mask of 0010, the difference is 0110, masked 0010, and the result 0111.
  const uint32_t now = old ^ ((old ^ requested) & kChangeableFlags);
  mFlags = now;
  if (now != old) OnFlagsChanged();
  const bool visibilityChanged = ((now ^ old) & kVisible) != 0;
  if (visibilityChanged) {
    if (TWindowManager* wm = Manager()) wm->Invalidate();
    // Whether the windows below cover their layer depends on their visibility too.
    UpdateCoveringTree();
  } else {
    UpdateCovering();
  }

  // A window that has just stopped being active must not keep the mouse state of its children or
  // its own capture. A modal layer may have no layer above it, so the manager's top one is used
  // instead.
  if (wasActive && !IsActive()) {
    TModalWindow* m = GetModalParent();
    if (!m) {
      TWindowManager* wm = Manager();
      m = wm ? wm->GetTopModalWindow() : nullptr;
    }
    if (!m) return;
    TLeaveSpider leave(m);
    VisitChildren(leave);
    if (m->IsCaptureWindow(this)) OnMouseLeave();
  }
}

// Switches the kEnabled bit. Going through SetFlags brings the covering update and the mouse-leave
// handling with it.
void TWindow::SetFlag100(bool enabled) { SetFlags(enabled ? (mFlags | kEnabled) : (mFlags & ~uint32_t(kEnabled))); }

// Tells the modal layer whether this window hides all of it: the window must be opaque, visible
// together with its ancestors up to the layer, and contain the layer's whole rectangle after
// clipping. A negative answer is reported too, as it withdraws an earlier positive one.
void TWindow::UpdateCovering() {
  TModalWindow* m = GetModalParent();
  if (!m) return;
  bool covers = (mFlags & kOpaque) != 0;
  // A hidden window covers nothing, nor does one inside a hidden window.
  for (const TWindow* w = this; covers && w && w != m; w = w->mParent)
    if (!(w->mFlags & kVisible)) covers = false;
  if (covers) covers = ContainsRect(GetVisibleRect(), m->GetGlobalRect());
  m->SetCoveringWindow(this, covers);
}

// Repeats the covering test for the window and its descendants. Nested modal layers are left out,
// since the windows inside them report to that layer and not to this one.
void TWindow::UpdateCoveringTree() {
  UpdateCovering();
  TFnSpider each([](TWindow* child) {
    if (!(child->GetFlags() & kModalLayer)) child->UpdateCoveringTree();
    return true;
  });
  VisitChildren(each);
}

// ---------------------------------------------------------------------------------------------
// Tree

TWindow* TWindow::SetParent(TWindow* parent) {
  // Changes just the upward link; neither child list is touched. AddChild and RemoveChild keep
  // both sides in step.
  TWindow* old = mParent;
  mParent = parent;
  return old;
}

// Looks at direct children, not at deeper descendants.
bool TWindow::HasChild(const TWindow* child) const {
  for (auto it = mChildren->Begin(); !it.Equals(mChildren->End()); it.Next())
    if (*it.Get() == child) return true;
  return false;
}

// A new child goes to the front, above its siblings; one already listed keeps its place. On false
// the caller has to tell two cases apart: a null or self argument is merely refused, but a child
// whose OnAttached fails is destroyed and must not be used again.
bool TWindow::AddChild(TWindow* child, bool attach) {
  if (!child || child == this) {
    DebugLog(str::Format("TWindow[%p:%s]::AddChild refused window[%p]", static_cast<const void*>(this), mName,
                         static_cast<const void*>(child)));
    return false;
  }
  if (!HasChild(child)) {
    // A window lives in one child list only.
    if (child->mParent && child->mParent != this) child->mParent->RemoveChild(child);
    mChildren->PushFront(child);
    child->mParent = this;
  }
  // Setting the same size again makes the child work out its covering under the new parent.
  child->SetSize(child->GetWidth(), child->GetHeight());
  // OnAttached runs after linking, so the child can already reach its parent and modal layer.
  if (attach && !child->OnAttached()) {
    child->mParent = nullptr;
    mChildren->Erase(FindInList(*mChildren, child));
    if (TWindowManager* wm = Manager()) {
      wm->SafeDestroyWindow(child);
    } else {
      delete child;
    }
    return false;
  }
  return true;
}

// Unlinks the child without deleting it, so ownership passes to the caller. A window that is not a
// direct child is ignored.
void TWindow::RemoveChild(TWindow* child) {
  if (!child || !HasChild(child)) return;
  if (TWindowManager* wm = Manager()) wm->Invalidate();
  // The layer is found through the child's parent link, so capture and covering have to be cleared
  // before that link is cut.
  if (TModalWindow* m = child->GetModalParent()) {
    m->RemoveCaptureWindow(child);
    // The whole subtree leaves the layer: none of it covers the layer any more.
    m->SetCoveringWindow(child, false);
    std::vector<TWindow*> stack{child};
    while (!stack.empty()) {
      TWindow* w = stack.back();
      stack.pop_back();
      for (auto it = w->mChildren->Begin(); !it.Equals(w->mChildren->End()); it.Next()) {
        TWindow* c = *it.Get();
        if (c->GetFlags() & kModalLayer) continue;
        m->SetCoveringWindow(c, false);
        stack.push_back(c);
      }
    }
  }
  child->mParent = nullptr;
  mChildren->Erase(FindInList(*mChildren, child));
}

// The search starts at the parent, so a modal layer never answers itself. The nearest window with
// the layer flag ends it, even if that one is not a TModalWindow and the answer is null.
TModalWindow* TWindow::GetModalParent() const {
  for (TWindow* p = mParent; p; p = p->mParent) {
    if (p->mFlags & kModalLayer)
      return p->IsKindOf(TModalWindow::ClassId()) ? static_cast<TModalWindow*>(p) : nullptr;
  }
  return nullptr;
}

// Searches depth first, beginning with this window and taking front children before those behind.
// Depth 0 tests this window alone, 1 adds its direct children, and a negative depth has no limit.
TWindow* TWindow::FindChildWindow(const str& name, int depth) {
  if (mName == name) return this;
  if (depth == 0) return nullptr;
  for (auto it = mChildren->Begin(); !it.Equals(mChildren->End()); it.Next()) {
    if (TWindow* hit = (*it.Get())->FindChildWindow(name, depth < 0 ? -1 : depth - 1)) return hit;
  }
  return nullptr;
}

// Requires every window up to and including the nearest modal layer to be enabled and visible.
// Unlike IsActive, it accepts a chain that reaches the top without meeting a layer.
bool TWindow::IsChainActiveForHit() const {
  const TWindow* w = this;
  for (;;) {
    if ((w->mFlags & kEnabledVisible) != kEnabledVisible) return false;
    const TWindow* p = w->mParent;
    if (!p) return true;
    if (p->mFlags & kModalLayer) return (p->mFlags & kEnabledVisible) == kEnabledVisible;
    w = p;
  }
}

// Answers the first child from the given position on that contains the point, or this window
// itself, never null, when there is none. The point is in this window's coordinates, as are the
// child rectangles.
TWindow* TWindow::FindChildAtFrom(const TPoint& point, TKsList<TWindow*>::Iterator from) {
  for (; !from.Equals(mChildren->End()); from.Next()) {
    TWindow* child = *from.Get();
    if (Contains(child->mRect, point) && child->IsChainActiveForHit()) return child;
  }
  return this;
}

TWindow* TWindow::FindChildAt(const TPoint& point) { return FindChildAtFrom(point, mChildren->Begin()); }

// Logs an error for each of the two setup steps still marked as pending, then clears that mark
// through SetFlags.
void TWindow::ReportPendingInit() {
  if (mFlags & kInitPending) {
    DebugLog(str::Format("ERROR: %s[%s][%p] being used before TWindow::Init() was called in the base class. "
                         "Are you forgetting to call the base class?",
                         GetClassName(), mName, static_cast<const void*>(this)));
    SetFlags(mFlags & ~uint32_t(kInitPending));
  }
  if (mFlags & kPostInitPending) {
    DebugLog(str::Format("ERROR: %s[%s][%p] being used before TWindow::PostChildrenInit() was called in the base "
                         "class. Are you forgetting to call the base class?",
                         GetClassName(), mName, static_cast<const void*>(this)));
    SetFlags(mFlags & ~uint32_t(kPostInitPending));
  }
}

TWindow* TWindow::FindWindowAt(const TPoint& point, int depth) {
  ReportPendingInit();
  // A finite search that has run out answers the window it reached.
  if (depth == 0) return this;
  TWindow* child = FindChildAt(point);
  // Getting this window back means that no child was hit; going on would call the same search
  // again without end.
  if (child == this) return this;
  return child->FindWindowAt(child->ParentToClient(point), depth < 0 ? -1 : depth - 1);
}

// Changes the place among the siblings and thereby what is drawn on top. A window that is already
// where it should go returns early, without invalidating.
void TWindow::MoveWithinParentRelative(int mode, TWindow* reference) {
  if (!mParent || !mParent->HasChild(this)) {
    DebugLog(str::Format("TWindow[%p:%s]::MoveWithinParent without a parent listing it",
                         static_cast<const void*>(this), mName));
    return;
  }
  TKsLinkList<TWindow*>& list = *mParent->mChildren;
  TWindowManager* wm = Manager();
  auto self = FindInList(list, this);
  switch (mode) {
    case kMoveToBack:
      if (*list.Back() == this) return;
      list.Erase(self);
      list.PushBack(this);
      break;
    case kMoveToFront:
      if (*list.Front() == this) return;
      list.Erase(self);
      list.PushFront(this);
      break;
    // One step towards the front swaps the contents of two neighbouring entries: with A, B, C from
    // the front, moving C forward gives A, C, B.
    case kMoveForward: {
      if (*list.Front() == this) return;
      auto prev = self;
      prev.Prev();
      std::swap(*prev.Get(), *self.Get());
      break;
    }
    case kMoveBackward: {
      if (*list.Back() == this) return;
      auto next = self;
      next.Next();
      std::swap(*next.Get(), *self.Get());
      break;
    }
    default: {
      // The window leaves the list before the reference is looked up. Without a reference, or with
      // itself or another parent's child as one, it goes to the back.
      list.Erase(self);
      if (reference && reference != this && reference->mParent == mParent) {
        list.Insert(FindInList(list, reference), this);
      } else {
        list.PushBack(this);
      }
      break;
    }
  }
  if (wm) wm->Invalidate();
}

// Calls the spider for each direct child until it answers false, from front to back or, with
// reverse, from back to front.
void TWindow::VisitChildren(TWindowSpider& spider, bool reverse) {
  using It = TKsList<TWindow*>::Iterator;
  It it = reverse ? mChildren->RBegin() : mChildren->Begin();
  for (;;) {
    // The end is fetched anew in every round because a visit may change the list.
    const It end = reverse ? mChildren->REnd() : mChildren->End();
    if (it.Equals(end)) break;
    TWindow** current = it.Get();
    if (!current) break;
    TWindow* w = *current;
    it.Next();  // the visited child may leave the list during Visit
    if (!spider.Visit(w)) break;
  }
}

// The present size is the starting value of the search for the furthest right and bottom edges.
void TWindow::FitToChildren() {
  GetLargest largest(GetWidth(), GetHeight());
  VisitChildren(largest);
  SetSize(largest.largestRight, largest.largestBottom);
}

void TWindow::DeleteChildren() {
  ChildrenDelete spider(this, Manager());
  VisitChildren(spider);
}

// ---------------------------------------------------------------------------------------------
// State

bool TWindow::IsActive() const {
  // A modal layer is judged by its own flags alone. Any other window needs itself and its
  // ancestors enabled and visible up to the nearest layer, and without a layer above it is not
  // active.
  if (mFlags & kModalLayer) return (mFlags & kEnabledVisible) == kEnabledVisible;
  const TWindow* w = this;
  for (;;) {
    if ((w->mFlags & kEnabledVisible) != kEnabledVisible) return false;
    const TWindow* p = w->mParent;
    if (!p) return false;
    if (p->mFlags & kModalLayer) return (p->mFlags & kEnabledVisible) == kEnabledVisible;
    w = p;
  }
}

// Clips the global rectangle by that of each parent in turn. A modal layer or a window without a
// parent is clipped by the manager's root window instead, and a TScreen ends the recursion
// unclipped. The result can be inverted when nothing is visible.
TRect TWindow::GetVisibleRect() const {
  TRect r = GetGlobalRect();
  if (IsKindOf(TScreen::ClassId())) return r;
  if ((mFlags & kModalLayer) || !mParent) {
    TWindowManager* wm = Manager();
    TWindow* root = wm ? wm->GetRootWindow() : nullptr;
    if (root && root != this) r = Intersect(r, root->GetVisibleRect());
  } else {
    r = Intersect(r, mParent->GetVisibleRect());
  }
  if (r.left < 0) r.left = 0;
  if (r.top < 0) r.top = 0;
  return r;
}

// Draws the window, then its children from back to front, then PostDraw, which therefore comes on
// top of the children. False means hidden; a window clipped away completely still answers true.
bool TWindow::DrawWindow(int pass) {
  if (!(mFlags & kVisible)) return false;
  TRenderer* renderer = TRenderer::Instance();
  const TRect global = GetGlobalRect();
  const TRect clip = Intersect(renderer->GetClipRect(), global);
  if (clip.left >= clip.right || clip.top >= clip.bottom) return true;
  // The value is kept for the end of the method, so that the viewport is popped exactly when it
  // was pushed.
  const bool viewport = global.right != 0;
  if (viewport) renderer->PushViewport(global);
  renderer->PushClipRect(clip);
  Draw();
  TFnSpider drawChild([pass](TWindow* child) {
    // Nested modal layers are not drawn as part of their parent.
    if (!(child->GetFlags() & kModalLayer)) child->DrawWindow(pass);
    return true;
  });
  VisitChildren(drawChild, true);
  PostDraw();
  if (viewport) renderer->PopViewport();
  renderer->PopClipRect();
  return true;
}

// Takes ownership of the message: it is deleted here or passed on to the manager, so the sender
// must not touch it afterwards. It is offered to this window and its ancestors up to the modal
// layer, then to the layer's focus child, and last to the manager.
void TWindow::SendMessage(TMessage* message) {
  if (!message) return;
  TWindow* layer = nullptr;
  for (TWindow* w = this; w; w = w->mParent) {
    if (w->OnMessage(message)) {
      delete message;
      return;
    }
    if (w->mFlags & kModalLayer) {
      layer = w;
      break;
    }
  }
  // Without a proper modal layer there is no focus child to ask, and the message ends here.
  if (!layer || !layer->IsKindOf(TModalWindow::ClassId())) {
    delete message;
    return;
  }
  TModalWindow* modal = static_cast<TModalWindow*>(layer);
  if (TWindow* focusChild = modal->GetFocusChild()) {
    // The focus child is offered the script's own message when the message wraps one.
    TMessage* offered = message;
    if (message->IsKindOf(TLuaMessageWrapper::ClassId())) {
      if (TMessage* inner = static_cast<TLuaMessageWrapper*>(message)->GetLuaMessage()) offered = inner;
    }
    if (focusChild->OnMessage(offered)) {
      // The outer message is deleted even if the focus child was offered the inner one.
      delete message;
      return;
    }
  }
  if (TWindowManager* wm = Manager()) {
    wm->OnScriptMessage(message, nullptr);
  } else {
    delete message;
  }
}

// Offers the event to this window, then to what lies behind it at the same point, then to the
// parent, until one handles it or a modal layer is reached. The point is in this window's
// coordinates on entry and is converted for each receiver.
bool TWindow::DispatchEvent(const TInputEvent& event, bool focusHandled) {
  const TPoint point = event.GetPoint();
  bool handled = false;
  switch (event.type) {
    case TInputEvent::kLeftDown:
      handled = OnMouseDown(point);
      break;
    case TInputEvent::kOtherButton:
      handled = OnMouseButtonEvent(point, event.param);
      break;
    case TInputEvent::kLeftUp:
      handled = OnMouseUp(point);
      break;
    case TInputEvent::kMouseMove:
      handled = OnMouseMove(point);
      break;
    case TInputEvent::kMouseHover:
      handled = OnMouseHover(point);
      break;
    case TInputEvent::kKeyDown:
      handled = OnKeyDown(uint8_t(event.param & 0xff), event.modifiers);
      break;
    case TInputEvent::kKeyUp:
      handled = OnKeyUp(uint8_t(event.param & 0xff));
      break;
    case TInputEvent::kChar:
      // The skipped character counts as handled, so no other window gets it either. Clearing the
      // mark limits the effect to one character.
      if (gSkipNextChar) {
        gSkipNextChar = false;
        return true;
      }
      handled = OnChar(str(int(event.param)));
      break;
    default:
      break;
  }

  // A left press also moves the key focus to the nearest active window upwards that takes it,
  // unless the caller has dealt with focus. A real change of focus ends the dispatch; if the
  // window already has the focus, the event travels on.
  if (event.type == TInputEvent::kLeftDown && !focusHandled) {
    for (TWindow* w = this; w; w = w->mParent) {
      if ((w->mFlags & kTakesFocus) && w->IsActive()) {
        TWindowManager* wm = Manager();
        if (wm && wm->GetFocus() != w) {
          wm->SetFocus(w);
          return true;
        }
        break;
      }
    }
  }
  if (handled) return true;
  if (mFlags & kModalLayer) return false;

  TInputEvent copy = event;
  if (IsMouseType(event.type)) copy.SetPoint(ClientToParent(point));
  TWindow* parent = mParent;
  if (!parent) return false;

  auto self = FindInList(*parent->mChildren, this);
  if (!self.Equals(parent->mChildren->End())) {
    // Siblings in front were passed over by the hit test, so the search for another receiver
    // starts just behind this window.
    auto behind = self;
    behind.Next();
    if (!behind.Equals(parent->mChildren->End())) {
      TWindow* sibling = parent->FindChildAtFrom(copy.GetPoint(), behind);
      // FindChildAtFrom answers the parent itself when no sibling lies under the point.
      if (sibling != parent) {
        // The point goes through global coordinates because the target may be several levels below
        // the sibling.
        const TPoint global = parent->ClientToGlobal(copy.GetPoint());
        TWindow* target = sibling->FindWindowAt(sibling->GlobalToClient(global), -1);
        if (IsMouseType(event.type)) copy.SetPoint(target->GlobalToClient(global));
        return target->DispatchEvent(copy, focusHandled);
      }
    }
  }
  return parent->DispatchEvent(copy, focusHandled);
}

// ---------------------------------------------------------------------------------------------
// Animation

TWindowAnim* TWindow::GetWindowAnim() {
  // The animation is made on first use and kept. It runs as a task of the modal layer and on that
  // layer's clock, so the window has to be in the tree first; a modal layer uses itself.
  if (mAnim) return mAnim;
  TModalWindow* modal = ((mFlags & kModalLayer) && IsKindOf(TModalWindow::ClassId())) ? static_cast<TModalWindow*>(this)
                                                                                        : GetModalParent();
  if (!modal) {
    DebugLog(str::Format("TWindow[%p:%s] has no modal window for its animation", static_cast<const void*>(this),
                         mName));
    return nullptr;
  }
  mAnim = new TWindowAnim(this);
  modal->AddTask(mAnim);
  mAnim->SetClock(modal->GetClock());
  return mAnim;
}

void TWindow::SetAnimationTimer(int32_t interval, int32_t mode) {
  // Without a modal layer there is no animation, and the request has no effect beyond the log
  // entry.
  if (TWindowAnim* anim = GetWindowAnim()) anim->SetTimer(interval, mode);
}

// ---------------------------------------------------------------------------------------------
// Initialisation and layout

void TWindow::Init(TWindowStyle& style) {
  // The pending mark goes first, and the name is set before the layout. This first pass leaves an
  // axis open if it still depends on a size that is not known.
  SetFlags(mFlags & ~uint32_t(kInitPending));
  mName = style.GetString("name", str());
  ApplyLayout(style, false);
}

void TWindow::PostChildrenInit(TWindowStyle& style) {
  if (!(mFlags & kPostInitPending)) {
    DebugLog(str::Format("TWindow[%p:%s:%s]::PostChildrenInit()", static_cast<const void*>(this), GetClassName(),
                         mName));
  }
  SetFlags(mFlags & ~uint32_t(kPostInitPending));
  // Fitting comes before the second layout pass, so that centring and alignment can work with the
  // size the children have given the window.
  if (style.GetBool("fit", false)) FitToChildren();
  ApplyLayout(style, true);
}

void TWindow::ApplyLayout(TWindowStyle& style, bool secondPass) {
  LayoutHorizontal(style, secondPass);
  LayoutVertical(style, secondPass);
}

void TWindow::LayoutHorizontal(TWindowStyle& style, bool secondPass) {
  // A missing "w" falls back to the present width, and -1 stands for no alignment. Both axes read
  // the same "align" value and pick their own bits from it.
  LayoutAxis(false, style.GetInt("x", 0), style.GetInt("w", GetWidth()), style.GetInt("align", -1), secondPass);
}

void TWindow::LayoutVertical(TWindowStyle& style, bool secondPass) {
  LayoutAxis(true, style.GetInt("y", 0), style.GetInt("h", GetHeight()), style.GetInt("align", -1), secondPass);
}

namespace {

// Positions and sizes are resolved in 64 bits so that extreme style values cannot overflow.
void ResolvePosition(int64_t& pos, int64_t extent, int64_t size) {
  // For a size that is already known. With an extent of 800, kMax - 10 becomes 790; kCenter + 5
  // with size 200 becomes (800 - 200) / 2 + 5 = 305. Smaller values are plain coordinates and
  // stay.
  if (pos >= TWindow::kFarBase) {
    pos = pos - TWindow::kMax + extent;
  } else if (pos >= TWindow::kCentreBase) {
    pos = (extent - size) / 2 + pos - TWindow::kCenter;
  }
}

// For a position and a size that both refer to the parent. At the far edge the size uses the
// position just resolved, so the order counts: with an extent of 800, kMax - 100 and size kMax
// give position 700 and size 100.
void ResolvePositionAndSize(int64_t& pos, int64_t& size, int64_t extent) {
  if (pos >= TWindow::kFarBase) {
    pos = pos - TWindow::kMax + extent;
    size = size - TWindow::kMax - pos + extent;
  } else {
    // o is the shift from the centre and c the change from full size. With an extent of 800, o = 0
    // and c = -100 give position 50 and size 700. With o = 20 and c = 0 they are 40 and 760,
    // centred on 420, so the window shrinks to stay inside the parent.
    const int64_t o = pos - TWindow::kCenter, c = size - TWindow::kMax, h = c / 2;
    if (o >= 0) {
      pos = 2 * o - h;
      size = c - 2 * o + extent;
    } else {
      pos = -h;
      size = c + 2 * o + extent;
    }
  }
}

}  // namespace

// Turns the coded position and size of one axis into pixels and applies them. It runs in both
// passes and leaves the axis alone while something it needs is unknown.
void TWindow::LayoutAxis(bool vertical, int32_t pos32, int32_t size32, int32_t align, bool secondPass) {
  if (align == -1) align = 0;
  const int32_t centreBit = vertical ? kAlignCentreY : kAlignCentreX;
  const int32_t farBit = vertical ? kAlignBottom : kAlignRight;
  const int32_t alignBits = align & (centreBit | farBit);
  int64_t pos = pos32, size = size32;

  const int64_t extent = mParent ? (vertical ? mParent->GetHeight() : mParent->GetWidth()) : 0;
  const bool dependsOnParent = size < 0 || size >= kFarBase || pos >= kCentreBase || alignBits != 0;
  // The parent has no size on this axis yet, so nothing that depends on it can be worked out.
  if (mParent && dependsOnParent && extent == 0) return;
  // Centring and alignment need the window's own size. In the first pass a size of 0 may still be
  // filled in by fitting to the children, so the axis waits for the second.
  if (!secondPass && ((alignBits != 0 && size == 0) || (pos >= kCentreBase && size == 0))) return;

  // Resolve the axis.
  [&] {
    // Alignment says which point of the window the position names: at 400 with size 200, centre
    // gives 300 and right or bottom gives 200. A centred position is excluded because
    // ResolvePosition takes the size into account itself. The returns here leave just the lambda,
    // and the values reached so far are still applied.
    if (pos < kCentreBase || pos >= kFarBase) {
      if (align & centreBit) {
        if (size == 0) return;
        pos -= size / 2;
      } else if (align & farBit) {
        if (size == 0) return;
        pos -= size;
      }
    }
    if (!mParent) return;
    if (size >= kFarBase) {
      if (pos >= kCentreBase) {
        ResolvePositionAndSize(pos, size, extent);
      } else {
        // The size reaches to the parent's far edge: position 10 with size kMax in an extent of
        // 800 gives 790.
        size = size - kMax + extent - pos;
      }
      return;
    }
    if (size >= 0) {
      ResolvePosition(pos, extent, size);
      return;
    }
    // A negative size extends backwards from the position: 300 with -100 becomes position 200 and
    // size 100. The position is resolved first and the size taken off at the end.
    size = -size;
    if (size >= kFarBase) {
      // A far-edge size given as negative counts as the positive far-edge size.
      if (pos >= kCentreBase) {
        ResolvePositionAndSize(pos, size, extent);
      } else {
        size = size - kMax + extent - pos;
      }
      return;
    }
    ResolvePosition(pos, extent, size);
    pos -= size;
  }();

  // A coordinate or size that is not 0 is kept, so the layout fills in what is still open and the
  // second pass does not undo the first. SetSize comes after SetPosition, so the covering is
  // tested with the final rectangle.
  const int32_t p = Clamp32(pos), s = Clamp32(size);
  if (vertical) {
    SetPosition(mRect.left, mRect.top != 0 ? mRect.top : p);
    SetSize(GetWidth(), GetHeight() != 0 ? GetHeight() : s);
  } else {
    SetPosition(mRect.left != 0 ? mRect.left : p, mRect.top);
    SetSize(GetWidth() != 0 ? GetWidth() : s, GetHeight());
  }
}

// ---------------------------------------------------------------------------------------------
// Capture

void TWindow::SetMouseCapture(bool on) {
  // Capture is kept by the modal layer, so the call has no effect for a window that is not below
  // one.
  TModalWindow* m = GetModalParent();
  if (!m) return;
  if (on) {
    m->AddCaptureWindow(this);
  } else {
    m->RemoveCaptureWindow(this);
  }
}

}  // namespace QM50
