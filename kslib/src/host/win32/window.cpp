#include "host/win32/window.h"

#include <SDL2/SDL.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct host::HWND__ {
  SDL_Window* sdl = nullptr;
  uint32_t sdlId = 0;
  std::string className;
  WNDPROC proc = nullptr;
  HWND parent = nullptr;
  DWORD style = 0;
  UINT classStyle = 0;
  HCURSOR classCursor = nullptr;
  bool active = false;
  bool inside = false;
  int logicalW = 0;
  int logicalH = 0;
  POINT cursor;
  bool hoverArmed = false;
  bool leaveArmed = false;
  DWORD hoverStart = 0;
  POINT hoverPos;
  int listenFd = -1;
  // A window of another process found with FindWindow: only its connection is kept.
  bool remote = false;
  int remoteFd = -1;
  // When the close box was last used (a second use soon after ends the program).
  bool closeAsked = false;
  DWORD closeAskedAt = 0;
};

namespace host {
namespace {

void Log(const char* text, const char* detail) { std::fprintf(stderr, "host window: %s%s\n", text, detail ? detail : ""); }

struct Timer {
  HWND hwnd;
  uintptr_t id;
  UINT period;
  DWORD next;
};

struct State {
  bool videoUp = false;
  std::map<std::string, WNDCLASS> classes;
  std::vector<std::unique_ptr<HWND__>> windows;
  std::deque<MSG> queue;
  std::vector<Timer> timers;
  bool quitPending = false;
  int quitCode = 0;
  DWORD messageTime = 0;
  DWORD currentMods = 0;  // snapshot of the message being handled (kModValid set when valid)
  bool keyDown[256] = {};
  bool capsToggle = false;
  bool numToggle = false;
  uint32_t buttons = 0;  // MK_ button bits
  HWND capture = nullptr;
  HWND focus = nullptr;
  HWND foreground = nullptr;
  HCURSOR cursor = nullptr;
  DWORD (*testClock)() = nullptr;
  std::vector<int> peers;  // accepted connections of other processes
};

State& S() {
  static State s;
  return s;
}

constexpr DWORD kModShift = 1;
constexpr DWORD kModControl = 2;
constexpr DWORD kModAlt = 4;
constexpr DWORD kModValid = 0x80000000u;

DWORD Now() {
  if (S().testClock) return S().testClock();
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<DWORD>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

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

HWND WindowFromSdl(uint32_t id) {
  HWND first = nullptr;
  for (auto& w : S().windows) {
    if (w->remote) continue;
    if (w->sdlId == id) return w.get();
    if (!first) first = w.get();
  }
  // Events without a window (or injected ones) go to the focus window, else the first window.
  return S().focus ? S().focus : first;
}

DWORD ModSnapshot() {
  DWORD m = kModValid;
  if (S().keyDown[VK_SHIFT]) m |= kModShift;
  if (S().keyDown[VK_CONTROL]) m |= kModControl;
  if (S().keyDown[VK_MENU]) m |= kModAlt;
  return m;
}

void Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool input) {
  MSG m;
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = Now();
  if (hwnd && !hwnd->remote) m.pt = hwnd->cursor;
  m.lPrivate = input ? ModSnapshot() : 0;
  S().queue.push_back(m);
}

WPARAM MouseKeyFlags() {
  WPARAM f = S().buttons;
  if (S().keyDown[VK_SHIFT]) f |= MK_SHIFT;
  if (S().keyDown[VK_CONTROL]) f |= MK_CONTROL;
  return f;
}

void SyncModifiers(uint16_t mod) {
  S().keyDown[VK_SHIFT] = (mod & KMOD_SHIFT) != 0;
  S().keyDown[VK_CONTROL] = (mod & KMOD_CTRL) != 0;
  S().keyDown[VK_MENU] = (mod & KMOD_ALT) != 0;
  S().capsToggle = (mod & KMOD_CAPS) != 0;
  S().numToggle = (mod & KMOD_NUM) != 0;
}

RECT PictureRect(HWND w, int surfaceW, int surfaceH) {
  RECT r{0, 0, std::max(0, surfaceW), std::max(0, surfaceH)};
  if (w->logicalW <= 0 || w->logicalH <= 0 || surfaceW <= 0 || surfaceH <= 0) return r;
  // The larger scale whose picture still fits both ways, in integers: width first, height
  // from it, or the other way round.
  const int64_t lw = w->logicalW, lh = w->logicalH;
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

// A position in the SDL window to client coordinates: through the picture's scaling in full
// screen, where a position on the bars lands on the picture's nearest edge (a display showing
// the mode has no pixels there for the pointer to reach).
POINT ToClient(HWND w, int x, int y) {
  POINT p{x, y};
  if (w->logicalW > 0 && w->logicalH > 0 && w->sdl) {
    int sw = 0, sh = 0;
    SDL_GetWindowSize(w->sdl, &sw, &sh);
    const RECT r = PictureRect(w, sw, sh);
    const int64_t pw = r.right - r.left, ph = r.bottom - r.top;
    if (pw > 0 && ph > 0) {
      const int64_t cx = (static_cast<int64_t>(x) - r.left) * w->logicalW / pw;
      const int64_t cy = (static_cast<int64_t>(y) - r.top) * w->logicalH / ph;
      p.x = static_cast<int32_t>(std::clamp<int64_t>(cx, 0, w->logicalW - 1));
      p.y = static_cast<int32_t>(std::clamp<int64_t>(cy, 0, w->logicalH - 1));
    }
  }
  return p;
}

void EnterClient(HWND w) {
  if (w->inside) return;
  w->inside = true;
  Post(w, WM_SETCURSOR, reinterpret_cast<WPARAM>(w), MAKELPARAM(static_cast<int>(HTCLIENT), static_cast<int>(WM_MOUSEMOVE)), false);
}

void MovePointer(HWND w, POINT p) {
  w->cursor = p;
  if (w->hoverArmed && (std::abs(p.x - w->hoverPos.x) > kHoverRectSize / 2 || std::abs(p.y - w->hoverPos.y) > kHoverRectSize / 2)) {
    w->hoverPos = p;
    w->hoverStart = Now();
  }
}

// Virtual key, extended-key flag, for an SDL key.
struct KeyMap {
  UINT vk;
  bool extended;
};

KeyMap MapKey(const SDL_Keysym& ks, bool numLock) {
  const SDL_Keycode k = ks.sym;
  if (k >= SDLK_a && k <= SDLK_z) return {static_cast<UINT>('A' + (k - SDLK_a)), false};
  if (k >= SDLK_0 && k <= SDLK_9) return {static_cast<UINT>('0' + (k - SDLK_0)), false};
  if (k >= SDLK_F1 && k <= SDLK_F12) return {static_cast<UINT>(VK_F1 + (k - SDLK_F1)), false};
  if (k >= SDLK_F13 && k <= SDLK_F24) return {static_cast<UINT>(VK_F13 + (k - SDLK_F13)), false};
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) {
    if (numLock) return {static_cast<UINT>(VK_NUMPAD0 + 1 + (k - SDLK_KP_1)), false};
    static const UINT nav[9] = {VK_END, VK_DOWN, VK_NEXT, VK_LEFT, VK_CLEAR, VK_RIGHT, VK_HOME, VK_UP, VK_PRIOR};
    return {nav[k - SDLK_KP_1], false};
  }
  switch (k) {
    case SDLK_KP_0: return {numLock ? VK_NUMPAD0 : VK_INSERT, false};
    case SDLK_KP_PERIOD: return {numLock ? VK_DECIMAL : VK_DELETE, false};
    case SDLK_KP_MULTIPLY: return {VK_MULTIPLY, false};
    case SDLK_KP_PLUS: return {VK_ADD, false};
    case SDLK_KP_MINUS: return {VK_SUBTRACT, false};
    case SDLK_KP_DIVIDE: return {VK_DIVIDE, true};
    case SDLK_KP_ENTER: return {VK_RETURN, true};
    case SDLK_KP_COMMA: return {VK_SEPARATOR, false};
    case SDLK_RETURN: return {VK_RETURN, false};
    case SDLK_ESCAPE: return {VK_ESCAPE, false};
    case SDLK_TAB: return {VK_TAB, false};
    case SDLK_BACKSPACE: return {VK_BACK, false};
    case SDLK_SPACE: return {VK_SPACE, false};
    case SDLK_UP: return {VK_UP, true};
    case SDLK_DOWN: return {VK_DOWN, true};
    case SDLK_LEFT: return {VK_LEFT, true};
    case SDLK_RIGHT: return {VK_RIGHT, true};
    case SDLK_INSERT: return {VK_INSERT, true};
    case SDLK_DELETE: return {VK_DELETE, true};
    case SDLK_HOME: return {VK_HOME, true};
    case SDLK_END: return {VK_END, true};
    case SDLK_PAGEUP: return {VK_PRIOR, true};
    case SDLK_PAGEDOWN: return {VK_NEXT, true};
    case SDLK_LSHIFT: return {VK_SHIFT, false};
    case SDLK_RSHIFT: return {VK_SHIFT, false};
    case SDLK_LCTRL: return {VK_CONTROL, false};
    case SDLK_RCTRL: return {VK_CONTROL, true};
    case SDLK_LALT: return {VK_MENU, false};
    case SDLK_RALT: return {VK_MENU, true};
    case SDLK_LGUI: return {VK_LWIN, true};
    case SDLK_RGUI: return {VK_RWIN, true};
    case SDLK_APPLICATION: return {VK_APPS, true};
    case SDLK_CAPSLOCK: return {VK_CAPITAL, false};
    case SDLK_NUMLOCKCLEAR: return {VK_NUMLOCK, true};
    case SDLK_SCROLLLOCK: return {VK_SCROLL, false};
    case SDLK_PAUSE: return {VK_PAUSE, false};
    case SDLK_PRINTSCREEN: return {VK_SNAPSHOT, true};
    case SDLK_SEMICOLON: return {VK_OEM_1, false};
    case SDLK_EQUALS: return {VK_OEM_PLUS, false};
    case SDLK_PLUS: return {VK_OEM_PLUS, false};
    case SDLK_COMMA: return {VK_OEM_COMMA, false};
    case SDLK_MINUS: return {VK_OEM_MINUS, false};
    case SDLK_PERIOD: return {VK_OEM_PERIOD, false};
    case SDLK_SLASH: return {VK_OEM_2, false};
    case SDLK_BACKQUOTE: return {VK_OEM_3, false};
    case SDLK_LEFTBRACKET: return {VK_OEM_4, false};
    case SDLK_BACKSLASH: return {VK_OEM_5, false};
    case SDLK_RIGHTBRACKET: return {VK_OEM_6, false};
    case SDLK_QUOTE: return {VK_OEM_7, false};
    default: break;
  }
  if (ks.scancode == SDL_SCANCODE_NONUSBACKSLASH) return {VK_OEM_102, false};
  return {0, false};
}

void TranslateKey(const SDL_KeyboardEvent& e) {
  HWND w = WindowFromSdl(e.windowID);
  if (!w) return;
  SyncModifiers(e.keysym.mod);
  const bool down = e.type == SDL_KEYDOWN;
  const KeyMap km = MapKey(e.keysym, S().numToggle);
  if (km.vk == 0) return;
  // The modifier keys themselves: their own state follows the key event.
  if (km.vk == VK_SHIFT || km.vk == VK_CONTROL || km.vk == VK_MENU) S().keyDown[km.vk] = down;
  const bool wasDown = S().keyDown[km.vk & 0xFF];
  if (km.vk != VK_SHIFT && km.vk != VK_CONTROL && km.vk != VK_MENU) S().keyDown[km.vk & 0xFF] = down;
  const bool alt = S().keyDown[VK_MENU] && !(km.vk == VK_MENU && !down);
  LPARAM lp = 1;
  if (km.extended) lp |= KF_EXTENDED_BIT;
  if (alt) lp |= KF_ALTDOWN_BIT;
  if (down) {
    if (wasDown || e.repeat) lp |= KF_REPEAT_BIT;
  } else {
    lp |= KF_REPEAT_BIT | KF_UP_BIT;
  }
  UINT msg;
  if (down)
    msg = (alt || km.vk == VK_F10) ? WM_SYSKEYDOWN : WM_KEYDOWN;
  else
    msg = (alt || km.vk == VK_F10 || km.vk == VK_MENU) ? WM_SYSKEYUP : WM_KEYUP;
  Post(w, msg, km.vk, lp, true);
}

// Decodes UTF-8 text input into WM_CHAR messages, one per UTF-16 code unit. Invalid bytes are
// skipped.
void TranslateText(const SDL_TextInputEvent& e) {
  HWND w = WindowFromSdl(e.windowID);
  if (!w) return;
  const UINT msg = S().keyDown[VK_MENU] ? WM_SYSCHAR : WM_CHAR;
  const auto* p = reinterpret_cast<const unsigned char*>(e.text);
  while (*p) {
    uint32_t cp = 0;
    int len = 0;
    if (*p < 0x80) {
      cp = *p;
      len = 1;
    } else if ((*p & 0xE0) == 0xC0) {
      cp = *p & 0x1F;
      len = 2;
    } else if ((*p & 0xF0) == 0xE0) {
      cp = *p & 0x0F;
      len = 3;
    } else if ((*p & 0xF8) == 0xF0) {
      cp = *p & 0x07;
      len = 4;
    } else {
      ++p;
      continue;
    }
    int i = 1;
    for (; i < len; ++i) {
      if ((p[i] & 0xC0) != 0x80) break;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (i < len || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      p += i;
      continue;
    }
    p += len;
    if (cp >= 0x10000) {
      const uint32_t v = cp - 0x10000;
      Post(w, msg, 0xD800 + (v >> 10), 1, true);
      Post(w, msg, 0xDC00 + (v & 0x3FF), 1, true);
    } else {
      Post(w, msg, cp, 1, true);
    }
  }
}

void TranslateButton(const SDL_MouseButtonEvent& e) {
  HWND w = WindowFromSdl(e.windowID);
  if (!w) return;
  EnterClient(w);
  MovePointer(w, ToClient(w, e.x, e.y));
  const bool down = e.type == SDL_MOUSEBUTTONDOWN;
  const bool dbl = down && e.clicks >= 2 && e.clicks % 2 == 0 && (w->classStyle & CS_DBLCLKS);
  WPARAM bit = 0;
  UINT msg = 0;
  WORD xbutton = 0;
  switch (e.button) {
    case SDL_BUTTON_LEFT:
      bit = MK_LBUTTON;
      msg = down ? (dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP;
      break;
    case SDL_BUTTON_RIGHT:
      bit = MK_RBUTTON;
      msg = down ? (dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN) : WM_RBUTTONUP;
      break;
    case SDL_BUTTON_MIDDLE:
      bit = MK_MBUTTON;
      msg = down ? (dbl ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN) : WM_MBUTTONUP;
      break;
    case SDL_BUTTON_X1:
    case SDL_BUTTON_X2:
      bit = e.button == SDL_BUTTON_X1 ? MK_XBUTTON1 : MK_XBUTTON2;
      xbutton = e.button == SDL_BUTTON_X1 ? XBUTTON1 : XBUTTON2;
      msg = down ? (dbl ? WM_XBUTTONDBLCLK : WM_XBUTTONDOWN) : WM_XBUTTONUP;
      break;
    default: return;
  }
  if (down)
    S().buttons |= static_cast<uint32_t>(bit);
  else
    S().buttons &= ~static_cast<uint32_t>(bit);
  WPARAM wp = MouseKeyFlags();
  if (xbutton) wp = MAKEWPARAM(static_cast<int>(wp), xbutton);
  Post(w, msg, wp, MAKELPARAM(w->cursor.x, w->cursor.y), true);
}

// A second use of the close box within this time ends the program, whatever the first one
// started (a quit dialog, or nothing because the program no longer answers).
constexpr DWORD kSecondCloseMs = 3000;

void TranslateWindowEvent(const SDL_WindowEvent& e) {
  HWND w = WindowFromSdl(e.windowID);
  if (!w) return;
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
      if (!w->parent && w->closeAsked && Now() - w->closeAskedAt < kSecondCloseMs) {
        Log("second close request: the program ends", nullptr);
        PostQuitMessage(0);
        break;
      }
      w->closeAsked = true;
      w->closeAskedAt = Now();
      Post(w, WM_CLOSE, 0, 0, false);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      S().focus = w;
      S().foreground = w;
      if (!w->active) {
        w->active = true;
        Post(w, WM_ACTIVATE, WA_ACTIVE, 0, false);
      }
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      if (S().foreground == w) S().foreground = nullptr;
      if (w->active) {
        w->active = false;
        Post(w, WM_ACTIVATE, WA_INACTIVE, 0, false);
      }
      break;
    case SDL_WINDOWEVENT_ENTER: EnterClient(w); break;
    case SDL_WINDOWEVENT_LEAVE:
      w->inside = false;
      if (w->leaveArmed) Post(w, WM_MOUSELEAVE, 0, 0, true);
      w->leaveArmed = false;
      w->hoverArmed = false;
      break;
    default: break;
  }
}

void Translate(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      for (auto& w : S().windows)
        if (!w->remote && !w->parent) {
          Post(w.get(), WM_CLOSE, 0, 0, false);
          break;
        }
      break;
    case SDL_WINDOWEVENT: TranslateWindowEvent(e.window); break;
    case SDL_DISPLAYEVENT:
      for (auto& w : S().windows)
        if (!w->remote) Post(w.get(), WM_DISPLAYCHANGE, 32, 0, false);
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: TranslateKey(e.key); break;
    case SDL_TEXTINPUT: TranslateText(e.text); break;
    case SDL_MOUSEMOTION: {
      HWND w = WindowFromSdl(e.motion.windowID);
      if (!w) break;
      EnterClient(w);
      MovePointer(w, ToClient(w, e.motion.x, e.motion.y));
      Post(w, WM_MOUSEMOVE, MouseKeyFlags(), MAKELPARAM(w->cursor.x, w->cursor.y), true);
      break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: TranslateButton(e.button); break;
    case SDL_MOUSEWHEEL: {
      HWND w = WindowFromSdl(e.wheel.windowID);
      if (!w || e.wheel.y == 0) break;
      int steps = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      const int delta = std::clamp(steps, -273, 273) * WHEEL_DELTA;
      Post(w, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<int>(MouseKeyFlags()), delta), MAKELPARAM(w->cursor.x, w->cursor.y), true);
      break;
    }
    default: break;
  }
}

// The name other processes of the same user find a window by; another user's copy has a name of
// its own.
std::string SocketName(const char* className) {
  return "ks-window:" + std::to_string(geteuid()) + ":" + className;
}

// Whether the process at the other end of a local connection runs as this process's user.
bool PeerIsSameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

// Connections of other processes kept at once: a later one replaces the oldest.
constexpr size_t kMaxPeers = 8;

sockaddr_un AbstractAddress(const std::string& name, socklen_t* len) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const size_t n = std::min(name.size(), sizeof(a.sun_path) - 1);
  std::memcpy(a.sun_path + 1, name.data(), n);
  *len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + n);
  return a;
}

