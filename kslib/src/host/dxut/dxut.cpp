/*
 * Runs an application's window, Direct3D 9 device and frame loop, and reports each stage through
 * registered callbacks. All state lives in one Framework object reached through F(), and no lock
 * guards it. DXUTMainLoop pumps messages and calls DXUTRender3DEnvironment when the queue is
 * empty; that function recovers a lost device, moves and renders a frame, and presents it. Device
 * callbacks pair up: created with destroyed around the device's life, reset with lost around each
 * Reset. Register them before creating the device, because DXUTCreateDeviceFromSettings already
 * calls several.
 */
#include "host/dxut/dxut.h"

#include "host/dxut/windowmanager.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace host {

namespace {

void Log(const char* what, const char* detail) { std::fprintf(stderr, "host framework: %s%s\n", what, detail ? detail : ""); }

// Everything the framework remembers between calls. DXUTResetForTest replaces the whole object
// with a fresh one, so a new field needs a default that means "not started".
struct Framework {
  bool initialised = false;
  bool atExitRegistered = false;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* device = nullptr;
  HWND window = nullptr;
  bool windowCreated = false;
  std::string className = "Direct3DWindowClass";
  std::string title;
  DXUTDeviceSettings settings;
  bool haveSettings = false;
  // Set even when creation fails, so that DXUTMainLoop does not quietly create a default device
  // after the application's own attempt went wrong.
  bool deviceCreateAttempted = false;
  // These two flags record which callbacks have succeeded and still need their counterpart:
  // created needs destroyed, reset needs lost.
  bool deviceObjectsCreated = false;
  bool deviceObjectsReset = false;
  bool deviceLost = false;
  bool loopRunning = false;
  int insideCallback = 0;
  int exitCode = 0;
  bool dialogBoxMode = false;
  bool allowAltEnter = true;
  bool showCursorFullScreen = true;
  bool clipCursorFullScreen = true;
  bool shortcutsFullScreen = true;
  bool shortcutsWindowed = true;
  int overrideWidth = 0;
  int overrideHeight = 0;
  UINT testDesktopW = 0;
  UINT testDesktopH = 0;
  bool haveTime = false;
  // Both time points mean something only while haveTime is true.
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point last;

