#pragma once

// The game window and its message queue on SDL2. Windows carry a window procedure; SDL events
// become the documented window messages (mouse in client coordinates, keys with virtual-key
// codes and the lParam bits, WM_CHAR as UTF-16 code units, activation, close, display change),
// queued in order and handed out by PeekMessage, TranslateMessage and DispatchMessage. Timers
// post WM_TIMER, mouse tracking posts WM_MOUSEHOVER and WM_MOUSELEAVE. Main thread only.
//
// A window whose class has a name can be found from another process with FindWindow (the
// window listens on an abstract local socket named after the class); SetForegroundWindow and
// ShowWindow on such a window ask the owning process to bring it to the front.

#include "host/win32/windowtypes.h"

#include <cstdint>

struct SDL_Window;

#include <string>

namespace host {

struct WNDCLASS {
  UINT style = 0;
  WNDPROC lpfnWndProc = nullptr;
  HINSTANCE hInstance = nullptr;
  HICON hIcon = nullptr;
  HCURSOR hCursor = nullptr;
  const char* lpszClassName = nullptr;
};

// Starts SDL's video subsystem once; false (with the reason in the log) when it cannot start.
bool InitVideo();
// Why no window can be shown on a screen (the video library cannot start, or it only found a
// driver that draws nowhere the player sees, without that driver having been asked for by
// SDL_VIDEODRIVER); empty when a screen is there.
std::string ScreenProblem();

// 0 on success, ERROR_CLASS_ALREADY_EXISTS_CODE when the name is taken.
DWORD RegisterClass(const WNDCLASS& wc);
bool UnregisterClass(const char* className);

// Creates a window of a registered class; the size is the client size (frames belong to the
// desktop's window manager, so AdjustWindowRect adds nothing). Sends WM_CREATE. Null on failure.
HWND CreateWindowEx(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
// Sends WM_DESTROY, then closes the window and drops its timers and queued messages.
bool DestroyWindow(HWND hwnd);
// True only for a live window made here or found with FindWindow; never dereferences others.
bool IsWindow(HWND hwnd);
HWND GetParent(HWND hwnd);
bool ShowWindow(HWND hwnd, int cmd);
bool SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
// A window of this process with that class name, else one of another process, else null.
HWND FindWindow(const char* className);
bool AdjustWindowRect(RECT* rect, DWORD style, bool menu);
bool GetClientRect(HWND hwnd, RECT* rect);
bool SetWindowText(HWND hwnd, const char* text);
int GetSystemMetrics(int index);
// The class's cursor field; kept, the device cursor is what shows.
HCURSOR SetClassCursor(HWND hwnd, HCURSOR cursor);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR LoadArrowCursor();

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Takes in SDL's pending events, then returns the first queued message; with the queue empty,
// WM_QUIT after PostQuitMessage, then a due WM_TIMER. Filters other than none are not needed
// by the callers and are ignored.
bool PeekMessage(MSG* msg, HWND filter, UINT first, UINT last, UINT removeFlag);
// WM_KEYDOWN of Backspace, Tab, Enter, Escape and Control+letter posts the WM_CHAR that the
// keyboard layout gives them (text keys arrive as WM_CHAR from SDL's text input already).
bool TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
DWORD GetMessageTime();

// Timers post WM_TIMER (wParam = id) to the window every period while nothing else waits.
uintptr_t SetTimer(HWND hwnd, uintptr_t id, UINT periodMs, void* timerProc);
bool KillTimer(HWND hwnd, uintptr_t id);

bool TrackMouseEvent(TRACKMOUSEEVENT* tme);
HWND SetCapture(HWND hwnd);
bool ReleaseCapture();
HWND GetCapture();
HWND SetFocus(HWND hwnd);
HWND GetFocus();
// High bit set when the key is down (as of the message being handled for Shift, Control and
// Alt); low bit the toggle state of Caps Lock and Num Lock.
int16_t GetKeyState(int vk);
// The pointer's last known position in client coordinates of the window.
bool GetCursorClientPos(HWND hwnd, POINT* pt);

// Monitors: the desktop display is the one monitor.
struct HMONITOR__;
using HMONITOR = HMONITOR__*;
constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
HMONITOR MonitorFromPoint(POINT pt, DWORD flags);

// Milliseconds of the message clock (monotonic).
DWORD GetTickCount();

// The SDL window behind a window of this process (null otherwise).
SDL_Window* GetSdlWindow(HWND hwnd);
// The client size the window reports and maps pointer positions into; in full screen the
// desktop-sized SDL window shows a back buffer of this size. 0 x 0 restores the SDL size.
void SetLogicalClientSize(HWND hwnd, int width, int height);
// Where the client area shows on a surface of the given size (the window's own size, or its
// drawable's in pixels): all of it for a window; in full screen the back buffer scaled evenly
// to the largest size that fits, centred, as a display keeping the picture's proportions shows
// a mode of another shape (black bars beside or above and below it).
RECT GetClientPictureRect(HWND hwnd, int surfaceW, int surfaceH);
// Moves the pointer to a client position, through the full-screen scaling.
bool SetCursorClientPos(HWND hwnd, int x, int y);

// SIGTERM and SIGINT: the first request makes the message pump post the quit message (the
// main loop ends in order, exit code 0); a second one ends the process at once, even while the
// main thread is busy. The close box of a top-level window used twice within three seconds
// posts the quit message instead of a second WM_CLOSE.
void InstallTerminationHandlers();
// The signal of the first termination request since the handlers were installed, else 0.
int GetTerminationSignal();

// Test aid: replaces the message clock (null restores it).
void SetMessageClockForTest(DWORD (*clock)());

}  // namespace host
