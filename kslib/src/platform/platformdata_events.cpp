// The main window's messages and the posted event queue: a message becomes an input event,
// delivered at once (mouse buttons, keys, characters) or queued until the frame drains it.

#include "platform/platformdata.h"

#include "core/base/appservices.h"
#include "core/base/debuglog.h"
#include "core/render/renderer.h"
#include "core/window/windowmanager.h"
#include "host/win32/window.h"
#include "platform/rendererimpl.h"

namespace QM50 {

namespace {

// The pending high surrogate of WM_CHAR (0 when none).
uint16_t gHighSurrogate = 0;

// GetKeyState reports the keys as of the message being handled, not the instant of the call, so
// modifiers fit their message. The high bit means held; the low bit is the toggle state and is
// masked off.
bool KeyDown(host::UINT vk) { return (host::GetKeyState(static_cast<int>(vk)) & 0x8000) != 0; }

int32_t KeyboardModifiers() {
  int32_t m = 0;
  if (KeyDown(host::VK_CONTROL)) m |= TInputEvent::kControl;
  if (KeyDown(host::VK_SHIFT)) m |= TInputEvent::kShift;
  return m;
}

// The extended bit separates keys that share a virtual-key code, such as the keypad's Enter and
// the main one.
int32_t KeyModifiers(host::LPARAM lParam) {
  int32_t m = KeyboardModifiers();
  if (lParam & host::KF_EXTENDED_BIT) m |= TInputEvent::kExtended;
  return m;
}

// Windows tracks once per request, so it must be renewed after the message arrives. The flag
// stores whether the request worked; after a failure the next mouse move tries again.
void ArmTracking(bool* armed, host::DWORD flag) {
  host::TRACKMOUSEEVENT tme;
  tme.dwFlags = flag;
  tme.hwndTrack = host::DXUTGetHWND();
  tme.dwHoverTime = host::HOVER_DEFAULT;
  *armed = host::TrackMouseEvent(&tme);
}

TPoint RendererCursor() {
  TPoint p;
  TRendererImpl::Instance()->GetCursorPosition(&p);
  return p;
}

// The point a mouse move or button message carries: the pointer's client position when the
// event came, in the frame of RendererCursor. The messages of one pump are read before the first
// is dispatched, so the pointer may stand elsewhere by then (a release at the target and a move
// on within one frame).
TPoint MessagePoint(host::LPARAM lParam) {
  // The coordinates are read as signed: while the mouse is captured, the pointer can be left of or
  // above the client area and give negative values.
  return TRendererImpl::Instance()->ClientToCursorFrame(host::GET_X_LPARAM(lParam), host::GET_Y_LPARAM(lParam));
}

}  // namespace

// Keys that type no character get negative codes, so they cannot collide with character codes.
// Keypad and main-block keys for one character share a code, as with the two plus keys giving 43.
// Letters and digits fall through, because their virtual-key codes equal their upper-case ASCII
// codes.
int32_t TranslateVirtualKey(uint32_t vk) {
  using namespace host;
  switch (vk) {
    case VK_RETURN: return 13;
    case VK_ESCAPE: return 27;
    case VK_TAB: return 9;
    case VK_BACK: return 8;
    case VK_UP: return -128;
    case VK_DOWN: return -127;
    case VK_LEFT: return -126;
    case VK_RIGHT: return -125;
    case VK_INSERT: return -124;
    case VK_PRIOR: return -123;
    case VK_NEXT: return -122;
    case VK_SHIFT: return -121;
    case VK_CONTROL: return -120;
    case VK_MENU: return -119;
    case VK_DELETE: return -1;
    case VK_MULTIPLY: return 42;
    case VK_ADD:
    case VK_OEM_PLUS: return 43;
    case VK_SEPARATOR: return 10;
    case VK_SUBTRACT:
    case VK_OEM_MINUS: return 45;
    case VK_DECIMAL:
    case VK_OEM_PERIOD: return 46;
    case VK_DIVIDE:
    case VK_OEM_2: return 47;
    case VK_OEM_1: return 59;
    case VK_OEM_COMMA: return 44;
    case VK_OEM_3: return 96;
    case VK_OEM_4: return 91;
    case VK_OEM_5: return 92;
    case VK_OEM_6: return 93;
    case VK_OEM_7: return 39;
    default: break;
  }
  // The function keys are consecutive: F1 gives -100, F3 gives -98 and F12 gives -89.
  if (vk >= VK_F1 && vk <= VK_F12) return -100 + static_cast<int32_t>(vk - VK_F1);
  if (vk >= VK_F13 && vk <= VK_F24) return 0;
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) return '0' + static_cast<int32_t>(vk - VK_NUMPAD0);
  return static_cast<int32_t>(vk);
}