  LPDXUTCALLBACKISD3D9DEVICEACCEPTABLE acceptable = nullptr;
  void* acceptableCtx = nullptr;
  LPDXUTCALLBACKD3D9DEVICECREATED created = nullptr;
  void* createdCtx = nullptr;
  LPDXUTCALLBACKD3D9DEVICERESET reset = nullptr;
  void* resetCtx = nullptr;
  LPDXUTCALLBACKD3D9FRAMERENDER render = nullptr;
  void* renderCtx = nullptr;
  LPDXUTCALLBACKD3D9DEVICELOST lost = nullptr;
  void* lostCtx = nullptr;
  LPDXUTCALLBACKD3D9DEVICEDESTROYED destroyed = nullptr;
  void* destroyedCtx = nullptr;
  LPDXUTCALLBACKMSGPROC msgProc = nullptr;
  void* msgProcCtx = nullptr;
  LPDXUTCALLBACKFRAMEMOVE frameMove = nullptr;
  void* frameMoveCtx = nullptr;
  LPDXUTCALLBACKMODIFYDEVICESETTINGS modify = nullptr;
  void* modifyCtx = nullptr;
  void (*idleHook)() = nullptr;
  void (*lostHook)() = nullptr;
  void (*shutdownHook)() = nullptr;
  void (*firstPresentHook)() = nullptr;
  void (*presentHook)() = nullptr;
  bool presented = false;
};

Framework& F() {
  static Framework f;
  return f;
}

// Replaces only the codes 0 and 10 with 1; a more specific code set earlier is kept.
void SetExitCodeOnFailure() {
  if (F().exitCode == 0 || F().exitCode == 10) F().exitCode = 1;
}

// Counts how deep the code is inside application callbacks. It is a counter rather than a flag
// because callbacks nest, for example when a render callback closes the window and the message
// callback runs. DXUTMainLoop refuses to start while it is above zero.
struct CallbackScope {
  CallbackScope() { ++F().insideCallback; }
  ~CallbackScope() { --F().insideCallback; }
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;
};

void AtExit() { DXUTShutdown(F().exitCode); }

// The first F() call constructs the state before atexit registers the handler. Exit work runs in
// reverse order, so AtExit still finds a living Framework object.
void Init() {
  if (F().initialised) return;
  F().initialised = true;
  if (!F().atExitRegistered) {
    F().atExitRegistered = true;
    std::atexit(AtExit);
  }
}

void ReleaseDevice();

// The application's callback sees each message first and can end its handling by setting
// noFurther; its return value is used only in that case. If it swallows WM_CLOSE, the window stays
// open.
LRESULT FrameworkWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (F().msgProc) {
    bool noFurther = false;
    LRESULT r;
    {
      CallbackScope scope;
      r = F().msgProc(hwnd, msg, wParam, lParam, &noFurther, F().msgProcCtx);
    }
    if (noFurther) return r;
  }
  switch (msg) {
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      // Only the framework's own window takes the device down with it; another window that shares
      // this procedure can be destroyed without effect.
      if (hwnd == F().window) {
        // The device draws into this window and cannot outlive it.
        ReleaseDevice();
        F().window = nullptr;
        F().windowCreated = false;
        // Outside the loop nobody would consume a quit message, and it could end a loop started
        // later.
        if (F().loopRunning) PostQuitMessage(0);
      }
      return 0;
    default: break;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

// Describes the back buffer from the stored settings, not from the device, so F().settings must be
// up to date before a callback receives this description.
D3DSURFACE_DESC BackBufferDesc() {
  D3DSURFACE_DESC d;
  const D3DPRESENT_PARAMETERS& pp = F().settings.d3d9.pp;
  d.Format = pp.BackBufferFormat;
  d.Type = D3DRTYPE_SURFACE;
  d.Usage = D3DUSAGE_RENDERTARGET;
  d.Width = pp.BackBufferWidth;
  d.Height = pp.BackBufferHeight;
  d.MultiSampleType = pp.MultiSampleType;
  return d;
}

void CallLostIfReset() {
  if (!F().deviceObjectsReset) return;
  // Cleared before the callback runs, so a nested call, such as a shutdown from inside the
  // callback, does not report the same loss twice.
  F().deviceObjectsReset = false;
  if (F().lost) {
    CallbackScope scope;
    F().lost(F().lostCtx);
  }
}

HRESULT CallReset() {
  HRESULT hr = S_OK;
  if (F().reset) {
    CallbackScope scope;
    const D3DSURFACE_DESC d = BackBufferDesc();
    hr = F().reset(F().device, &d, F().resetCtx);
  }
  if (FAILED(hr)) {
    Log("the reset callback failed", nullptr);
    // A failed reset callback may have created part of its resources. The lost callback is called
    // here directly, since deviceObjectsReset is still false and CallLostIfReset would skip it.
    if (F().lost) {
      CallbackScope scope;
      F().lost(F().lostCtx);
    }
    return hr;
  }
  F().deviceObjectsReset = true;
  return S_OK;
}

// Undoes device setup in reverse: lost, then destroyed, then the device itself. F().device stays
// valid during both callbacks so they can free their resources. Without a device it does nothing,
// which lets the window procedure and DXUTShutdown both call it.
void ReleaseDevice() {
  if (!F().device) return;
  CallLostIfReset();
  if (F().deviceObjectsCreated) {
    F().deviceObjectsCreated = false;
    if (F().destroyed) {
      CallbackScope scope;
      F().destroyed(F().destroyedCtx);
    }
  }
  F().device->Release();
  F().device = nullptr;
}

// Resets the device with the current settings (lost callback, reset, reset callback).
HRESULT ResetEnvironment() {
  CallLostIfReset();
  // Reset works on a copy because it may write to the parameters; the stored settings change only
  // on success. They must be stored before CallReset, which describes the back buffer from them.
  D3DPRESENT_PARAMETERS pp = F().settings.d3d9.pp;
  HRESULT hr = F().device->Reset(&pp);
  if (FAILED(hr)) return hr;
  F().settings.d3d9.pp = pp;
  return CallReset();
}

// Full screen where no window manager runs: nobody would answer SDL's full-screen request, and
// SDL waits 100 ms for an answer on every switch, so the window is laid over its display here.
void LayWindowOverDisplay(SDL_Window* sdl) {
  // SDL reports a negative index when it cannot tell the display; the first display is used then.
  SDL_Rect bounds;
  if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(sdl)), &bounds) != 0) return;
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(sdl, &x, &y);
  SDL_GetWindowSize(sdl, &w, &h);
  // Position and size are touched only where they differ, so a window already in place gets no
  // needless requests.
  if (x != bounds.x || y != bounds.y) SDL_SetWindowPosition(sdl, bounds.x, bounds.y);
  if (w != bounds.w || h != bounds.h) SDL_SetWindowSize(sdl, bounds.w, bounds.h);
}

