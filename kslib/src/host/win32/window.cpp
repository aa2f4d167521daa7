/*
 * Runs a message-based window layer over SDL. Windows, queue, timers and input state live in the
 * one State that S() returns. PeekMessage pumps SDL events, peer connections and hover checks,
 * then hands out one message, which the caller passes to TranslateMessage and DispatchMessage to
 * reach the window's procedure. A class must be registered before a window of it can be created.
 * FindWindow can also return a handle for a window of another process; LocalWindow keeps such
 * handles out of calls that need an SDL window or a procedure. Nothing here locks the state, so
 * calls belong on one thread.
 */
#include "host/win32/window.h"

#include "host/win32/window_internal.h"

#include <SDL2/SDL.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace host {
namespace window_internal {
namespace {

DWORD ModSnapshot() {
  DWORD m = kModValid;
  if (S().keyDown[VK_SHIFT]) m |= kModShift;
  if (S().keyDown[VK_CONTROL]) m |= kModControl;
  if (S().keyDown[VK_MENU]) m |= kModAlt;
  return m;
}

}  // namespace

void Log(const char* text, const char* detail) { std::fprintf(stderr, "host window: %s%s\n", text, detail ? detail : ""); }

State& S() {
  static State s;
  return s;
}

// Milliseconds cut to 32 bits, which wrap after about 49.7 days, so times are compared by
// subtraction and not with a plain less-than.
DWORD Now() {
  if (S().testClock) return S().testClock();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<DWORD>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

// Compares addresses and does not read through h, so a handle whose window is already destroyed
// yields null instead of a read of freed memory.
HWND FindLive(HWND h) {
  if (!h) return nullptr;
  for (auto& w : S().windows)
    if (w.get() == h) return h;
  return nullptr;
}

HWND LocalWindow(HWND h) {
  HWND w = FindLive(h);
  return (w && !w->remote) ? w : nullptr;
}

void Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool input) {
  MSG m;
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = Now();
  if (hwnd && !hwnd->remote) m.pt = hwnd->cursor;
  // Input messages keep the modifiers as they are now, because the program may take the message
  // after the key is up; GetKeyState reads them back.
  m.lPrivate = input ? ModSnapshot() : 0;
  S().queue.push_back(m);
}

WPARAM MouseKeyFlags() {
  WPARAM f = S().buttons;
  if (S().keyDown[VK_SHIFT]) f |= MK_SHIFT;
  if (S().keyDown[VK_CONTROL]) f |= MK_CONTROL;
  return f;
}

// Centres the logical picture in the surface with its shape kept, leaving bars where it does not
// reach. Without a logical size the whole surface is the picture.
RECT PictureRect(HWND w, int surfaceW, int surfaceH) {
  RECT r{0, 0, std::max(0, surfaceW), std::max(0, surfaceH)};
  if (w->logicalW <= 0 || w->logicalH <= 0 || surfaceW <= 0 || surfaceH <= 0) return r;
  // The larger scale whose picture still fits both ways, in integers: width first, height
  // from it, or the other way round.
  const int64_t lw = w->logicalW, lh = w->logicalH;
  // For a 640x480 picture on a 1920x1080 surface, the full width would need height 1440, so height
  // becomes 1080 and width 1440, with left 240 and right 1680. Adding half the divisor rounds to
  // nearest.
  int64_t pw = surfaceW, ph = (surfaceW * lh + lw / 2) / lw;
  if (ph > surfaceH) {
    ph = surfaceH;
    pw = std::min<int64_t>(surfaceW, (surfaceH * lw + lh / 2) / lh);
  }
  r.left = static_cast<int32_t>((surfaceW - pw) / 2);
  r.top = static_cast<int32_t>((surfaceH - ph) / 2);
  r.right = r.left + static_cast<int32_t>(pw);
  r.bottom = r.top + static_cast<int32_t>(ph);
  return r;
}

namespace {

void CheckHover() {
  const DWORD now = Now();
  for (auto& w : S().windows) {
    if (w->remote || !w->hoverArmed || !w->inside) continue;
    // Unsigned subtraction stays right across the clock's wrap. Clearing the flag makes each
    // request give one WM_MOUSEHOVER; TrackMouseEvent must be called for another.
    if (now - w->hoverStart >= kHoverTimeMs) {
      w->hoverArmed = false;
      Post(w.get(), WM_MOUSEHOVER, MouseKeyFlags(), MAKELPARAM(w->cursor.x, w->cursor.y), true);
    }
  }
}

// Runs at each PeekMessage call. SDL is polled only once video is up, and hover comes last so that
// the events taken in this pass are handled before it.
void Pump() {
  TakeTerminationRequest();
  if (S().videoUp) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) Translate(e);
  }
  PollPeers();
  CheckHover();
}

}  // namespace
}  // namespace window_internal

