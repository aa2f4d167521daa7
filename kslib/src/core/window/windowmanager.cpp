/*
 * Keeps a stack of modal layers, front on top, and drives what happens to them: frames, drawing,
 * queued messages, input and deletion. Each pushed layer also becomes a child of the layer it
 * covers, so many walks here go from the top layer through GetParent. Input goes to the top layer:
 * mouse events try its capture list before a hit test, keys go to the focus window first.
 * Destroyed windows wait in a list until Update, HandleEvent or DestroyAllWindows empties it, so a
 * handler can destroy a window that is still in use further up the call chain. Handlers may change
 * the stack or the capture list at any moment, which is why loops run over snapshots and check the
 * top layer again after calls.
 */
#include "core/window/windowmanager.h"

#include "core/window/xsellwindow.h"

#include <lua.hpp>

#include <algorithm>
#include <vector>

#include "core/asset/assetmanager.h"
#include "core/base/debuglog.h"
#include "core/window/keyname.h"
#include "core/window/message.h"
#include "core/window/modalwindow.h"
#include "core/base/appservices.h"
#include "core/render/renderer.h"
#include "core/base/tasklist.h"

namespace QM50 {

namespace {

// Set by the constructor and cleared by the destructor only if it still names that manager, so a
// manager made later takes over and is not lost when the earlier one goes.
TWindowManager* gInstance = nullptr;

// Right and bottom edges are outside: a rectangle 0, 0, 10, 10 holds the point (9, 9) but not (10,
// 9).
bool Contains(const TRect& r, const TPoint& p) {
  return r.left <= p.x && p.x < r.right && r.top <= p.y && p.y < r.bottom;
}

// Here edges may touch, so a rectangle contains one equal to itself; a layer exactly as large as
// the screen counts as hiding it.
bool ContainsRect(const TRect& outer, const TRect& inner) {
  return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
         inner.bottom <= outer.bottom;
}

// Null gives null. The static cast is valid only because IsKindOf has confirmed the class first.
TModalWindow* AsModal(TWindow* w) {
  return (w && w->IsKindOf(TModalWindow::ClassId())) ? static_cast<TModalWindow*>(w) : nullptr;
}

// Copies the pointers, not the windows, so that handlers can add or remove list entries without
// disturbing the caller's loop.
std::vector<TWindow*> Snapshot(TKsList<TWindow*>& list) {
  std::vector<TWindow*> out;
  for (auto it = list.Begin(); !it.Equals(list.End()); it.Next()) out.push_back(*it.Get());
  return out;
}

// After a handler changed the layer's capture list, the windows after position done that left
// the list are dropped from the snapshot, so they get no event.
void RefreshCaptureSnapshot(TModalWindow* top, std::vector<TWindow*>& snapshot, size_t done) {
  // Callers clear this flag before their loop, so a set flag means that a handler changed the list
  // since the last look.
  if (!top->GetCaptureChanged()) return;
  top->SetCaptureChanged(false);
  std::vector<TWindow*> rest;
  // Example: with A, B, C in the snapshot, done at 0 and B gone from the list, the snapshot
  // becomes A, C. Entries up to done stay, so the caller's index remains right. Windows that
  // joined the list meanwhile are not added; they wait for the next event.
  for (size_t j = done + 1; j < snapshot.size(); ++j)
    if (top->IsCaptureWindow(snapshot[j])) rest.push_back(snapshot[j]);
  snapshot.resize(done + 1);
  snapshot.insert(snapshot.end(), rest.begin(), rest.end());
}

bool InList(TKsList<TWindow*>& list, const TWindow* w) { return !FindInList(list, const_cast<TWindow*>(w)).Equals(list.End()); }

// The application's services as the window system's host.
class TAppWindowHost : public TWindowHost {
 public:
  TTaskList* GetTaskList() override { return TAppServices::Get()->GetTaskList(); }
  bool IsDeviceReady() override { return TAppServices::Get()->IsDeviceReady(); }
  bool IsRenderDeviceReady() override { return TAppServices::Get()->IsDeviceReady(); }
  void Quit(int32_t exitCode) override { TAppServices::Get()->Quit(exitCode); }
  void OpenUrl(const str& address) override { TAppServices::Get()->OpenUrl(address); }
  void UpdateLoader() override {
    if (TAssetManager* assets = TAssetManager::Get()) assets->UpdateLoader();
  }
  str GetKeyName(int32_t code) override { return QM50::GetKeyName(code); }
};

TAppWindowHost gAppHost;

// Lua counts everything but nil and false as true, so the number 0 switches the mode on, while a
// call without an argument switches it off.
int LuaSetTopModalOnly(lua_State* L) {
  if (gInstance) gInstance->SetTopModalOnly(lua_toboolean(L, 1) != 0);
  return 0;
}

}  // namespace

TWindowManager* TWindowManager::Instance() { return gInstance; }

// A host set on the manager wins over the application's services. With neither the result is null,
// so callers test it before use.
TWindowHost* TWindowManager::GetHost() const {
  if (mHost) return mHost;
  return TAppServices::Get() ? &gAppHost : nullptr;
}

TWindowManager::TWindowManager() { gInstance = this; }

// The windows go first, while Instance() can still return this manager to code that runs during
// their destruction.
TWindowManager::~TWindowManager() {
  DestroyAllWindows();
  if (gInstance == this) gInstance = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Modal stack

TWindow* TWindowManager::GetTopModal() const {
  TWindow* const* top = mModalStack.Front();
  return top ? *top : nullptr;
}

// Null both for an empty stack and for a top that is not a modal window.
TModalWindow* TWindowManager::GetTopModalWindow() const { return AsModal(GetTopModal()); }

void TWindowManager::SetRootWindow(TWindow* window) {
  if (!window) return;
  mRoot = window;
  PushModal(window);
  // The root has no parent to take a size from in PushModal, so it gets the viewport's size here.
  const TRect vp = TRenderer::Instance()->GetViewport();
  window->SetSize(vp.Width(), vp.Height());
  window->OnAttached();
}

// Refuses null, non-modal windows and windows already on the stack; a second entry would let one
// window be popped and destroyed twice.
void TWindowManager::PushModal(TWindow* window) {
  TModalWindow* modal = AsModal(window);
  if (!modal || InList(mModalStack, window)) {
    DebugLog(str::Format("TWindowManager::PushModal refused window[%p]: not a modal window or already pushed",
                         static_cast<const void*>(window)));
    return;
  }
  TModalWindow* previous = GetTopModalWindow();
  // The covered layer stops getting mouse events, so its capturing windows are told now that the
  // mouse has left. Those with no modal parent are passed over.
  if (previous && !previous->GetCaptureList().IsEmpty()) {
    for (TWindow* w : Snapshot(previous->GetCaptureList()))
      if (w->GetModalParent()) w->OnMouseLeave();
  }
  mModalStack.PushFront(window);
  // Being a child of the previous layer gives the new one the parent link that DoPopModal and
  // ForgetWindow follow. The covered layer's clock stands still until DoPopModal starts it again;
  // PopTopModal alone does not.
  if (previous) {
    previous->AddChild(window, false);
    previous->GetClock()->Pause();
  }
  SetFocus(window);
  if (mScript) mScript->SetCurrentWindow(window);
  window->OnAttached();
  // A width of 0 means no size was chosen: over an 800 by 600 parent the layer becomes 800 by 600.
  // This comes after OnAttached, which may have set a size.
  if (window->GetWidth() == 0 && window->GetParent())
    window->SetSize(window->GetParent()->GetWidth(), window->GetParent()->GetHeight());
  Invalidate();
}

void TWindowManager::PopTopModal() {
  TWindow* w = GetTopModal();
  if (!w) return;
  // Detaching comes first, since SafeDestroyWindow would otherwise find the window in its parent's
  // list, log that and detach it itself.
  if (TWindow* parent = w->GetParent()) parent->RemoveChild(w);
  SafeDestroyWindow(w);
  mModalStack.PopFront();
  if (w == mRoot) mRoot = nullptr;
  // The window is only queued for deletion, so it can still be used here and by the spider below.
  if (TModalWindow* modal = AsModal(w)) modal->ClearTasks();
  if (TWindow* top = GetTopModal()) {
    if (mScript) mScript->SetCurrentWindow(top);
    SetFocus(top);
  } else if (mScript) {
    mScript->SetCurrentWindow(nullptr);
  }
  TModalPoppedSpider popped;
  w->VisitChildren(popped);
  Invalidate();
  // Tells a Draw in progress to stop, as its list of layers is out of date.
  mModalStackChanged = true;
}

// Pops every layer down to and including the named one. With C over B over A, the name B removes C
// and B and leaves A. The name may also be the text of GetIdText, whose padding spaces count in
// the comparison.
void TWindowManager::DoPopModal(const str& name) {
  bool found = false;
  // Searches before popping anything, so an unknown name leaves the stack as it is.
  for (TWindow* w = GetTopModal(); w && !found; w = w->GetParent())
    found = w->GetName() == name || w->GetIdText() == name;
  if (found) {
    while (TWindow* top = GetTopModal()) {
      const bool match = top->GetName() == name || top->GetIdText() == name;
      PopTopModal();
      if (match) break;
    }
  }
  // Undoes the pause from PushModal for the layer now on top; it runs even if no name matched.
  if (TModalWindow* top = GetTopModalWindow()) top->GetClock()->Start();
}

// Returns false when the focus is already there. The field changes before OnSetFocus runs, so a
// handler that asks for the focus or moves it again sees the new state.
bool TWindowManager::SetFocus(TWindow* window) {
  if (window == mFocus) return false;
  TWindow* previous = mFocus;
  mFocus = window;
  if (window) window->OnSetFocus(previous);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Deferred deletion

bool TWindowManager::IsQueuedForDeletion(const TWindow* window) const {
  for (auto it = mDeferredDeletes.Begin(); !it.Equals(mDeferredDeletes.End()); it.Next())
    if (*it.Get() == window) return true;
  return false;
}

// Queues the window for deletion by DeleteDeferredWindows. A second call for a queued window only
// logs, since two entries would delete it twice.
void TWindowManager::SafeDestroyWindow(TWindow* window) {
  if (!window) return;
  if (IsQueuedForDeletion(window)) {
    DebugLog(str::Format("Warning:: Calling SafeDestroyWindow twice on the same window[%p:%s]",
                         static_cast<const void*>(window), window->GetName()));
    return;
  }
  if (TWindow* parent = window->GetParent(); parent && parent->HasChild(window)) {
    // Left in its parent's list the window would be reached after its deletion.
    DebugLog(str::Format("TWindowManager::SafeDestroyWindow detaches window[%p:%s] from its parent",
                         static_cast<const void*>(window), window->GetName()));
    parent->RemoveChild(window);
  }
  mDeferredDeletes.PushBack(window);
  // Messages aimed at the window or at anything below it lose their target but stay queued;
  // DispatchMessage then gives them to the focus window or the top layer.
  for (TMessage* m : mMessages) {
    for (TWindow* w = m->window; w; w = w->GetParent()) {
      if (w == window) {
        m->window = nullptr;
        break;
      }
    }
  }
  RemoveFromCaptureLists(window);
}

void TWindowManager::DeleteDeferredWindows() {
  if (mDeferredDeletes.IsEmpty()) return;
  // Each entry leaves the list before its window is deleted, and the list is read afresh each
  // round, so windows queued by a destructor go in the same call.
  while (!mDeferredDeletes.IsEmpty()) {
    TWindow* w = *mDeferredDeletes.Front();
    mDeferredDeletes.PopFront();
    delete w;
  }
  Invalidate();
}

// Removes the manager's own references to a window: focus, capture lists, focus children,
// messages, covering entries, stack and root. Unlike SafeDestroyWindow it clears only messages
// aimed at this very window, not at its descendants.
void TWindowManager::ForgetWindow(TWindow* window) {
  if (mFocus == window) SetFocus(nullptr);
  RemoveFromCaptureLists(window);
  for (TWindow* w = GetTopModal(); w; w = w->GetParent()) {
    TModalWindow* modal = AsModal(w);
    if (!modal) break;
    if (modal->GetFocusChild() == window) modal->SetFocusChild(nullptr);
  }
  // Nothing may keep pointing at a window that is gone: queued messages lose their target,
  // layers forget it as covering, and a layer deleted without being popped leaves the stack.
  for (TMessage* m : mMessages)
    if (m->window == window) m->window = nullptr;
  for (TWindow* layer : Snapshot(mModalStack)) {
    // The departing layer's own covering record needs no update.
    if (layer == window) continue;
    if (TModalWindow* modal = AsModal(layer); modal && modal->IsCoveringWindow(window))
      modal->SetCoveringWindow(window, false);
  }
  if (InList(mModalStack, window)) {
    mModalStack.Erase(FindInList(mModalStack, window));
    mModalStackChanged = true;
  }
  if (mRoot == window) mRoot = nullptr;
}

// Parents that are not modal are stepped over rather than ending the walk.
void TWindowManager::RemoveFromCaptureLists(TWindow* window) {
  for (TWindow* w = GetTopModal(); w; w = w->GetParent())
    if (TModalWindow* modal = AsModal(w)) modal->RemoveCaptureWindow(window);
}

// ---------------------------------------------------------------------------------------------
// Messages

void TWindowManager::PostMessage(TMessage* message) {
  // The queue holds the message until it is dispatched or DestroyAllWindows deletes it; null is
  // ignored.
  if (message) mMessages.push_back(message);
}

void TWindowManager::ProcessMessages() {
  // Messages posted by a handler are handled in this same call. Each is taken off before dispatch,
  // so a nested ProcessMessages cannot deliver it again.
  while (!mMessages.empty()) {
    TMessage* m = mMessages.front();
    mMessages.pop_front();
    DispatchMessage(m);
  }
}

// Uses up the message: SendMessage takes ownership, and the other paths delete it. The order of
// choice is its own target, the focus window, then the top layer.
void TWindowManager::DispatchMessage(TMessage* message) {
  if (!message) return;
  if (message->type == TMessage::kQuitNow) {
    delete message;
    if (GetHost()) GetHost()->Quit(0);
    return;
  }
  if (message->window) {
    message->window->SendMessage(message);
  } else if (mFocus) {
    mFocus->SendMessage(message);
  } else if (TWindow* top = GetTopModal()) {
    top->SendMessage(message);
  } else {
    delete message;
  }
}

bool TWindowManager::OnScriptMessage(TMessage* message, void* command) {
  if (mScript) return mScript->OnScriptMessage(message, command);
  DebugLog(str::Format("TWindowManager::OnScriptMessage dumps message[%p] command[%p] without processing [no script]",
                       static_cast<const void*>(message), command));
  // Without a script the message ends here, so the caller must not use it afterwards.
  delete message;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Frame

bool TWindowManager::Update() {
  if (!GetHost()) return false;
  if (TTaskList* tasks = GetHost()->GetTaskList()) tasks->RunTasks(TTask::kTimedPass);
  ProcessMessages();
  // Only the top layer's tasks run; those of covered layers wait.
  if (TModalWindow* top = GetTopModalWindow()) top->RunTasks(TTask::kTimedPass);
  // Comes after tasks and messages, so windows they destroyed are deleted in this frame, once
  // those calls have returned.
  DeleteDeferredWindows();
  // Finished loads are let go every frame, not only on input; once a run of loads is over the
  // loader gives the memory freed meanwhile back.
  GetHost()->UpdateLoader();
  return true;
}

void TWindowManager::Draw() {
  mModalStackChanged = false;
  if (!GetTopModal()) return;
  if (GetHost() && GetHost()->IsDeviceReady()) {
    if (TTaskList* tasks = GetHost()->GetTaskList()) tasks->RunTasks(TTask::kDrawPass);
    if (TModalWindow* top = GetTopModalWindow()) top->RunTasks(TTask::kDrawPass);
  }
  // Cleared again because draw tasks may have changed the stack; that must not stop this frame,
  // which reads the stack only from here on.
  mModalStackChanged = false;
  TRenderer* renderer = TRenderer::Instance();
  // If drawing cannot begin, mRedrawNeeded keeps its value for a later try.
  if (!renderer->BeginDraw()) return;
  renderer->ClearDepth(1.0f);
  // Cleared before the layers draw, so a redraw flag set during drawing lasts beyond this frame.
  mRedrawNeeded = false;
  DrawLayers();
  if (mOverlayDraw && !mModalStackChanged && GetHost() && GetHost()->IsRenderDeviceReady()) mOverlayDraw();
  renderer->EndDraw(1);
}

void TWindowManager::DrawLayers() {
  if (mModalStackChanged || !GetHost() || !GetHost()->IsRenderDeviceReady()) return;
  TWindow* top = GetTopModal();
  if (!top) return;
  if (mTopModalOnly) {
    top->DrawWindow(0);
    return;
  }
  // Bottom to top; drawing starts at the highest layer that hides everything below it.
  std::vector<TWindow*> layers = Snapshot(mModalStack);
  // The snapshot runs from the top layer down, and painting needs the reverse.
  std::reverse(layers.begin(), layers.end());
  size_t lowest = 0;
  const TRect screen = mRoot ? mRoot->GetGlobalRect() : TRect();
  // Looks from the top down for a covered layer that spans the root's rectangle. With three layers
  // and such a one at index 1, drawing starts at 1 and index 0 is skipped; if none is found,
  // lowest stays 0 and all are drawn.
  for (size_t i = layers.size(); i-- > 0;) {
    TModalWindow* modal = AsModal(layers[i]);
    if (modal && modal->IsCovered() && ContainsRect(modal->GetGlobalRect(), screen)) {
      lowest = i;
      break;
    }
  }
  for (size_t i = lowest; i < layers.size(); ++i) {
    // Tested before each layer, since the device may stop being ready while the one before it
    // draws.
    if (!GetHost()->IsRenderDeviceReady()) return;
    layers[i]->DrawWindow(0);
    if (mModalStackChanged) return;
  }
}

// ---------------------------------------------------------------------------------------------
// Shutdown and script

void TWindowManager::DestroyAllWindows() {
  while (GetTopModal()) PopTopModal();
  DeleteDeferredWindows();
  // Messages still queued are deleted undelivered, as no window is left on the stack to take them.
  while (!mMessages.empty()) {
    TMessage* m = mMessages.front();
    mMessages.pop_front();
    delete m;
  }
}

void TWindowManager::SetScript(TWindowScriptLink* script) {
  mScript = script;
  if (!script) return;
  script->RegisterWindowType("XSellWindow", TXSellWindow::GetClassId());
  // A script set while layers exist gets the top one as parent for the windows it makes.
  if (TWindow* top = GetTopModal()) script->PushParentWindow(top);
  if (lua_State* L = script->GetLuaState()) {
    lua_pushcfunction(L, &LuaSetTopModalOnly);
    lua_setglobal(L, "SetTopModalOnly");
  }
  if (GetHost()) {
    // The task is taken from the script only when there is a list to receive it.
    if (TTaskList* tasks = GetHost()->GetTaskList()) tasks->AddTask(script->TakeTask());
  }
}

void TWindowManager::DoScriptFile(TWindow* parent, const str& file) {
  if (!mScript) {
    DebugLog(str::Format("TWindowManager::DoScriptFile('%s') without a script", file));
    return;
  }
  // The push and the pop belong together: the parent holds only while the file runs, and the
  // earlier one applies again afterwards.
  mScript->PushParentWindow(parent);
  mScript->DoFile(file);
  mScript->PopParentWindow();
}

void TWindowManager::RegisterWindowType(const str& name, TWindowClassId id) {
  // Without a script the registration is dropped, not kept for later, so SetScript has to come
  // first.
  if (mScript) mScript->RegisterWindowType(name, id);
}

// ---------------------------------------------------------------------------------------------
// Input routing

void TWindowManager::HandleEvent(const TInputEvent& event) {
  if (GetHost()) GetHost()->UpdateLoader();
  ProcessMessages();
  if (event.type == TInputEvent::kCloseRequest && mScript) mScript->Resume(0);
  // Queued deletions and messages are dealt with before the top layer is read, because both can
  // change which layer that is.
  DeleteDeferredWindows();
  TModalWindow* top = GetTopModalWindow();
  if (!top) return;
  switch (event.type) {
    case TInputEvent::kLeftDown:
    case TInputEvent::kOtherButton:
    case TInputEvent::kLeftUp:
    case TInputEvent::kMouseMove:
    case TInputEvent::kMouseHover:
      RouteMouse(top, event);
      break;
    case TInputEvent::kMouseLeave:
      RouteLeave(top);
      break;
    case TInputEvent::kKeyDown:
    case TInputEvent::kKeyUp:
    case TInputEvent::kChar:
      RouteKey(top, event);
      break;
    case TInputEvent::kActivate:
      break;
    default: {
      ProcessMessages();
      TInputEvent copy = event;
      top->DispatchEvent(copy, false);
      break;
    }
  }
}

// Works on a copy, so the caller's event keeps its global point for the next window. For a window
// at global (100, 50), a point (130, 70) becomes (30, 20).
bool TWindowManager::DeliverTo(TWindow* window, const TInputEvent& event) {
  TInputEvent copy = event;
  copy.SetPoint(window->GlobalToClient(event.GetPoint()));
  return window->DispatchEvent(copy, false);
}

void TWindowManager::RouteMouse(TModalWindow* top, const TInputEvent& event) {
  const TPoint point = event.GetPoint();
  TKsLinkList<TWindow*>& capture = top->GetCaptureList();
  if (!capture.IsEmpty()) {
    std::vector<TWindow*> snapshot = Snapshot(capture);
    top->SetCaptureChanged(false);
    for (size_t i = 0; i < snapshot.size(); ++i) {
      TWindow* w = snapshot[i];
      // A capturing window away from the mouse is told of the leave first. If it then gives up the
      // capture it gets no event; if it keeps it, the event is still delivered, with a point
      // outside its client area.
      if (!Contains(w->GetGlobalRect(), point)) {
        w->OnMouseLeave();
        if (!top->IsCaptureWindow(w)) {
          if (GetTopModal() != top) break;
          continue;
        }
      }
      if (DeliverTo(w, event)) return;
      // A handler opened or closed a layer, so the remaining capture windows no longer belong to
      // the top one and the event ends here.
      if (GetTopModal() != top) {
        ProcessMessages();
        return;
      }
      RefreshCaptureSnapshot(top, snapshot, i);
    }
  }
  // The top layer may have changed in the capture pass; hit-test the layer the event began on
  // only while it is still on the stack.
  if (!InList(mModalStack, top)) {
    ProcessMessages();
    return;
  }
  TWindow* target = top->FindWindowAt(top->GlobalToClient(point), -1);
  const bool consumed = DeliverTo(target, event);
  // Posted without a target, so it goes to the focus window or, without one, to the top layer.
  if (event.type == TInputEvent::kLeftUp && !consumed)
    PostMessage(new TMessage(TMessage::kPressAnyKey, "mouse:up", nullptr));
  ProcessMessages();
}

// A leave has no position to hit-test, so only the capturing windows hear of it.
void TWindowManager::RouteLeave(TModalWindow* top) {
  TKsLinkList<TWindow*>& capture = top->GetCaptureList();
  if (!capture.IsEmpty()) {
    std::vector<TWindow*> snapshot = Snapshot(capture);
    top->SetCaptureChanged(false);
    for (size_t i = 0; i < snapshot.size(); ++i) {
      snapshot[i]->OnMouseLeave();
      if (GetTopModal() != top) break;
      RefreshCaptureSnapshot(top, snapshot, i);
    }
  }
  ProcessMessages();
}

void TWindowManager::RouteKey(TModalWindow* top, const TInputEvent& event) {
  TWindow* focus = mFocus;
  TInputEvent copy = event;
  // The focus window gets the key; the top layer gets it only when nothing has the focus.
  const bool consumed = focus ? focus->DispatchEvent(copy, false) : top->DispatchEvent(copy, false);
  if (focus && !consumed && event.type == TInputEvent::kKeyDown) {
    str name;
    // Negative codes are named by the host, as "key:" and the name. Others give "raw:" and the
    // character; 0 adds none, leaving just "raw:".
    if (event.param < 0) {
      name = str("key:") + (GetHost() ? GetHost()->GetKeyName(event.param) : str());
    } else {
      name = "raw:";
      if (event.param != 0) name.AppendChar(event.param);
    }
    PostMessage(new TMessage(TMessage::kPressAnyKey, name, nullptr));
  }
  ProcessMessages();
}

}  // namespace QM50
