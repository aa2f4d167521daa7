/*
 * Runs a dialog layer: keyboard focus, captured and covering windows, default and cancel buttons,
 * hotkeys and closing messages. Buttons are reached through a shared table of functions, so this
 * code does not depend on the button class. Enter and Escape arrive in OnChar and look for a
 * flagged button, while OnKeyDown turns a key into a normalized name and looks it up in the hotkey
 * map. Both fall short of pressing anything unless the table has been filled through SetButtonOps.
 */
#include "core/window/modalwindow.h"

#include "core/base/debuglog.h"
#include "core/window/message.h"
#include "core/window/windowmanager.h"

namespace QM50 {

namespace {

// One table serves all dialogs, so SetButtonOps changes button handling for those already open as
// well.
TDialogButtonOps gButtonOps;

bool IsAsciiUpperable(int c) { return c >= 'a' && c <= 'z'; }

}  // namespace

TWindow* TModalWindow::Identify() { return reinterpret_cast<TWindow*>(&TModalWindow::Identify); }

void TModalWindow::SetButtonOps(const TDialogButtonOps& ops) { gButtonOps = ops; }
const TDialogButtonOps& TModalWindow::GetButtonOps() { return gButtonOps; }

bool TModalWindow::IsButton(const TWindow* window) {
  return window && gButtonOps.classId && window->IsKindOf(gButtonOps.classId);
}

TModalWindow::TModalWindow() : mClock(TClock::Create()) { mFlags |= kModalLayer; }

TModalWindow::~TModalWindow() {
  // The message carries the id text and a null window, because this dialog is gone by the time the
  // message is delivered.
  if (TWindowManager* wm = TWindowManager::Instance())
    wm->PostMessage(new TMessage(TMessage::kModalClosed, GetIdText(), nullptr));
  // The animation tasks go first: they point back at windows that are still alive.
  mTasks.Clear();
}

bool TModalWindow::OnAttached() {
  mClock->Start();
  return true;
}

void TModalWindow::PostChildrenInit(TWindowStyle& style) {
  FitToChildren();
  TWindow::PostChildrenInit(style);
}

// ---------------------------------------------------------------------------------------------
// Focus

void TModalWindow::SetFocusChild(TWindow* child) {
  mFocusChild = child;
  TWindowManager* wm = TWindowManager::Instance();
  // Focus moves at once only if the dialog itself holds it; otherwise the child is remembered and
  // OnSetFocus passes focus on later.
  if (wm && wm->GetFocus() == this) wm->SetFocus(child);
}

void TModalWindow::OnSetFocus(TWindow* /*previous*/) {
  if (!mFocusChild) return;
  if (TWindowManager* wm = TWindowManager::Instance()) wm->SetFocus(mFocusChild);
}

bool TModalWindow::OnMouseDown(const TPoint& /*point*/) {
  TWindowManager* wm = TWindowManager::Instance();
  // A click that brings focus back to the chosen child is used up here; if the child already has
  // focus, the click is reported as unhandled.
  if (mFocusChild && wm && wm->GetFocus() != mFocusChild) {
    wm->SetFocus(mFocusChild);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Capture and covering

void TModalWindow::AddCaptureWindow(TWindow* window) {
  if (window && !IsCaptureWindow(window)) mCapture.PushBack(window);
}

void TModalWindow::RemoveCaptureWindow(TWindow* window) {
  bool removed = false;
  for (;;) {
    // The search restarts after each removal, so an erased iterator is never used again.
    auto it = FindInList(mCapture, window);
    if (it.Equals(mCapture.End())) break;
    mCapture.Erase(it);
    removed = true;
  }
  if (removed) mCaptureChanged = true;
}

bool TModalWindow::IsCaptureWindow(const TWindow* window) const {
  for (auto it = mCapture.Begin(); !it.Equals(mCapture.End()); it.Next())
    if (*it.Get() == window) return true;
  return false;
}

void TModalWindow::SetCoveringWindow(TWindow* window, bool covers) {
  if (covers) {
    mCovering.insert(window);
  } else {
    mCovering.erase(window);
  }
  // The layer counts as opaque while at least one covering window is registered. Flags are touched
  // only when that answer changes.
  const bool opaque = !mCovering.empty();
  if (opaque != ((mFlags & kOpaque) != 0)) {
    // The layer's own opaque bit is changeable, so SetFlags keeps every other bit.
    SetFlags(opaque ? (mFlags | kOpaque) : (mFlags & ~uint32_t(kOpaque)));
  }
}

bool TModalWindow::IsCoveringWindow(const TWindow* window) const {
  return mCovering.count(const_cast<TWindow*>(window)) != 0;
}

bool TModalWindow::IsCovered() const {
  if (!(mFlags & kVisible) || !(mFlags & kOpaque)) return false;
  for (TWindow* w : mCovering) {
    if (w == this) return true;
    bool visible = true;
    // A covering window counts only if it and its ancestors below the dialog are visible; one
    // hidden parent rules it out.
    for (const TWindow* p = w; p && p != this; p = p->GetParent())
      if (!(p->GetFlags() & kVisible)) visible = false;
    if (visible) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Keys

bool TModalWindow::OnChar(const str& character) {
  const int c = character.IsEmpty() ? 0 : character.CharAt(0);
  if (c != 13 && c != 27) return false;
  // This message has two ends: it is deleted if the button's click returns true, otherwise
  // SendMessage takes it over. A new exit path must do one or the other.
  auto* message = new TMessage(TMessage::kDefaultAction, str(), nullptr);

  // FindDefault: each window before its children, front to back; active buttons only.
  struct FindDefault : TWindowSpider {
    TWindow* defaultButton = nullptr;
    TWindow* cancelButton = nullptr;
    bool Visit(TWindow* w) override {
      if (IsButton(w) && w->IsActive()) {
        // The first match in visiting order wins, so later buttons with the same flag are ignored.
        if (!defaultButton && (w->GetFlags() & kDefaultButton)) defaultButton = w;
        if (!cancelButton && (w->GetFlags() & kCancelButton)) cancelButton = w;
      }
      w->VisitChildren(*this);
      return true;
    }
  } find;
  VisitChildren(find);
  TWindow* defaultButton = find.defaultButton;
  TWindow* cancelButton = find.cancelButton;

  const TDialogButtonOps& ops = gButtonOps;
  TWindow* button = (c == 13) ? defaultButton : cancelButton;
  // After a true result no member is used again. With no button, or a false result, the default
  // action goes to the focused window, or to this dialog if none has focus.
  if (button && ops.doClick && ops.doClick(button)) {
    delete message;
    return true;
  }
  TWindowManager* wm = TWindowManager::Instance();
  TWindow* target = (wm && wm->GetFocus()) ? wm->GetFocus() : this;
  target->SendMessage(message);
  return true;
}

// Gives equal combinations one spelling, with modifiers in the fixed order shift, ctrl, alt.
// "Control-Shift-s" becomes "shift-ctrl-S". RegisterHotkey and OnKeyDown both rely on it, so a
// change here affects stored and looked-up names alike.
str TModalWindow::NormalizeHotkeyName(const str& name) {
  str lower = name;
  lower.MakeLower();
  str result;
  str key;
  if (lower.Length() > 1 && lower.CharAt(0) == '@') {
    result = "@";
    key = lower.Substr(1);
  } else {
    if (lower.Find("shift-") >= 0) result += "shift-";
    if (lower.Find("ctrl-") >= 0 || lower.Find("control-") >= 0) result += "ctrl-";
    if (lower.Find("alt-") >= 0) result += "alt-";
    key = lower;
    static const char* const kWords[] = {"shift-", "ctrl-", "control-", "alt-"};
    // One pass tries the words in list order, so "control-shift-s" loses "control-" in the first
    // pass and "shift-" in the second.
    for (bool stripped = true; stripped;) {
      stripped = false;
      for (const char* word : kWords) {
        const str w(word);
        // A word is stripped only while something is left for the key itself.
        if (key.Length() > w.Length() && key.Find(w, str::kAtStartOnly, 0) == 0) {
          key = key.Substr(w.Length());
          stripped = true;
        }
      }
    }
  }
  // Only single characters are raised to upper case; longer names stay lower case, so "PageUp"
  // becomes "pageup".
  if (key.Length() == 1) {
    const int c = key.CharAt(0);
    result += IsAsciiUpperable(c) ? str(c - 'a' + 'A') : key;
  } else {
    result += key;
  }
  return result;
}

void TModalWindow::RegisterHotkey(const str& key, const str& button) {
  const str normal = NormalizeHotkeyName(key);
  // An empty button name removes the binding; registering a key again replaces its button.
  if (button.IsEmpty()) {
    mHotkeys.erase(normal);
  } else {
    mHotkeys[normal] = button;
  }
}

bool TModalWindow::OnKeyDown(uint8_t key, int32_t modifiers) {
  TWindowManager* wm = TWindowManager::Instance();
  TWindowHost* host = wm ? wm->GetHost() : nullptr;
  if (!host || mHotkeys.empty()) return false;
  // The key arrives as the low byte of its SDK code; the named keys have negative codes.
  const str keyName = host->GetKeyName(int32_t(int8_t(key)));
  str combo;
  if (modifiers & 1) combo += "shift-";
  if (modifiers & 2) combo += "ctrl-";
  if (modifiers & 4) combo += "alt-";
  combo += keyName;
  // Modifiers 3 with the key "A" look up "shift-ctrl-A". The exact combination is tried before the
  // "@" form.
  auto it = mHotkeys.find(NormalizeHotkeyName(combo));
  if (it == mHotkeys.end()) it = mHotkeys.find(str("@") + keyName);
  if (it == mHotkeys.end()) return false;
  // The name is copied out of the map because pressing the button may run code that changes the
  // hotkeys.
  const str button = it->second;
  PressHotkeyButton(button);
  SetSkipNextChar(true);
  return true;
}

void TModalWindow::PressHotkeyButton(const str& name) {
  TWindow* found = nullptr;
  // The search ends at the first child that yields a window; if that window is not a button, the
  // name is logged and nothing is pressed.
  for (auto it = GetChildren().Begin(); !found && !it.Equals(GetChildren().End()); it.Next())
    found = (*it.Get())->FindChildWindow(name, -1);
  if (IsButton(found) && gButtonOps.activate) {
    gButtonOps.activate(found);
  } else {
    DebugLog(str::Format("ERROR: Hot key button not found. Button:'%s'", name));
  }
}

// ---------------------------------------------------------------------------------------------
// Messages

bool TModalWindow::OnMessage(TMessage* message) {
  // A close request without a name falls through both tests and is reported as unhandled.
  if (message->type == TMessage::kCloseWindow && message->name.NotEmpty()) {
    if (TWindowManager* wm = TWindowManager::Instance()) wm->DoPopModal(message->name);
    return true;
  }
  if (message->type != TMessage::kCloseWindow && message->name.Find("http=", str::kAtStartOnly, 0) == 0) {
    // Skips the five characters of "http=", so "http=page" opens "page". The message counts as
    // handled even if the address is empty or there is no host.
    const str address = message->name.Substr(5);
    TWindowManager* wm = TWindowManager::Instance();
    if (address.NotEmpty() && wm && wm->GetHost()) wm->GetHost()->OpenUrl(address);
    return true;
  }
  return false;
}

}  // namespace QM50
