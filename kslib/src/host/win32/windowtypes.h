/*
 * Gives the window layer and the window procedures a common vocabulary: fixed-width integer names,
 * opaque handles, the message record and the numbers used in it. Code that makes a message packs
 * two 16-bit values into wParam or lParam with the MAKE functions, and code that handles it takes
 * them apart with the GET functions. The two sides must agree on signedness, since positions and
 * wheel deltas can be negative. Everything here is a type or a compile-time constant, so the
 * header holds no state.
 */
#pragma once

// Types and constants of the window layer: window handles, messages with their wParam/lParam
// packing, virtual-key codes and the other numbers the window procedure tests. Values are the
// documented ones.

#include <cstdint>

namespace host {

using DWORD = uint32_t;
using UINT = uint32_t;
using WORD = uint16_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using ATOM = uint16_t;

// Every handle is a pointer to a struct of its own, so passing an HMENU where an HWND is expected
// does not compile. HWND__ gets its members in window_internal.h; code that sees just this header
// can store and compare window handles but not look inside them.
struct HWND__;
using HWND = HWND__*;
struct HMENU__;
using HMENU = HMENU__*;
struct HICON__;
using HICON = HICON__*;
struct HCURSOR__;
using HCURSOR = HCURSOR__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
struct HACCEL__;
using HACCEL = HACCEL__*;

// Signed, because positions left of or above the origin are negative.
struct POINT {
  int32_t x = 0;
  int32_t y = 0;
};

// The right and bottom edges lie outside the area, so the width is right - left: an area 640 wide
// starting at 0 has right = 640, and its last column is 639.
struct RECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// lPrivate carries the Shift/Control/Alt state at the time the message was made, so that
// GetKeyState answers as of the message being handled.
struct MSG {
  HWND hwnd = nullptr;
  UINT message = 0;
  // What wParam and lParam hold depends on the message: a key message has the virtual key and the
  // KF_ bits, a mouse message the MK_ flags and the packed position.
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  DWORD time = 0;
  POINT pt;
  DWORD lPrivate = 0;
};

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// LOWORD and HIWORD look at the low 32 bits alone: 0xFF880004 splits into 0x0004 and 0xFF88,
// whatever a 64-bit value has above them.
constexpr WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
// Masking keeps a negative low half from spilling into the high one, and the step through DWORD
// keeps the upper half of a 64-bit LPARAM zero: (-1, 5) becomes 0x0005FFFF.
constexpr LPARAM MAKELPARAM(int lo, int hi) {
  return static_cast<LPARAM>(static_cast<DWORD>((static_cast<DWORD>(lo) & 0xFFFF) |
                                                ((static_cast<DWORD>(hi) & 0xFFFF) << 16)));
}
// A wheel step of -120 with Shift held packs as MAKEWPARAM(4, -120) = 0xFF880004.
constexpr WPARAM MAKEWPARAM(int lo, int hi) { return static_cast<WPARAM>(static_cast<DWORD>(MAKELPARAM(lo, hi))); }
// The cast to int16_t restores the sign: 0x0005FFFF gives x = -1 where plain LOWORD would give
// 65535. Positions outside -32768 to 32767 do not survive the packing.
constexpr int GET_X_LPARAM(LPARAM lp) { return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lp))); }
constexpr int GET_Y_LPARAM(LPARAM lp) { return static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lp))); }
// Signed like the positions: 0xFF88 in the high word reads as -120.
constexpr int GET_WHEEL_DELTA_WPARAM(WPARAM wp) { return static_cast<int16_t>(HIWORD(wp)); }
constexpr WORD GET_XBUTTON_WPARAM(WPARAM wp) { return HIWORD(wp); }

// Messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_DISPLAYCHANGE = 0x007E;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
// Used instead of WM_KEYDOWN while Alt is held, and for F10; a handler that tests WM_KEYDOWN alone
// misses those keys.
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
// Takes the place of the second WM_LBUTTONDOWN rather than following it, and goes only to windows
// whose class has CS_DBLCLKS.
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr UINT WM_XBUTTONDOWN = 0x020B;
constexpr UINT WM_XBUTTONUP = 0x020C;
constexpr UINT WM_XBUTTONDBLCLK = 0x020D;
constexpr UINT WM_MOUSEHOVER = 0x02A1;
constexpr UINT WM_MOUSELEAVE = 0x02A3;
// Numbers from here on are left to the program for messages of its own.
constexpr UINT WM_USER = 0x0400;

// WM_ACTIVATE states.
constexpr WPARAM WA_INACTIVE = 0;
// Event translation posts this for any gain of focus, also when a click caused it.
constexpr WPARAM WA_ACTIVE = 1;
constexpr WPARAM WA_CLICKACTIVE = 2;

// Hit-test codes.
constexpr LRESULT HTNOWHERE = 0;
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT HTCAPTION = 2;
constexpr LRESULT HTGROWBOX = 4;
constexpr LRESULT HTMAXBUTTON = 9;
constexpr LRESULT HTLEFT = 10;
constexpr LRESULT HTBOTTOMRIGHT = 17;
constexpr LRESULT HTBORDER = 18;

// Mouse-message key flags and extra buttons.
constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_RBUTTON = 0x0002;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;
constexpr WPARAM MK_MBUTTON = 0x0010;
constexpr WPARAM MK_XBUTTON1 = 0x0020;
constexpr WPARAM MK_XBUTTON2 = 0x0040;
// Button numbers for the high word of wParam, not MK_ masks. The values overlap with MK_LBUTTON
// and MK_RBUTTON, so mixing the two sets picks the wrong button.
constexpr WORD XBUTTON1 = 0x0001;
constexpr WORD XBUTTON2 = 0x0002;
constexpr int WHEEL_DELTA = 120;