void ApplyWindowMode(const D3DPRESENT_PARAMETERS& pp) {
  SDL_Window* sdl = GetSdlWindow(F().window);
  if (!sdl) return;
  if (pp.Windowed) {
    // Full screen is left before the size is set, so that the size applies to the visible window.
    SDL_SetWindowFullscreen(sdl, 0);
    SetLogicalClientSize(F().window, 0, 0);
    const int w = static_cast<int>(pp.BackBufferWidth);
    const int h = static_cast<int>(pp.BackBufferHeight);
    SDL_SetWindowSize(sdl, w, h);
    // A window grown past the edge of its display is moved back to the display's centre.
    const int display = SDL_GetWindowDisplayIndex(sdl);
    SDL_Rect bounds;
    int x = 0, y = 0;
    SDL_GetWindowPosition(sdl, &x, &y);
    // For a display 1920 wide starting at 0, a window at x = 1000 with width 1024 ends at 2024 and
    // is centred. Only the right and bottom edges are tested.
    if (display >= 0 && SDL_GetDisplayUsableBounds(display, &bounds) == 0 &&
        (x + w > bounds.x + bounds.w || y + h > bounds.y + bounds.h)) {
      SDL_SetWindowPosition(sdl, SDL_WINDOWPOS_CENTERED_DISPLAY(display), SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    }
    SDL_SetWindowGrab(sdl, SDL_FALSE);
  } else {
    if (HasWindowManager(sdl)) {
      SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
      LayWindowOverDisplay(sdl);
    }
    // The window now has the display's size, while the application renders at the back buffer's
    // size, so the latter is passed on as the logical client size.
    SetLogicalClientSize(F().window, static_cast<int>(pp.BackBufferWidth), static_cast<int>(pp.BackBufferHeight));
    SDL_SetWindowGrab(sdl, F().clipCursorFullScreen ? SDL_TRUE : SDL_FALSE);
  }
}

// Steps down from the requested sample count to the first one the adapter supports: asked for 8
// where only 2 and 4 work, it tries 8, 7, 6, 5 and returns 4. Requests below 2 skip the loop and
// give no multisampling.
D3DMULTISAMPLE_TYPE ClosestMultiSample(D3DMULTISAMPLE_TYPE asked, D3DFORMAT format, bool windowed) {
  for (int s = static_cast<int>(asked); s >= 2; --s) {
    const auto t = static_cast<D3DMULTISAMPLE_TYPE>(s);
    if (SUCCEEDED(F().d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, format, windowed, t, nullptr))) return t;
  }
  return D3DMULTISAMPLE_NONE;
}

}  // namespace