HWND FirstLocalWindowOfClass(const std::string& cls) {
  for (auto& w : S().windows)
    if (!w->remote && w->className == cls) return w.get();
  return nullptr;
}

// Requests from other processes: 'F' brings the window to the front, 'S' shows it normally.
void PollPeers() {
  for (auto& w : S().windows) {
    if (w->remote || w->listenFd < 0) continue;
    for (;;) {
      const int fd = accept4(w->listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) break;
      // Only a copy of the same user may bring the window to the front.
      if (!PeerIsSameUser(fd)) {
        close(fd);
        continue;
      }
      if (S().peers.size() >= kMaxPeers) {
        close(S().peers.front());
        S().peers.erase(S().peers.begin());
      }
      S().peers.push_back(fd);
    }
  }
  for (size_t i = 0; i < S().peers.size();) {
    char buf[16];
    const ssize_t n = read(S().peers[i], buf, sizeof buf);
    if (n > 0) {
      for (ssize_t k = 0; k < n; ++k) {
        HWND target = nullptr;
        for (auto& w : S().windows)
          if (!w->remote && w->listenFd >= 0) {
            target = w.get();
            break;
          }
        if (!target) break;
        if (buf[k] == 'F') SetForegroundWindow(target);
        if (buf[k] == 'S') ShowWindow(target, SW_SHOWNORMAL);
      }
      continue;
    }
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      close(S().peers[i]);
      S().peers.erase(S().peers.begin() + static_cast<long>(i));
      continue;
    }
    ++i;
  }
}

