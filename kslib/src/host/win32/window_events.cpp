/*
 * Turns one SDL event at a time into window messages and queues them with Post. Translate picks
 * the handler by event type, and the handler finds its window through WindowFromSdl, gives up when
 * there is none, updates the shared state in S() and the window record, and then builds wParam and
 * lParam. State is updated before the message is built, because the modifier, button and pointer
 * values packed into it are read back from there. Mouse handlers call EnterClient before they
 * post, so the cursor message is queued ahead of the mouse message it belongs to.
 */
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "host/win32/window_internal.h"

namespace host {
namespace window_internal {
namespace {

// Looks for an exact id match among this process's windows and falls back to the focus window,
// then to the first local one. The result is null only when there is neither a focus window nor a
// local window, so callers test for that before using it.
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

// Overwrites the modifier and lock state with the mask SDL sent along with the key event, so a
// Shift released while another program had the keyboard does not stay down here.
void SyncModifiers(uint16_t mod) {
  S().keyDown[VK_SHIFT] = (mod & KMOD_SHIFT) != 0;
  S().keyDown[VK_CONTROL] = (mod & KMOD_CTRL) != 0;
  S().keyDown[VK_MENU] = (mod & KMOD_ALT) != 0;
  S().capsToggle = (mod & KMOD_CAPS) != 0;
  S().numToggle = (mod & KMOD_NUM) != 0;
}

// A position in the SDL window to client coordinates: through the picture's scaling in full
// screen, where a position on the bars lands on the picture's nearest edge (a display showing
// the mode has no pixels there for the pointer to reach).
POINT ToClient(HWND w, int x, int y) {
  POINT p{x, y};
  // Without a logical size the SDL position already is the client position and passes through
  // unchanged.
  if (w->logicalW > 0 && w->logicalH > 0 && w->sdl) {
    int sw = 0, sh = 0;
    SDL_GetWindowSize(w->sdl, &sw, &sh);
    const RECT r = PictureRect(w, sw, sh);
    const int64_t pw = r.right - r.left, ph = r.bottom - r.top;
    // A picture without width or height would divide by zero below; the unscaled position is
    // returned instead.
    if (pw > 0 && ph > 0) {
      // Example: an 800 x 600 picture shown 1440 wide from left 240 on a 1920 x 1080 surface. x =
      // 960 gives (960 - 240) * 800 / 1440 = 400; x = 100, on the left bar, gives -77 and is
      // clamped to 0; x = 1900 gives 922 and is clamped to 799. The 64-bit product cannot
      // overflow.
      const int64_t cx = (static_cast<int64_t>(x) - r.left) * w->logicalW / pw;
      const int64_t cy = (static_cast<int64_t>(y) - r.top) * w->logicalH / ph;
      p.x = static_cast<int32_t>(std::clamp<int64_t>(cx, 0, w->logicalW - 1));
      p.y = static_cast<int32_t>(std::clamp<int64_t>(cy, 0, w->logicalH - 1));
    }
  }
  return p;
}

// Posts one WM_SETCURSOR per stay of the pointer in the window: the inside flag blocks repeats
// until SDL reports that the pointer left. Motion and button events call this too, so it also
// works when they arrive without an enter event before them.
void EnterClient(HWND w) {
  if (w->inside) return;
  w->inside = true;
  Post(w, WM_SETCURSOR, reinterpret_cast<WPARAM>(w), MAKELPARAM(static_cast<int>(HTCLIENT), static_cast<int>(WM_MOUSEMOVE)), false);
}

void MovePointer(HWND w, POINT p) {
  w->cursor = p;
  // Small movements do not disturb a pending hover. With a hover rectangle of 4, a shift of 2 on
  // either axis is tolerated, while 3 makes the new position the centre and starts the waiting
  // time again.
  if (w->hoverArmed && (std::abs(p.x - w->hoverPos.x) > kHoverRectSize / 2 || std::abs(p.y - w->hoverPos.y) > kHoverRectSize / 2)) {
    w->hoverPos = p;
    w->hoverStart = Now();
  }
}

// Virtual key, extended-key flag, for an SDL key.
struct KeyMap {
  UINT vk;
  // Tells apart keys that share a virtual key, such as Enter and keypad Enter, or the arrows and
  // the keypad's arrows.
  bool extended;
};

// Letters, digits and function keys are mapped by their offset within a contiguous range, for
// example SDLK_c to 'A' + 2 = 'C'. F1 to F12 and F13 to F24 are separate ranges in SDL, hence two
// tests. A vk of 0 means that the key has no mapping, and TranslateKey then posts nothing.
KeyMap MapKey(const SDL_Keysym& ks, bool numLock) {
  const SDL_Keycode k = ks.sym;
  if (k >= SDLK_a && k <= SDLK_z) return {static_cast<UINT>('A' + (k - SDLK_a)), false};
  if (k >= SDLK_0 && k <= SDLK_9) return {static_cast<UINT>('0' + (k - SDLK_0)), false};
  if (k >= SDLK_F1 && k <= SDLK_F12) return {static_cast<UINT>(VK_F1 + (k - SDLK_F1)), false};
  if (k >= SDLK_F13 && k <= SDLK_F24) return {static_cast<UINT>(VK_F13 + (k - SDLK_F13)), false};
  if (k >= SDLK_KP_1 && k <= SDLK_KP_9) {
    // With Num Lock off the keypad digits navigate: keypad 7 has index 6 in the table, which is
    // VK_HOME. They stay non-extended, unlike the dedicated navigation keys further down.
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
  // The extra key of non-US keyboards is recognised by its position, since its character depends
  // on the layout. This is reached only when the keycode matched none of the cases above.
  if (ks.scancode == SDL_SCANCODE_NONUSBACKSLASH) return {VK_OEM_102, false};
  return {0, false};
}

void TranslateKey(const SDL_KeyboardEvent& e) {
  HWND w = WindowFromSdl(e.windowID);
  if (!w) return;
  // Must come before MapKey, which needs the current Num Lock state to choose between digits and
  // navigation on the keypad.
  SyncModifiers(e.keysym.mod);
  const bool down = e.type == SDL_KEYDOWN;
  const KeyMap km = MapKey(e.keysym, S().numToggle);
  if (km.vk == 0) return;
  // The modifier keys themselves: their own state follows the key event.
  if (km.vk == VK_SHIFT || km.vk == VK_CONTROL || km.vk == VK_MENU) S().keyDown[km.vk] = down;
  const bool wasDown = S().keyDown[km.vk & 0xFF];
  if (km.vk != VK_SHIFT && km.vk != VK_CONTROL && km.vk != VK_MENU) S().keyDown[km.vk & 0xFF] = down;
  // Alt counts as held for its own press but not for its own release.
  const bool alt = S().keyDown[VK_MENU] && !(km.vk == VK_MENU && !down);
  // The low word of lParam is the repeat count, one per message here; the flag bits are added to
  // it.
  LPARAM lp = 1;
  if (km.extended) lp |= KF_EXTENDED_BIT;
  if (alt) lp |= KF_ALTDOWN_BIT;
  if (down) {
    if (wasDown || e.repeat) lp |= KF_REPEAT_BIT;
  } else {
    lp |= KF_REPEAT_BIT | KF_UP_BIT;
  }
  // Keys pressed with Alt held, and F10 even without it, use the WM_SYSKEY messages. Releasing Alt
  // has alt false by now, so it is named separately to get WM_SYSKEYUP.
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
    // Each continuation byte adds six bits: C3 A9 starts with 0x03 and becomes (0x03 << 6) | 0x29
    // = 0xE9. The terminating zero is not a continuation byte, so a sequence cut short ends the
    // loop before reading beyond the text.
    for (; i < len; ++i) {
      if ((p[i] & 0xC0) != 0x80) break;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Only the bytes accepted so far are skipped, so the byte that broke a sequence is examined
    // again as a possible start. Encoded surrogates are refused because they are not characters by
    // themselves.
    if (i < len || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      p += i;
      continue;
    }
    p += len;
    if (cp >= 0x10000) {
      // Code points beyond 16 bits become a surrogate pair, high half first: U+1F600 leaves v =
      // 0xF600 and posts 0xD83D, then 0xDE00.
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
  // The click carries its own position, so the pointer is updated even when no motion event came
  // before it.
  MovePointer(w, ToClient(w, e.x, e.y));
  const bool down = e.type == SDL_MOUSEBUTTONDOWN;
  // SDL keeps counting quick clicks, so even counts are the double clicks: the second and fourth
  // press qualify, the third is a plain press. The window's class must have asked for them with
  // CS_DBLCLKS.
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
  // Changed before MouseKeyFlags is called, so that flags drawn from these bits include a button
  // just pressed and leave out one just released.
  if (down)
    S().buttons |= static_cast<uint32_t>(bit);
  else
    S().buttons &= ~static_cast<uint32_t>(bit);
  WPARAM wp = MouseKeyFlags();
  // Both side buttons share the same messages; the high word of wParam says which one it was.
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
      // Child windows never take this path. Uses at 10000 and 12999 ms are 2999 apart and end the
      // program; at 13000 the second would count as a new first one. The unsigned difference stays
      // right when the clock wraps, and closeAsked keeps the initial time of 0 from being
      // compared.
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
      // The flag keeps a repeated focus event from posting a second activation.
      if (!w->active) {
        w->active = true;
        Post(w, WM_ACTIVATE, WA_ACTIVE, 0, false);
      }
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // If another window has already become the foreground window, its entry must survive this
      // late loss.
      if (S().foreground == w) S().foreground = nullptr;
      if (w->active) {
        w->active = false;
        Post(w, WM_ACTIVATE, WA_INACTIVE, 0, false);
      }
      break;
    case SDL_WINDOWEVENT_ENTER: EnterClient(w); break;
    case SDL_WINDOWEVENT_LEAVE:
      // Lets the next entry post WM_SETCURSOR again. Leave tracking is used up by one message, and
      // a pending hover is dropped with it.
      w->inside = false;
      if (w->leaveArmed) Post(w, WM_MOUSELEAVE, 0, 0, true);
      w->leaveArmed = false;
      w->hoverArmed = false;
      break;
    default: break;
  }
}

}  // namespace

void Translate(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      // Only the first top-level window of this process is asked to close; its window procedure
      // decides what follows.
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
      // Purely horizontal scrolling has no vertical step and posts nothing.
      if (!w || e.wheel.y == 0) break;
      int steps = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
      // The delta must fit the signed high word of wParam: 273 * 120 = 32760 fits, while 274 * 120
      // = 32880 would read back as negative.
      const int delta = std::clamp(steps, -273, 273) * WHEEL_DELTA;
      Post(w, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<int>(MouseKeyFlags()), delta), MAKELPARAM(w->cursor.x, w->cursor.y), true);
      break;
    }
    default: break;
  }
}

}  // namespace window_internal

}  // namespace host