// Each event holds one callback with its context, and a new registration replaces the old one.
// Null switches the event off, as every caller tests the pointer first. Setting a callback does
// not replay events that have already happened.
void DXUTSetCallbackD3D9DeviceAcceptable(LPDXUTCALLBACKISD3D9DEVICEACCEPTABLE cb, void* ctx) {
  F().acceptable = cb;
  F().acceptableCtx = ctx;
}
void DXUTSetCallbackD3D9DeviceCreated(LPDXUTCALLBACKD3D9DEVICECREATED cb, void* ctx) {
  F().created = cb;
  F().createdCtx = ctx;
}
void DXUTSetCallbackD3D9DeviceReset(LPDXUTCALLBACKD3D9DEVICERESET cb, void* ctx) {
  F().reset = cb;
  F().resetCtx = ctx;
}
void DXUTSetCallbackD3D9FrameRender(LPDXUTCALLBACKD3D9FRAMERENDER cb, void* ctx) {
  F().render = cb;
  F().renderCtx = ctx;
}
void DXUTSetCallbackD3D9DeviceLost(LPDXUTCALLBACKD3D9DEVICELOST cb, void* ctx) {
  F().lost = cb;
  F().lostCtx = ctx;
}
void DXUTSetCallbackD3D9DeviceDestroyed(LPDXUTCALLBACKD3D9DEVICEDESTROYED cb, void* ctx) {
  F().destroyed = cb;
  F().destroyedCtx = ctx;
}
void DXUTSetCallbackMsgProc(LPDXUTCALLBACKMSGPROC cb, void* ctx) {
  F().msgProc = cb;
  F().msgProcCtx = ctx;
}
void DXUTSetCallbackFrameMove(LPDXUTCALLBACKFRAMEMOVE cb, void* ctx) {
  F().frameMove = cb;
  F().frameMoveCtx = ctx;
}
void DXUTSetCallbackDeviceChanging(LPDXUTCALLBACKMODIFYDEVICESETTINGS cb, void* ctx) {
  F().modify = cb;
  F().modifyCtx = ctx;
}

// Hooks differ from the callbacks above: they take no context and are not counted by CallbackScope
// themselves.
void DXUTSetIdleHook(void (*hook)()) { F().idleHook = hook; }
void DXUTSetDeviceLostHook(void (*hook)()) { F().lostHook = hook; }
void DXUTSetShutdownHook(void (*hook)()) { F().shutdownHook = hook; }
void DXUTSetFirstPresentHook(void (*hook)()) { F().firstPresentHook = hook; }
void DXUTSetPresentHook(void (*hook)()) { F().presentHook = hook; }

// The clip setting is read when ApplyWindowMode next runs, so a change does not affect a window
// that is already full screen.
void DXUTSetCursorSettings(bool show, bool clip) {
  F().showCursorFullScreen = show;
  F().clipCursorFullScreen = clip;
}

void DXUTSetShortcutKeySettings(bool allowFullscreen, bool allowWindowed) {
  F().shortcutsFullScreen = allowFullscreen;
  F().shortcutsWindowed = allowWindowed;
}

void DXUTSetWindowClassName(const char* name) { F().className = name ? name : ""; }

// Creates the window once; while it exists, further calls succeed and ignore their arguments.
// Failures are returned as a system error code in the low 16 bits of an HRESULT, so error 5
// becomes 0x80070005.
HRESULT DXUTCreateWindow(const char* title, HINSTANCE instance, HICON icon, HMENU menu, int x, int y) {
  Init();
  if (F().windowCreated) return S_OK;
  WNDCLASS wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = FrameworkWndProc;
  wc.hInstance = instance;
  wc.hIcon = icon;
  wc.hCursor = LoadArrowCursor();
  wc.lpszClassName = F().className.c_str();
  const DWORD err = RegisterClass(wc);
  // The class outlives a destroyed window, so finding it already registered is normal when a
  // window is created again.
  if (err != 0 && err != ERROR_CLASS_ALREADY_EXISTS_CODE) return static_cast<HRESULT>(0x80070000u | err);
  RECT rc{0, 0, F().overrideWidth > 0 ? F().overrideWidth : 640, F().overrideHeight > 0 ? F().overrideHeight : 480};
  // The rectangle so far is the wanted client area. It is widened by the frame and menu, and left
  // and top can turn negative, which is why the size below is taken as a difference.
  AdjustWindowRect(&rc, WS_OVERLAPPEDWINDOW, menu != nullptr);
  F().title = std::string(title ? title : "").substr(0, 255);
  HWND w = CreateWindowEx(0, F().className.c_str(), F().title.c_str(),
                          WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX, x, y,
                          rc.right - rc.left, rc.bottom - rc.top, nullptr, menu, instance, nullptr);
  if (!w) return static_cast<HRESULT>(0x80070000u | ERROR_WINDOW_CREATION_FAILED_CODE);
  F().window = w;
  F().windowCreated = true;
  return S_OK;
}