void CheckHover() {
  const DWORD now = Now();
  for (auto& w : S().windows) {
    if (w->remote || !w->hoverArmed || !w->inside) continue;
    if (now - w->hoverStart >= kHoverTimeMs) {
      w->hoverArmed = false;
      Post(w.get(), WM_MOUSEHOVER, MouseKeyFlags(), MAKELPARAM(w->cursor.x, w->cursor.y), true);
    }
  }
}

// Termination requests (SIGTERM, SIGINT): the first one is taken by the message pump, which
// ends the main loop in order; a second one ends the process at once, also when the main thread
// no longer pumps (a script in an endless loop).
std::atomic<int> gTerminationRequests{0};
std::atomic<int> gTerminationSignal{0};
bool gTerminationTaken = false;

void OnTerminationSignal(int sig) {
  if (gTerminationRequests.fetch_add(1) > 0) {
    static const char kText[] = "host window: second termination request: the program ends at once\n";
    const ssize_t n = write(STDERR_FILENO, kText, sizeof kText - 1);
    (void)n;
    signal(sig, SIG_DFL);
    raise(sig);  // delivered when this handler returns: the default action ends the process
    return;
  }
  gTerminationSignal = sig;
}

void TakeTerminationRequest() {
  const int sig = gTerminationSignal.load();
  if (sig == 0 || gTerminationTaken) return;
  gTerminationTaken = true;
  Log(sig == SIGINT ? "SIGINT" : "SIGTERM", ": the program ends (a second request ends it at once)");
  PostQuitMessage(0);
}