using namespace window_internal;

bool InitVideo() {
  if (S().videoUp) return true;
  // The hints go in before SDL starts: closing the last window then raises no quit event by
  // itself, and a fullscreen window is not minimised when it loses focus.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    Log("video could not start: ", SDL_GetError());
    return false;
  }
  // The device draws into a framebuffer of its own (with its own depth and stencil) and copies
  // only colour to the window, so a window's surface needs no depth or stencil buffer: without
  // them the driver keeps a screen-sized buffer less per window.
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  S().videoUp = true;
  return true;
}

std::string ScreenProblem() {
  if (!InitVideo()) return std::string("the video library cannot start (") + SDL_GetError() + ")";
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return "the video library has no driver";
  // A driver that shows nothing is accepted when SDL_VIDEODRIVER names it. The search is for a
  // substring, so a list such as "offscreen,x11" also counts as asking for offscreen.
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  const bool hidden = std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
  if (hidden && !(asked && std::strstr(asked, driver))) return std::string("only the \"") + driver + "\" video driver starts, which shows nothing";
  return std::string();
}

// Returns 0 on success and an error code otherwise. emplace leaves an earlier class of the same
// name unchanged, so a second registration fails without replacing its procedure.
DWORD RegisterClass(const WNDCLASS& wc) {
  if (!wc.lpszClassName) return ERROR_CANNOT_FIND_WND_CLASS_CODE;
  auto [it, inserted] = S().classes.emplace(wc.lpszClassName, wc);
  (void)it;
  return inserted ? 0 : ERROR_CLASS_ALREADY_EXISTS_CODE;
}

bool UnregisterClass(const char* className) { return className && S().classes.erase(className) > 0; }

HWND CreateWindowEx(DWORD, const char* className, const char* title, DWORD style, int x, int y, int width, int height,
                    HWND parent, HMENU, HINSTANCE, void*) {
  if (!className) return nullptr;
  auto cls = S().classes.find(className);
  if (cls == S().classes.end()) {
    Log("no such window class: ", className);
    return nullptr;
  }
  if (!InitVideo()) return nullptr;
  const int px = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : x;
  const int py = y == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : y;
  uint32_t flags = SDL_WINDOW_OPENGL;
  if (!(style & WS_VISIBLE)) flags |= SDL_WINDOW_HIDDEN;
  if (style & WS_THICKFRAME) flags |= 0;  // the window is never resized by the user
  SDL_Window* sdl = SDL_CreateWindow(title ? title : "", px, py, std::max(1, width), std::max(1, height), flags);
  if (!sdl) {
    Log("window creation failed: ", SDL_GetError());
    return nullptr;
  }
  auto w = std::make_unique<HWND__>();
  w->sdl = sdl;
  w->sdlId = SDL_GetWindowID(sdl);
  w->className = className;
  // Procedure, style and cursor are copied from the class, so the window keeps them if the class
  // is unregistered later.
  w->proc = cls->second.lpfnWndProc;
  w->classStyle = cls->second.style;
  w->classCursor = cls->second.hCursor;
  w->parent = LocalWindow(parent);
  w->style = style;
  w->active = false;
  // Listen for other processes that look this window up by its class name; a name already
  // taken (a second window of the class) is simply not findable from outside.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    socklen_t len = 0;
    sockaddr_un a = AbstractAddress(SocketName(className), &len);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) == 0 && listen(fd, 4) == 0)
      w->listenFd = fd;
    else
      close(fd);
  }
  HWND h = w.get();
  S().windows.push_back(std::move(w));
  // Sent only after the window is in the list; otherwise calls the procedure makes with this
  // handle would fail the LocalWindow lookup. The procedure's result is ignored.
  if (h->proc) h->proc(h, WM_CREATE, 0, 0);
  return h;
}