// Creates the device, or resets the existing one, with the caller's settings. Missing values are
// filled in on a copy, and the caller's structure is updated only once the device is ready. A
// missing window or Direct3D object is created on the way. The two unnamed flags have no effect.
HRESULT DXUTCreateDeviceFromSettings(DXUTDeviceSettings* settings, bool, bool) {
  Init();
  F().deviceCreateAttempted = true;
  if (!settings) return E_FAIL;
  if (!F().window) {
    const HRESULT hr = DXUTCreateWindow("", nullptr, nullptr, nullptr, CW_USEDEFAULT, CW_USEDEFAULT);
    if (FAILED(hr)) return hr;
  }
  if (!F().d3d) {
    F().d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!F().d3d) {
      SetExitCodeOnFailure();
      return D3DERR_NOTAVAILABLE;
    }
  }
  DXUTDeviceSettings s = *settings;
  DXUTD3D9DeviceSettings& d = s.d3d9;
  if (d.DeviceType == 0) d.DeviceType = D3DDEVTYPE_HAL;
  d.AdapterOrdinal = 0;
  D3DDISPLAYMODE desktop;
  // A plain desktop mode stands in when the adapter cannot report one, so the format below is
  // still filled in.
  if (FAILED(F().d3d->GetAdapterDisplayMode(0, &desktop))) {
    desktop.Width = 1024;
    desktop.Height = 768;
    desktop.Format = D3DFMT_X8R8G8B8;
  }
  if (d.AdapterFormat == D3DFMT_UNKNOWN) d.AdapterFormat = desktop.Format;
  if (d.pp.BackBufferFormat == D3DFMT_UNKNOWN) d.pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  if (d.pp.BackBufferCount == 0) d.pp.BackBufferCount = 1;
  // One missing dimension replaces both: 800 by 0 does not keep the 800, but takes the client size
  // in a window or the desktop size in full screen.
  if (d.pp.BackBufferWidth == 0 || d.pp.BackBufferHeight == 0) {
    if (d.pp.Windowed) {
      RECT rc;
      GetClientRect(F().window, &rc);
      d.pp.BackBufferWidth = static_cast<UINT>(rc.right);
      d.pp.BackBufferHeight = static_cast<UINT>(rc.bottom);
    } else {
      DXUTGetDesktopResolution(0, &d.pp.BackBufferWidth, &d.pp.BackBufferHeight);
    }
  }
  d.pp.MultiSampleType = ClosestMultiSample(d.pp.MultiSampleType, d.pp.BackBufferFormat, d.pp.Windowed);
  // The support check above asks for no quality levels, so the lowest one is used.
  d.pp.MultiSampleQuality = 0;
  d.pp.hDeviceWindow = F().window;
  if (d.pp.SwapEffect == 0) d.pp.SwapEffect = D3DSWAPEFFECT_DISCARD;

  // The application judges the completed settings before the modify callback runs; changes made by
  // that callback are not submitted here again.
  if (F().acceptable) {
    D3DCAPS9 caps;
    F().d3d->GetDeviceCaps(0, d.DeviceType, &caps);
    bool ok;
    {
      CallbackScope scope;
      ok = F().acceptable(&caps, d.AdapterFormat, d.pp.BackBufferFormat, d.pp.Windowed, F().acceptableCtx);
    }
    if (!ok) {
      Log("no device is acceptable to the application", nullptr);
      SetExitCodeOnFailure();
      return E_FAIL;
    }
  }
  if (F().modify) {
    bool ok;
    {
      CallbackScope scope;
      // The callback receives the copy itself, and d refers into it, so its edits flow into the
      // window mode and the device below.
      ok = F().modify(&s, F().modifyCtx);
    }
    if (!ok) return E_FAIL;
  }

  // The window takes its mode and size before the device is created or reset against it.
  ApplyWindowMode(d.pp);
  ShowWindow(F().window, SW_SHOW);

  if (F().device) {
    // Stored first because ResetEnvironment takes its parameters from F().settings.
    F().settings = s;
    F().haveSettings = true;
    const HRESULT hr = ResetEnvironment();
    if (FAILED(hr)) {
      // A device that is lost right now still counts as success: the new settings are kept, and
      // DXUTRender3DEnvironment repeats the reset with them once the device allows it.
      if (hr == D3DERR_DEVICELOST) {
        DXUTSetDeviceLost(true);
        return S_OK;
      }
      return hr;
    }
    *settings = F().settings;
    return S_OK;
  }

  IDirect3DDevice9* dev = nullptr;
  D3DPRESENT_PARAMETERS pp = d.pp;
  HRESULT hr = F().d3d->CreateDevice(0, d.DeviceType, F().window, d.BehaviorFlags, &pp, &dev);
  if (FAILED(hr)) {
    Log("device creation failed", nullptr);
    SetExitCodeOnFailure();
    return hr;
  }
  // CreateDevice may have adjusted its parameters. As d refers into s, the adjusted values reach
  // the stored settings through the assignment below.
  d.pp = pp;
  F().device = dev;
  F().settings = s;
  F().haveSettings = true;
  F().deviceLost = false;
  if (F().created) {
    CallbackScope scope;
    const D3DSURFACE_DESC desc = BackBufferDesc();
    hr = F().created(dev, &desc, F().createdCtx);
  }
  // No destroyed callback follows here, because deviceObjectsCreated is set only after the created
  // callback succeeds.
  if (FAILED(hr)) {
    Log("the device-created callback failed", nullptr);
    F().device->Release();
    F().device = nullptr;
    SetExitCodeOnFailure();
    return hr;
  }
  F().deviceObjectsCreated = true;
  hr = CallReset();
  // The device is kept after a failed reset callback, so a later ReleaseDevice still runs the
  // destroyed callback.
  if (FAILED(hr)) {
    SetExitCodeOnFailure();
    return hr;
  }
  // Application time starts again at zero with a new device; resetting an existing device leaves
  // the clock running.
  F().haveTime = false;
  *settings = F().settings;
  return S_OK;
}