int32_t MouseModifiers(uintptr_t wParam) {
  int32_t m = 0;
  if (wParam & host::MK_CONTROL) m |= TInputEvent::kControl;
  if (wParam & host::MK_SHIFT) m |= TInputEvent::kShift;
  return m;
}


// The result matters to immediate delivery: PostEvent quits the program on false, whether the
// callback refused the event or there was nothing to deliver it to.
bool DeliverEvent(TEventCallback callback, const TInputEvent& event) {
  if (!callback) {
    DebugLog("No event function registered! ERROR! Abort!");
    return false;
  }
  TAppServices* app = TAppServices::Get();
  if (!app || !app->HasWindowManager()) return false;
  return callback(event);
}

void TPlatformData::PostEvent(int32_t type, int32_t param, int32_t modifiers, TPoint position, bool queued) {
  // Both placeholders are resolved here, at posting time, so a queued event carries the pointer
  // and modifier keys of that moment and not those of the later drain.
  if (position.x == -10000 && position.y == -10000) position = RendererCursor();
  if (modifiers == kKeyboardModifiers) modifiers = KeyboardModifiers();
  TInputEvent event(type, param, position.x, position.y, modifiers);
  if (queued) {
    mEventQueue.push_back(event);
    return;
  }
  // A refused immediate event ends the program with exit code 0; a queued one has returned above
  // and is judged when drained.
  if (!DeliverEvent(mEvent, event)) Quit(0);
}

void TPlatformData::PostKeyEvent(uint32_t virtualKey, bool down, int32_t modifiers, bool queued) {
  PostEvent(down ? TInputEvent::kKeyDown : TInputEvent::kKeyUp, TranslateVirtualKey(virtualKey), modifiers, CurrentPosition(), queued);
}

void TPlatformData::SetActive(bool active) {
  // Without services the stored state is left alone, so the next activation message still counts
  // as a change.
  if (!TAppServices::Get() || active == mActive) return;
  PostEvent(TInputEvent::kActivate, active ? 1 : 0, kKeyboardModifiers, CurrentPosition(), true);
  mActive = active;
  UpdateSoundPause();
}