bool DestroyWindow(HWND hwnd) {
  HWND w = FindLive(hwnd);
  if (!w) return false;
  if (!w->remote && w->proc) w->proc(w, WM_DESTROY, 0, 0);
  w = FindLive(hwnd);  // the procedure may have destroyed it already
  if (!w) return true;
  auto& q = S().queue;
  // Queued messages, timers and the capture, focus and foreground pointers hold the raw address,
  // so they are cleared before the erase at the end frees the window.
  q.erase(std::remove_if(q.begin(), q.end(), [w](const MSG& m) { return m.hwnd == w; }), q.end());
  auto& t = S().timers;
  t.erase(std::remove_if(t.begin(), t.end(), [w](const Timer& x) { return x.hwnd == w; }), t.end());
  if (S().capture == w) S().capture = nullptr;
  if (S().focus == w) S().focus = nullptr;
  if (S().foreground == w) S().foreground = nullptr;
  if (w->listenFd >= 0) close(w->listenFd);
  if (w->remoteFd >= 0) close(w->remoteFd);
  if (w->sdl) SDL_DestroyWindow(w->sdl);
  auto& ws = S().windows;
  ws.erase(std::remove_if(ws.begin(), ws.end(), [w](const std::unique_ptr<HWND__>& p) { return p.get() == w; }), ws.end());
  return true;
}

bool IsWindow(HWND hwnd) { return FindLive(hwnd) != nullptr; }

HWND GetParent(HWND hwnd) {
  HWND w = LocalWindow(hwnd);
  return w ? w->parent : nullptr;
}

// For a local window the result is the visibility before the call, so false can also mean that a
// hidden window was shown. For a remote one true only says the handle is known; hiding is not
// sent.
bool ShowWindow(HWND hwnd, int cmd) {
  HWND w = FindLive(hwnd);
  if (!w) return false;
  if (w->remote) {
    if (cmd != SW_HIDE) SendToPeer(w, 'S');
    return true;
  }
  const bool wasVisible = (SDL_GetWindowFlags(w->sdl) & SDL_WINDOW_SHOWN) != 0;
  if (cmd == SW_HIDE) {
    SDL_HideWindow(w->sdl);
  } else {
    if (cmd == SW_SHOWNORMAL || cmd == SW_RESTORE) SDL_RestoreWindow(w->sdl);
    SDL_ShowWindow(w->sdl);
  }
  return wasVisible;
}

bool SetForegroundWindow(HWND hwnd) {
  HWND w = FindLive(hwnd);
  if (!w) return false;
  if (w->remote) {
    SendToPeer(w, 'F');
    return true;
  }
  SDL_RaiseWindow(w->sdl);
  S().foreground = w;
  S().focus = w;
  // The active flag keeps a second call from posting WM_ACTIVATE again.
  if (!w->active) {
    w->active = true;
    Post(w, WM_ACTIVATE, WA_ACTIVE, 0, false);
  }
  return true;
}

HWND GetForegroundWindow() { return S().foreground; }

// Looks among this process's windows first, then connects to the socket that CreateWindowEx binds
// for the class name in another process. Success adds a remote entry that owns the connection;
// DestroyWindow closes it.
HWND FindWindow(const char* className) {
  if (!className) return nullptr;
  if (HWND w = FirstLocalWindowOfClass(className)) return w;
  // Not blocking: a window whose queue is full is not found rather than waited for.
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  socklen_t len = 0;
  sockaddr_un a = AbstractAddress(SocketName(className), &len);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || !PeerIsSameUser(fd)) {
    close(fd);
    return nullptr;
  }
  auto w = std::make_unique<HWND__>();
  w->remote = true;
  w->remoteFd = fd;
  w->className = className;
  HWND h = w.get();
  S().windows.push_back(std::move(w));
  return h;
}

bool AdjustWindowRect(RECT* rect, DWORD, bool) { return rect != nullptr; }