HRESULT DXUTCreateDevice(bool windowed, int width, int height) {
  DXUTDeviceSettings s;
  s.d3d9.pp.Windowed = windowed;
  // Zero or negative sizes become 0, which DXUTCreateDeviceFromSettings replaces with the client
  // or desktop size.
  s.d3d9.pp.BackBufferWidth = static_cast<UINT>(width > 0 ? width : 0);
  s.d3d9.pp.BackBufferHeight = static_cast<UINT>(height > 0 ? height : 0);
  s.d3d9.pp.PresentationInterval = windowed ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE;
  s.d3d9.BehaviorFlags = D3DCREATE_HARDWARE_VERTEXPROCESSING;
  return DXUTCreateDeviceFromSettings(&s, false, false);
}

// Runs until a quit message arrives. It cannot be nested or started from a callback; either
// attempt fails. Without a device it creates a default windowed one, unless creation was already
// tried.
HRESULT DXUTMainLoop(HACCEL) {
  if (F().insideCallback > 0 || F().loopRunning) {
    SetExitCodeOnFailure();
    return E_FAIL;
  }
  F().loopRunning = true;
  // Every early exit after this point must clear loopRunning, or no later loop could start.
  auto fail = [](HRESULT hr) {
    F().loopRunning = false;
    SetExitCodeOnFailure();
    return hr;
  };
  if (!F().device) {
    if (F().deviceCreateAttempted) return fail(E_FAIL);
    const HRESULT hr = DXUTCreateDevice(true, 0, 0);
    if (FAILED(hr)) return fail(hr);
  }
  if (!F().initialised || !F().window || !F().device) return fail(E_FAIL);

  MSG msg;
  msg.message = WM_NULL;
  // Looks without removing: a quit message already waiting keeps the loop from starting, and an
  // empty queue leaves WM_NULL, which lets it run.
  PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
  int timerCount = 0;
  while (msg.message != WM_QUIT) {
    // Runs once per pass, so also between messages and not just once per frame.
    if (F().idleHook) F().idleHook();
    if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      DXUTRender3DEnvironment();
      timerCount = 0;
      msg.message = WM_NULL;
      continue;
    }
    if (msg.message == WM_QUIT) break;
    // Alt+Enter pressed in a child window is redirected to its topmost parent.
    if (msg.message == WM_SYSKEYDOWN && (msg.lParam & KF_ALTDOWN_BIT) && msg.wParam == VK_RETURN) {
      while (HWND parent = GetParent(msg.hwnd)) msg.hwnd = parent;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    if (msg.message == WM_TIMER) {
      // A fast timer could keep the queue from ever running empty and so stop rendering. Two timer
      // messages in a row therefore force a frame; timer, key, timer does not, because the key
      // resets the count.
      if (++timerCount >= 2) {
        timerCount = 0;
        DXUTRender3DEnvironment();
      }
    } else {
      timerCount = 0;
    }
  }
  if (msg.message == WM_QUIT) F().exitCode = static_cast<int>(static_cast<intptr_t>(msg.wParam));
  F().loopRunning = false;
  return S_OK;
}