// Translates window messages into input events. Returning without setting noFurtherProcessing lets
// the framework carry on with its default handling; consume sets it and makes the result final.
// Mouse, key and character events are delivered at once, while activation, close and full-screen
// notices are queued for the frame to drain.
host::LRESULT TPlatformData::WindowProc(host::HWND hwnd, host::UINT msg, host::WPARAM wParam, host::LPARAM lParam,
                                        bool* noFurtherProcessing) {
  using namespace host;
  TAppServices* app = TAppServices::Get();
  if (!app) return 0;
  auto consume = [noFurtherProcessing](LRESULT r) {
    *noFurtherProcessing = true;
    return r;
  };
  // While this flag is set, button and wheel messages are dropped; mouse moves and keys still come
  // through.
  const bool movieCovers = mWindowManager && mWindowManager->flashInputActive;
  auto pressed = [&](int32_t type, int32_t param, int32_t modifiers) {
    if (mHostWindow) SetFocus(DXUTGetHWND());
    // Capture keeps mouse messages coming here after the pointer leaves the window, so a drag that
    // ends outside still yields its release.
    SetCapture(DXUTGetHWND());
    PostEvent(type, param, modifiers, MessagePoint(lParam), false);
  };
  auto released = [&](int32_t type, int32_t param) {
    // Released before the event is delivered, so the callback runs with the mouse already free.
    ReleaseCapture();
    PostEvent(type, param, MouseModifiers(wParam), MessagePoint(lParam), false);
  };
  switch (msg) {
    case WM_ACTIVATE:
      // The whole wParam is compared. Its high word is nonzero for a minimized window, so such a
      // message counts as inactive.
      SetActive(wParam == WA_ACTIVE || wParam == WA_CLICKACTIVE);
      return 0;
    case WM_CLOSE:
      // Consumed so that default handling does not destroy the window; the game receives a request
      // and decides.
      PostEvent(TInputEvent::kCloseRequest, 0, kKeyboardModifiers, CurrentPosition(), true);
      return consume(0);
    // Answering 1 claims the background is erased, which avoids a flash of the class brush before
    // the next frame.
    case WM_ERASEBKGND: return consume(1);
    case WM_SETCURSOR:
      // Over the client area the device's cursor is applied and the message consumed, or default
      // handling would put the class cursor back. Borders and caption keep their usual cursors.
      if (LOWORD(static_cast<uintptr_t>(lParam)) == HTCLIENT) {
        if (IDirect3DDevice9* dev = DXUTGetD3D9Device()) dev->ShowCursor(mCursorVisible);
        return consume(1);
      }
      return 0;
    case WM_DISPLAYCHANGE:
      // The new desktop may be too small for the window, in which case the program moves to full
      // screen.
      if (DXUTIsWindowed() && !app->IsWindowedModeAllowed()) app->SetFullscreen(true);
      return 0;
    case WM_NCHITTEST: {
      const LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
      // Sizing edges, the size box and the maximize button are reported as nowhere, so the user
      // cannot resize the window by them. The range works because the codes from HTLEFT to
      // HTBOTTOMRIGHT are consecutive.
      if (r == HTGROWBOX || r == HTMAXBUTTON || (r >= HTLEFT && r <= HTBOTTOMRIGHT) || r == HTBORDER) return consume(HTNOWHERE);
      return 0;
    }
    case WM_INITMENUPOPUP: return 0;  // there is no system menu to grey
    case WM_KEYDOWN: {
      const int32_t mods = KeyModifiers(lParam);
      // Insert gets through when Shift is held without Control, the classic paste chord; alone or
      // with Control it is ignored.
      if (wParam == VK_INSERT && (!KeyDown(VK_SHIFT) || KeyDown(VK_CONTROL))) return 0;
      PostKeyEvent(LOWORD(wParam), true, mods, false);
      return 0;
    }
    case WM_KEYUP:
      PostKeyEvent(static_cast<uint32_t>(wParam), false, KeyModifiers(lParam), false);
      return 0;
    case WM_SYSKEYDOWN:
      // Windows also sends system key messages without Alt, for F10 or when no window has the
      // focus; those are handled as plain keys.
      if (!(lParam & KF_ALTDOWN_BIT)) return WindowProc(hwnd, WM_KEYDOWN, wParam, lParam, noFurtherProcessing);
      if (wParam == VK_RETURN) {
        // Alt+Enter does nothing if the framework forbids it, or in a hosted program without
        // "-pq=".
        if (!DXUTGetAllowAltEnter() || (mHosted && !HasPqOption())) return 0;
        app->SetFullscreen(!app->IsFullscreen());
        // The state is asked for again after the switch, so the event reports the mode reached and
        // not the one wanted.
        PostEvent(TInputEvent::kFullscreen, app->IsFullscreen() ? 1 : 0, kKeyboardModifiers, CurrentPosition(), true);
        return 0;
      }
      if (wParam == VK_F1) {
        TRenderer::Instance()->ToggleDebugOverlay();
        return 0;
      }
      PostKeyEvent(static_cast<uint32_t>(wParam), true, KeyModifiers(lParam) | TInputEvent::kAlt, false);
      return 0;
    case WM_SYSKEYUP:
      if (!(lParam & KF_ALTDOWN_BIT)) return WindowProc(hwnd, WM_KEYUP, wParam, lParam, noFurtherProcessing);
      // The presses of these two were taken as commands above, so their releases are not reported
      // either.
      if (wParam == VK_RETURN || wParam == VK_F1) return 0;
      PostKeyEvent(static_cast<uint32_t>(wParam), false, KeyModifiers(lParam) | TInputEvent::kAlt, false);
      return 0;
    case WM_CHAR: {
      const auto unit = static_cast<uint32_t>(wParam);
      uint32_t codePoint = unit;
      // Characters beyond U+FFFF arrive as two messages. The high half is kept until the low half
      // comes: 0xD83D then 0xDE00 gives 0x10000 + 61 * 1024 + 512 = 0x1F600. A low half with none
      // pending is dropped.
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        gHighSurrogate = static_cast<uint16_t>(unit);
        return 0;
      }
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (!gHighSurrogate) return 0;
        codePoint = 0x10000 + (static_cast<uint32_t>(gHighSurrogate) - 0xD800) * 1024 + (unit - 0xDC00);
        gHighSurrogate = 0;
      }
      PostEvent(TInputEvent::kChar, static_cast<int32_t>(codePoint), KeyModifiers(lParam), CurrentPosition(), false);
      return 0;
    }
    case WM_MOUSEMOVE:
      PostEvent(TInputEvent::kMouseMove, 0, MouseModifiers(wParam), MessagePoint(lParam), false);
      // The first move after entering the window starts both trackings; later moves leave a
      // running one alone.
      if (!mHoverArmed) ArmTracking(&mHoverArmed, TME_HOVER);
      if (!mLeaveArmed) ArmTracking(&mLeaveArmed, TME_LEAVE);
      return 0;
    case WM_MOUSEHOVER:
      // Renewed right away, so a pointer at rest keeps producing hover events.
      ArmTracking(&mHoverArmed, TME_HOVER);
      PostEvent(TInputEvent::kMouseHover, 0, kKeyboardModifiers, CurrentPosition(), false);
      return 0;
    case WM_MOUSELEAVE:
      // The leave message carries no coordinates, so the position comes from the renderer's
      // cursor.
      PostEvent(TInputEvent::kMouseLeave, 0, MouseModifiers(wParam), RendererCursor(), false);
      // Leaving ends the tracking, and clearing both flags lets the next move start it anew.
      mHoverArmed = false;
      mLeaveArmed = false;
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (!movieCovers) pressed(TInputEvent::kLeftDown, 0, MouseModifiers(wParam));
      return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      if (!movieCovers) pressed(TInputEvent::kOtherButton, 1, MouseModifiers(wParam));
      return 0;
    case WM_MBUTTONDOWN:
      if (!movieCovers) pressed(TInputEvent::kOtherButton, 3, MouseModifiers(wParam));
      return 0;
    case WM_XBUTTONDOWN:
      if (movieCovers) return 0;
      if (mHostWindow) SetFocus(DXUTGetHWND());
      SetCapture(DXUTGetHWND());
      // The low word lists the buttons held down, so if both extra buttons are down the event
      // names the first, code 4.
      if (LOWORD(wParam) & MK_XBUTTON1)
        PostEvent(TInputEvent::kOtherButton, 4, kKeyboardModifiers, MessagePoint(lParam), false);
      else if (LOWORD(wParam) & MK_XBUTTON2)
        PostEvent(TInputEvent::kOtherButton, 5, kKeyboardModifiers, MessagePoint(lParam), false);
      return 0;
    case WM_MOUSEWHEEL:
      if (movieCovers) return 0;
      // Wheel coordinates are relative to the screen, not the client area, so the current cursor
      // position is used instead of MessagePoint. Code 6 stands for a positive delta (away from
      // the user), 7 for the rest.
      PostEvent(TInputEvent::kOtherButton,
                GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? 6 : 7,
                MouseModifiers(wParam), CurrentPosition(), false);
      return 0;
    case WM_LBUTTONUP:
      if (!movieCovers) released(TInputEvent::kLeftUp, 0);
      return 0;
    case WM_RBUTTONUP:
      if (!movieCovers) released(TInputEvent::kOtherButton, 0);
      return 0;
    case WM_MBUTTONUP:
      // For the right and middle buttons the release code is one below the press code: 0 and 1 for
      // right, 2 and 3 for middle.
      if (!movieCovers) released(TInputEvent::kOtherButton, 2);
      return 0;
    case WM_USER:
      // The message's wParam is handed on as the host's message number, and the message ends here.
      app->OnHostWindowMessage(static_cast<int32_t>(wParam));
      return consume(0);
    case WM_USER + 2:
    case WM_USER + 100: return consume(0);
    case WM_TIMER: return 0;
    default: return 0;
  }
}

}  // namespace QM50