bool GetClientRect(HWND hwnd, RECT* rect) {
  HWND w = LocalWindow(hwnd);
  if (!w || !rect) return false;
  int cw = w->logicalW, ch = w->logicalH;
  // A logical size, when set, is what the program sees, whatever the window's real size.
  if (cw <= 0 || ch <= 0) SDL_GetWindowSize(w->sdl, &cw, &ch);
  *rect = RECT{0, 0, cw, ch};
  return true;
}

bool SetWindowText(HWND hwnd, const char* text) {
  HWND w = LocalWindow(hwnd);
  if (!w) return false;
  SDL_SetWindowTitle(w->sdl, text ? text : "");
  return true;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      SDL_DisplayMode dm;
      if (!InitVideo() || SDL_GetDesktopDisplayMode(0, &dm) != 0) return 0;
      return index == SM_CXSCREEN ? dm.w : dm.h;
    }
    // Room a desktop frame takes; window managers differ, these are the usual sizes.
    case SM_CYCAPTION: return 23;
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    default: return 0;
  }
}

HCURSOR SetClassCursor(HWND hwnd, HCURSOR cursor) {
  HWND w = LocalWindow(hwnd);
  if (!w) return nullptr;
  HCURSOR old = w->classCursor;
  w->classCursor = cursor;
  return old;
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old = S().cursor;
  S().cursor = cursor;
  return old;
}

HCURSOR LoadArrowCursor() {
  // Only the address matters: it serves as a unique, non-null handle, with no cursor picture
  // behind it here.
  static int arrow;
  return reinterpret_cast<HCURSOR>(&arrow);
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM, LPARAM) {
  switch (msg) {
    case WM_NCHITTEST: return HTCLIENT;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    default: return 0;
  }
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  HWND w = LocalWindow(hwnd);
  if (!w || !w->proc) return 0;
  return w->proc(w, msg, wParam, lParam);
}

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd && !LocalWindow(hwnd)) return false;
  MSG m;
  m.hwnd = hwnd;
  m.message = msg;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = Now();
  if (hwnd) m.pt = hwnd->cursor;
  S().queue.push_back(m);
  return true;
}

// Only sets a flag, so messages still in the queue are delivered before PeekMessage makes up
// WM_QUIT.
void PostQuitMessage(int exitCode) {
  S().quitPending = true;
  S().quitCode = exitCode;
}

// Hands out queued messages first, then a pending quit, then the timer that is longest overdue.
// The window and message-range filters are ignored. Without PM_REMOVE the message, quit flag or
// timer stays pending for a later call.
bool PeekMessage(MSG* msg, HWND, UINT, UINT, UINT removeFlag) {
  if (!msg) return false;
  Pump();
  const bool remove = (removeFlag & PM_REMOVE) != 0;
  if (!S().queue.empty()) {
    *msg = S().queue.front();
    if (remove) {
      S().queue.pop_front();
      S().messageTime = msg->time;
      // The modifiers of the input message last removed become those GetKeyState reports; messages
      // without a snapshot leave them unchanged.
      if (msg->lPrivate & kModValid) S().currentMods = msg->lPrivate;
    }
    return true;
  }
  if (S().quitPending) {
    *msg = MSG{};
    msg->message = WM_QUIT;
    msg->wParam = static_cast<WPARAM>(static_cast<intptr_t>(S().quitCode));
    msg->time = Now();
    if (remove) S().quitPending = false;
    return true;
  }
  const DWORD now = Now();
  Timer* due = nullptr;
  // The signed difference orders times across the wrap: with now at 5 and next at 0xFFFFFFFB it is
  // 10, so the timer is due.
  for (auto& t : S().timers)
    if (static_cast<int32_t>(now - t.next) >= 0 && (!due || static_cast<int32_t>(t.next - due->next) < 0)) due = &t;
  if (due) {
    *msg = MSG{};
    msg->hwnd = due->hwnd;
    msg->message = WM_TIMER;
    msg->wParam = due->id;
    msg->time = now;
    if (remove) {
      // Counted from now and not from the old due time, so periods missed while the program was
      // busy give one tick, not a burst.
      due->next = now + due->period;
      S().messageTime = now;
    }
    return true;
  }
  return false;
}