// Produces one frame, or tries to bring back a lost device first. DXUTMainLoop calls it, and it
// returns quietly when there is no device.
void DXUTRender3DEnvironment() {
  IDirect3DDevice9* dev = F().device;
  if (!dev) return;
  if (F().deviceLost) {
    const HRESULT hr = dev->TestCooperativeLevel();
    if (FAILED(hr)) {
      if (hr == D3DERR_DEVICELOST) {
        // Not yet resettable: wait a little rather than spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return;
      }
      // Any failure other than "still lost" means a reset can be tried. If the device is lost
      // again meanwhile, the flag stays set and the next call retries; other errors shut the
      // framework down.
      const HRESULT r = ResetEnvironment();
      if (FAILED(r)) {
        if (r == D3DERR_DEVICELOST) return;
        Log("the device could not be reset", nullptr);
        DXUTShutdown(1);
        return;
      }
    }
    DXUTSetDeviceLost(false);
  }
  const auto now = std::chrono::steady_clock::now();
  // The first frame after a new device sees both time and elapsed as zero.
  if (!F().haveTime) {
    F().haveTime = true;
    F().start = now;
    F().last = now;
  }
  const double time = std::chrono::duration<double>(now - F().start).count();
  float elapsed = std::chrono::duration<float>(now - F().last).count();
  if (elapsed < 0.0f) elapsed = 0.0f;
  F().last = now;
  if (F().frameMove) {
    CallbackScope scope;
    F().frameMove(time, elapsed, F().frameMoveCtx);
  }
  // The callback may have closed the window or shut down, which releases the device. It is read
  // afresh here and after rendering instead of using dev, which could dangle.
  if (!F().device) return;
  if (F().render) {
    CallbackScope scope;
    F().render(F().device, time, elapsed, F().renderCtx);
  }
  if (!F().device) return;
  const HRESULT hr = F().device->Present(nullptr, nullptr, nullptr, nullptr);
  if (hr == D3DERR_DEVICELOST || hr == D3DERR_DRIVERINTERNALERROR) DXUTSetDeviceLost(true);
  // The first successful present runs its own hook before the regular one; a later device does not
  // trigger it again.
  if (SUCCEEDED(hr) && !F().presented) {
    F().presented = true;
    if (F().firstPresentHook) F().firstPresentHook();
  }
  if (SUCCEEDED(hr) && F().presentHook) F().presentHook();
}

// Closes everything down and may be called repeatedly: AtExit calls it again even after an
// explicit shutdown. The shutdown hook runs on every call, before the window and device go, so it
// must cope with repeats.
void DXUTShutdown(int exitCode) {
  if (F().shutdownHook) F().shutdownHook();
  if (F().window) SendMessage(F().window, WM_CLOSE, 0, 0);
  F().exitCode = exitCode;
  // Closing the window normally released the device already. This call covers a missing window or
  // a message callback that swallowed WM_CLOSE.
  ReleaseDevice();
  if (F().d3d) {
    F().d3d->Release();
    F().d3d = nullptr;
  }
}