// Mouse tracking.
constexpr DWORD TME_HOVER = 0x00000001;
constexpr DWORD TME_LEAVE = 0x00000002;
constexpr DWORD TME_CANCEL = 0x80000000;
// A marker rather than a duration; taken as milliseconds it would be over 49 days.
constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;
// The system's hover time and hover rectangle.
constexpr DWORD kHoverTimeMs = 400;
// The full edge length: the pointer may stray half of it, 2, to either side.
constexpr int kHoverRectSize = 4;

// There is no cbSize member as in the Windows structure, so positional initialisers begin with
// dwFlags.
struct TRACKMOUSEEVENT {
  DWORD dwFlags = 0;
  HWND hwndTrack = nullptr;
  DWORD dwHoverTime = HOVER_DEFAULT;
};

// Key-message lParam bits.
constexpr LPARAM KF_EXTENDED_BIT = 1 << 24;
constexpr LPARAM KF_ALTDOWN_BIT = 1 << 29;
// The key was down before this message: set for auto-repeat and for each release. Releasing Left
// with Alt held gives 0xE1000001.
constexpr LPARAM KF_REPEAT_BIT = 1 << 30;
// Goes through DWORD so that a 64-bit LPARAM stays positive; test for a release with this bit, not
// with a sign check.
constexpr LPARAM KF_UP_BIT = static_cast<LPARAM>(static_cast<DWORD>(1u << 31));

// Window styles and class styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_SYSMENU = 0x00080000;
// Two bits, so a test for a caption has to compare against the whole mask.
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_CHILD = 0x40000000;
// Adds up to 0x00CF0000. WS_OVERLAPPED is zero and cannot be tested for with a mask.
constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr UINT CS_DBLCLKS = 0x0008;
// The smallest int, which no sensible coordinate or size collides with.
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOW = 5;
constexpr int SW_RESTORE = 9;

// System menu commands.
constexpr UINT SC_SIZE = 0xF000;
constexpr UINT SC_MAXIMIZE = 0xF030;

// PeekMessage flags.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

// GetSystemMetrics indexes.
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
constexpr int SM_CXEDGE = 45;
constexpr int SM_CYEDGE = 46;

// Error codes the window layer reports.
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS_CODE = 1410;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS_CODE = 1407;
constexpr DWORD ERROR_WINDOW_CREATION_FAILED_CODE = 1400;

// Virtual-key codes.
constexpr UINT VK_LBUTTON = 0x01;
constexpr UINT VK_RBUTTON = 0x02;
constexpr UINT VK_MBUTTON = 0x04;
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_CLEAR = 0x0C;
constexpr UINT VK_RETURN = 0x0D;
// Left and right modifiers share a code. The extended bit marks the right Control and Alt, while
// both Shift keys give identical messages.
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
constexpr UINT VK_MENU = 0x12;
constexpr UINT VK_PAUSE = 0x13;
constexpr UINT VK_CAPITAL = 0x14;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_PRIOR = 0x21;
constexpr UINT VK_NEXT = 0x22;
constexpr UINT VK_END = 0x23;
constexpr UINT VK_HOME = 0x24;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_SNAPSHOT = 0x2C;
constexpr UINT VK_INSERT = 0x2D;
constexpr UINT VK_DELETE = 0x2E;
constexpr UINT VK_LWIN = 0x5B;
constexpr UINT VK_RWIN = 0x5C;
constexpr UINT VK_APPS = 0x5D;
// The keypad digits must stay consecutive up to VK_NUMPAD9, because MapKey adds the digit to this
// code.
constexpr UINT VK_NUMPAD0 = 0x60;
constexpr UINT VK_NUMPAD9 = 0x69;
constexpr UINT VK_MULTIPLY = 0x6A;
constexpr UINT VK_ADD = 0x6B;
constexpr UINT VK_SEPARATOR = 0x6C;
constexpr UINT VK_SUBTRACT = 0x6D;
constexpr UINT VK_DECIMAL = 0x6E;
constexpr UINT VK_DIVIDE = 0x6F;
// F1 to F24 are consecutive, which MapKey's offsets rely on: 0x70 + 23 = 0x87.
constexpr UINT VK_F1 = 0x70;
constexpr UINT VK_F10 = 0x79;
constexpr UINT VK_F12 = 0x7B;
constexpr UINT VK_F13 = 0x7C;
constexpr UINT VK_F24 = 0x87;
constexpr UINT VK_NUMLOCK = 0x90;
constexpr UINT VK_SCROLL = 0x91;
// Punctuation keys. MapKey assigns them by the unshifted character of a US keyboard, for example
// semicolon here and slash to VK_OEM_2.
constexpr UINT VK_OEM_1 = 0xBA;
constexpr UINT VK_OEM_PLUS = 0xBB;
constexpr UINT VK_OEM_COMMA = 0xBC;
constexpr UINT VK_OEM_MINUS = 0xBD;
constexpr UINT VK_OEM_PERIOD = 0xBE;
constexpr UINT VK_OEM_2 = 0xBF;
constexpr UINT VK_OEM_3 = 0xC0;
constexpr UINT VK_OEM_4 = 0xDB;
constexpr UINT VK_OEM_5 = 0xDC;
constexpr UINT VK_OEM_6 = 0xDD;
constexpr UINT VK_OEM_7 = 0xDE;
constexpr UINT VK_OEM_102 = 0xE2;

}  // namespace host