// Turns control keys into WM_CHAR, using the modifiers stored with the key press: Ctrl+C gives 'C'
// - 'A' + 1 = 3, plain Backspace 8 and Ctrl+Backspace 127. Plain letters produce no character
// here.
bool TranslateMessage(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return false;
  WPARAM ch = 0;
  const bool ctrl = (msg->lPrivate & kModControl) != 0;
  switch (msg->wParam) {
    case VK_BACK: ch = ctrl ? 127 : 8; break;
    case VK_TAB: ch = ctrl ? 0 : 9; break;
    case VK_RETURN: ch = ctrl ? 10 : 13; break;
    case VK_ESCAPE: ch = 27; break;
    default:
      if (ctrl && msg->wParam >= 'A' && msg->wParam <= 'Z') ch = msg->wParam - 'A' + 1;
      break;
  }
  if (ch == 0) return false;
  // Posted ahead of the input that follows, as the character belongs to this key press.
  MSG c = *msg;
  c.message = WM_CHAR;
  c.wParam = ch;
  S().queue.push_front(c);
  return true;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  HWND w = LocalWindow(msg->hwnd);
  if (!w || !w->proc) return 0;
  return w->proc(w, msg->message, msg->wParam, msg->lParam);
}

DWORD GetMessageTime() { return S().messageTime; }

// Restarts an existing timer with the same window and id instead of adding another. Periods below
// 10 ms are raised to 10. The last argument is ignored, so a timer shows up only as WM_TIMER.
uintptr_t SetTimer(HWND hwnd, uintptr_t id, UINT periodMs, void*) {
  HWND w = LocalWindow(hwnd);
  if (!w) return 0;
  const UINT period = std::max<UINT>(periodMs, 10);
  for (auto& t : S().timers)
    if (t.hwnd == w && t.id == id) {
      t.period = period;
      t.next = Now() + period;
      return id;
    }
  S().timers.push_back(Timer{w, id, period, Now() + period});
  return id;
}

bool KillTimer(HWND hwnd, uintptr_t id) {
  auto& t = S().timers;
  const size_t before = t.size();
  t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd && x.id == id; }), t.end());
  auto& q = S().queue;
  q.erase(std::remove_if(q.begin(), q.end(), [&](const MSG& m) { return m.hwnd == hwnd && m.message == WM_TIMER && m.wParam == id; }),
          q.end());
  return t.size() != before;
}

bool TrackMouseEvent(TRACKMOUSEEVENT* tme) {
  if (!tme) return false;
  HWND w = LocalWindow(tme->hwndTrack);
  if (!w) return false;
  if (tme->dwFlags & TME_CANCEL) {
    if (tme->dwFlags & TME_HOVER) w->hoverArmed = false;
    if (tme->dwFlags & TME_LEAVE) w->leaveArmed = false;
    return true;
  }
  if (tme->dwFlags & TME_HOVER) {
    w->hoverArmed = true;
    w->hoverStart = Now();
    w->hoverPos = w->cursor;
  }
  if (tme->dwFlags & TME_LEAVE) {
    // Asked while the pointer is already outside: the leave message comes at once.
    if (!w->inside)
      Post(w, WM_MOUSELEAVE, 0, 0, true);
    else
      w->leaveArmed = true;
  }
  return true;
}

HWND SetCapture(HWND hwnd) {
  HWND old = S().capture;
  HWND w = LocalWindow(hwnd);
  if (w) {
    S().capture = w;
    SDL_CaptureMouse(SDL_TRUE);
  }
  return old;
}

bool ReleaseCapture() {
  S().capture = nullptr;
  SDL_CaptureMouse(SDL_FALSE);
  return true;
}

HWND GetCapture() { return S().capture; }

HWND SetFocus(HWND hwnd) {
  HWND old = S().focus;
  HWND w = LocalWindow(hwnd);
  if (w) {
    S().focus = w;
    if (S().videoUp) SDL_SetWindowInputFocus(w->sdl);
  }
  return old;
}

HWND GetFocus() { return S().focus; }