void Pump() {
  TakeTerminationRequest();
  if (S().videoUp) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) Translate(e);
  }
  PollPeers();
  CheckHover();
}

void SendToPeer(HWND remote, char what) {
  if (remote->remoteFd < 0) return;
  const ssize_t n = write(remote->remoteFd, &what, 1);
  (void)n;
}

}  // namespace

void InstallTerminationHandlers() {
  gTerminationRequests = 0;
  gTerminationSignal = 0;
  gTerminationTaken = false;
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // The video library would otherwise turn them into a quit event of its own.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

int GetTerminationSignal() { return gTerminationSignal.load(); }

bool InitVideo() {
  if (S().videoUp) return true;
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
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  const bool hidden = std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0;
  if (hidden && !(asked && std::strstr(asked, driver))) return std::string("only the \"") + driver + "\" video driver starts, which shows nothing";
  return std::string();
}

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
  if (!w->active) {
    w->active = true;
    Post(w, WM_ACTIVATE, WA_ACTIVE, 0, false);
  }
  return true;
}

HWND GetForegroundWindow() { return S().foreground; }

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

void PostQuitMessage(int exitCode) {
  S().quitPending = true;
  S().quitCode = exitCode;
}

bool PeekMessage(MSG* msg, HWND, UINT, UINT, UINT removeFlag) {
  if (!msg) return false;
  Pump();
  const bool remove = (removeFlag & PM_REMOVE) != 0;
  if (!S().queue.empty()) {
    *msg = S().queue.front();
    if (remove) {
      S().queue.pop_front();
      S().messageTime = msg->time;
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
  for (auto& t : S().timers)
    if (static_cast<int32_t>(now - t.next) >= 0 && (!due || static_cast<int32_t>(t.next - due->next) < 0)) due = &t;
  if (due) {
    *msg = MSG{};
    msg->hwnd = due->hwnd;
    msg->message = WM_TIMER;
    msg->wParam = due->id;
    msg->time = now;
    if (remove) {
      due->next = now + due->period;
      S().messageTime = now;
    }
    return true;
  }
  return false;
}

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
    const RECT r = PictureRect(w, sw, sh);
    // The centre of the window pixels that show the client pixel.
    wx = r.left + static_cast<int>(((2 * static_cast<int64_t>(x) + 1) * (r.right - r.left)) / (2 * w->logicalW));
    wy = r.top + static_cast<int>(((2 * static_cast<int64_t>(y) + 1) * (r.bottom - r.top)) / (2 * w->logicalH));
  }
  SDL_WarpMouseInWindow(w->sdl, wx, wy);
  return true;
}

void SetMessageClockForTest(DWORD (*clock)()) { S().testClock = clock; }

}  // namespace host