HWND DXUTGetHWND() { return F().window; }
IDirect3DDevice9* DXUTGetD3D9Device() { return F().device; }
// Creates the object on first use, so it can be queried before any device exists. The pointer
// comes without an extra reference; DXUTShutdown releases the framework's own.
IDirect3D9* DXUTGetD3D9Object() {
  if (!F().d3d) F().d3d = Direct3DCreate9(D3D_SDK_VERSION);
  return F().d3d;
}
// Counts as windowed until a device's settings have been stored.
bool DXUTIsWindowed() { return !F().haveSettings || F().settings.d3d9.pp.Windowed; }
DXUTDeviceSettings DXUTGetDeviceSettings() { return F().settings; }
D3DPRESENT_PARAMETERS DXUTGetD3D9PresentParameters() { return F().settings.d3d9.pp; }

RECT DXUTGetWindowClientRect() {
  RECT rc;
  GetClientRect(F().window, &rc);
  return rc;
}
UINT DXUTGetWindowWidth() { return static_cast<UINT>(DXUTGetWindowClientRect().right); }
UINT DXUTGetWindowHeight() { return static_cast<UINT>(DXUTGetWindowClientRect().bottom); }
// The client size is only the fallback; where an SDL window exists, its actual size replaces it.
// The two can differ in full screen, where the client area has a logical size.
void DXUTGetWindowSizeOnScreen(int* width, int* height) {
  *width = static_cast<int>(DXUTGetWindowWidth());
  *height = static_cast<int>(DXUTGetWindowHeight());
  if (SDL_Window* sdl = GetSdlWindow(F().window)) SDL_GetWindowSize(sdl, width, height);
}

// Every monitor maps to adapter 0, the only ordinal DXUTGetDesktopResolution accepts.
HRESULT DXUTGetAdapterOrdinalFromMonitor(HMONITOR monitor, UINT* adapterOrdinal) {
  if (!monitor || !adapterOrdinal) return E_FAIL;
  *adapterOrdinal = 0;
  return S_OK;
}

HRESULT DXUTGetDesktopResolution(UINT adapterOrdinal, UINT* width, UINT* height) {
  if (!width || !height || adapterOrdinal != 0) return E_FAIL;
  // The test size counts only if both dimensions are set; zero in either one returns to the real
  // desktop.
  if (F().testDesktopW > 0 && F().testDesktopH > 0) {
    *width = F().testDesktopW;
    *height = F().testDesktopH;
    return S_OK;
  }
  SDL_DisplayMode dm;
  if (!InitVideo() || SDL_GetDesktopDisplayMode(0, &dm) != 0) {
    *width = 0;
    *height = 0;
    return E_FAIL;
  }
  *width = static_cast<UINT>(dm.w);
  *height = static_cast<UINT>(dm.h);
  return S_OK;
}

HRESULT DXUTSetD3D9DeviceCursor(IDirect3DDevice9* device, HCURSOR, bool) {
  if (!device) return E_FAIL;
  device->SetSystemArrowCursor();
  return S_OK;
}

bool DXUTGetAllowAltEnter() { return F().allowAltEnter; }
int DXUTGetExitCode() { return F().exitCode; }
void DXUTSetDialogBoxModeFlag(bool on) { F().dialogBoxMode = on; }
bool DXUTGetDialogBoxModeFlag() { return F().dialogBoxMode; }
bool DXUTGetDeviceLost() { return F().deviceLost; }

// The hook runs on every call with true, even if the device was already marked lost, and never
// when the mark is cleared.
void DXUTSetDeviceLost(bool lost) {
  F().deviceLost = lost;
  if (lost && F().lostHook) F().lostHook();
}

void DXUTSetDesktopResolutionForTest(UINT width, UINT height) {
  F().testDesktopW = width;
  F().testDesktopH = height;
}

// Returns the framework to its initial state between tests. Device and window go first, while the
// callbacks and F().window are still in place for the usual teardown; the class can be
// unregistered once its window is gone.
void DXUTResetForTest() {
  ReleaseDevice();
  if (F().window) DestroyWindow(F().window);
  if (F().d3d) F().d3d->Release();
  const bool registered = F().atExitRegistered;
  const std::string cls = F().className;
  UnregisterClass(cls.c_str());
  F() = Framework();
  // An exit handler cannot be withdrawn, so this flag survives the reset; otherwise Init would
  // register AtExit a second time.
  F().atExitRegistered = registered;
  // Drain what the closed window left in the queue, the quit message included.
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
}

}  // namespace host