// The sign bit means down, and bit 0 means Caps Lock or Num Lock is on. Shift, Control and Alt
// come from the input message last removed, if any, so they match the message being handled; other
// keys and the mouse buttons are read live.
int16_t GetKeyState(int vk) {
  if (vk < 0 || vk > 255) return 0;
  bool down = S().keyDown[vk];
  const DWORD mods = S().currentMods;
  if (mods & kModValid) {
    if (vk == static_cast<int>(VK_SHIFT)) down = (mods & kModShift) != 0;
    if (vk == static_cast<int>(VK_CONTROL)) down = (mods & kModControl) != 0;
    if (vk == static_cast<int>(VK_MENU)) down = (mods & kModAlt) != 0;
  }
  if (vk == static_cast<int>(VK_LBUTTON)) down = (S().buttons & MK_LBUTTON) != 0;
  if (vk == static_cast<int>(VK_RBUTTON)) down = (S().buttons & MK_RBUTTON) != 0;
  if (vk == static_cast<int>(VK_MBUTTON)) down = (S().buttons & MK_MBUTTON) != 0;
  int16_t r = down ? static_cast<int16_t>(0x8000) : 0;
  if ((vk == static_cast<int>(VK_CAPITAL) && S().capsToggle) || (vk == static_cast<int>(VK_NUMLOCK) && S().numToggle)) r |= 1;
  return r;
}

bool GetCursorClientPos(HWND hwnd, POINT* pt) {
  HWND w = LocalWindow(hwnd);
  if (!w || !pt) return false;
  *pt = w->cursor;
  return true;
}

// Knows only display 0, with its origin at (0, 0). A point outside gives null for
// MONITOR_DEFAULTTONULL and the primary monitor for other flags.
HMONITOR MonitorFromPoint(POINT pt, DWORD flags) {
  static int primary;
  if (!InitVideo()) return nullptr;
  SDL_DisplayMode dm;
  if (SDL_GetDesktopDisplayMode(0, &dm) != 0) return nullptr;
  const bool inside = pt.x >= 0 && pt.y >= 0 && pt.x < dm.w && pt.y < dm.h;
  if (!inside && flags == MONITOR_DEFAULTTONULL) return nullptr;
  return reinterpret_cast<HMONITOR>(&primary);
}

DWORD GetTickCount() { return Now(); }

SDL_Window* GetSdlWindow(HWND hwnd) {
  HWND w = LocalWindow(hwnd);
  return w ? w->sdl : nullptr;
}

// Both sizes must be positive; otherwise both become 0, which turns scaling off, so the client
// area is the window's own size again.
void SetLogicalClientSize(HWND hwnd, int width, int height) {
  HWND w = LocalWindow(hwnd);
  if (!w) return;
  w->logicalW = width > 0 && height > 0 ? width : 0;
  w->logicalH = width > 0 && height > 0 ? height : 0;
}

RECT GetClientPictureRect(HWND hwnd, int surfaceW, int surfaceH) {
  HWND w = LocalWindow(hwnd);
  if (!w) return RECT{0, 0, std::max(0, surfaceW), std::max(0, surfaceH)};
  return PictureRect(w, surfaceW, surfaceH);
}

bool SetCursorClientPos(HWND hwnd, int x, int y) {
  HWND w = LocalWindow(hwnd);
  if (!w || !w->sdl) return false;
  int wx = x, wy = y;
  if (w->logicalW > 0 && w->logicalH > 0) {
    int sw = 0, sh = 0;
    SDL_GetWindowSize(w->sdl, &sw, &sh);
    // With a 640-wide logical picture shown 1440 wide from left 240, client x 0 maps to 240 + 1440
    // / 1280 = 241 and x 639 to 1678.
    const RECT r = PictureRect(w, sw, sh);
    // The centre of the window pixels that show the client pixel.
    wx = r.left + static_cast<int>(((2 * static_cast<int64_t>(x) + 1) * (r.right - r.left)) / (2 * w->logicalW));
    wy = r.top + static_cast<int>(((2 * static_cast<int64_t>(y) + 1) * (r.bottom - r.top)) / (2 * w->logicalH));
  }
  SDL_WarpMouseInWindow(w->sdl, wx, wy);
  return true;
}

// The clock drives message times, timers and hover; passing null brings back the monotonic one.
void SetMessageClockForTest(DWORD (*clock)()) { S().testClock = clock; }

}  // namespace host
