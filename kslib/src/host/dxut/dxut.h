#pragma once

// The frame framework: it owns the device window and the device, creates and resets the
// device for a set of device settings (windowed, or full screen on the desktop), runs the main
// loop and calls the application's callbacks for device events, frames and window messages.
//
// Beside the usual callbacks it has three hooks: an idle hook run before every message and
// every idle frame of the main loop, a device-lost hook run when the device-lost flag is set,
// and a shutdown hook run first by DXUTShutdown (which also runs once at process exit).

#include "host/d3d9/d3d9.h"
#include "host/win32/window.h"

namespace host {

struct DXUTD3D9DeviceSettings {
  UINT AdapterOrdinal = 0;
  D3DDEVTYPE DeviceType = static_cast<D3DDEVTYPE>(0);
  D3DFORMAT AdapterFormat = D3DFMT_UNKNOWN;
  DWORD BehaviorFlags = 0;
  D3DPRESENT_PARAMETERS pp;
};

enum DXUTDeviceVersion : uint32_t { DXUT_D3D9_DEVICE = 1 };

struct DXUTDeviceSettings {
  DXUTDeviceVersion ver = DXUT_D3D9_DEVICE;
  DXUTD3D9DeviceSettings d3d9;
};

using LPDXUTCALLBACKISD3D9DEVICEACCEPTABLE = bool (*)(D3DCAPS9* caps, D3DFORMAT adapterFormat, D3DFORMAT backBufferFormat,
                                                       bool windowed, void* userContext);
using LPDXUTCALLBACKMODIFYDEVICESETTINGS = bool (*)(DXUTDeviceSettings* settings, void* userContext);
using LPDXUTCALLBACKD3D9DEVICECREATED = HRESULT (*)(IDirect3DDevice9* device, const D3DSURFACE_DESC* backBuffer,
                                                    void* userContext);
using LPDXUTCALLBACKD3D9DEVICERESET = HRESULT (*)(IDirect3DDevice9* device, const D3DSURFACE_DESC* backBuffer,
                                                  void* userContext);
using LPDXUTCALLBACKD3D9DEVICELOST = void (*)(void* userContext);
using LPDXUTCALLBACKD3D9DEVICEDESTROYED = void (*)(void* userContext);
using LPDXUTCALLBACKFRAMEMOVE = void (*)(double time, float elapsedTime, void* userContext);
using LPDXUTCALLBACKD3D9FRAMERENDER = void (*)(IDirect3DDevice9* device, double time, float elapsedTime, void* userContext);
using LPDXUTCALLBACKMSGPROC = LRESULT (*)(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, bool* noFurtherProcessing,
                                          void* userContext);

void DXUTSetCallbackD3D9DeviceAcceptable(LPDXUTCALLBACKISD3D9DEVICEACCEPTABLE cb, void* userContext = nullptr);
void DXUTSetCallbackD3D9DeviceCreated(LPDXUTCALLBACKD3D9DEVICECREATED cb, void* userContext = nullptr);
void DXUTSetCallbackD3D9DeviceReset(LPDXUTCALLBACKD3D9DEVICERESET cb, void* userContext = nullptr);
void DXUTSetCallbackD3D9FrameRender(LPDXUTCALLBACKD3D9FRAMERENDER cb, void* userContext = nullptr);
void DXUTSetCallbackD3D9DeviceLost(LPDXUTCALLBACKD3D9DEVICELOST cb, void* userContext = nullptr);
void DXUTSetCallbackD3D9DeviceDestroyed(LPDXUTCALLBACKD3D9DEVICEDESTROYED cb, void* userContext = nullptr);
void DXUTSetCallbackMsgProc(LPDXUTCALLBACKMSGPROC cb, void* userContext = nullptr);
void DXUTSetCallbackFrameMove(LPDXUTCALLBACKFRAMEMOVE cb, void* userContext = nullptr);
void DXUTSetCallbackDeviceChanging(LPDXUTCALLBACKMODIFYDEVICESETTINGS cb, void* userContext = nullptr);

void DXUTSetIdleHook(void (*hook)());
void DXUTSetDeviceLostHook(void (*hook)());
void DXUTSetShutdownHook(void (*hook)());
// Called once, after the first frame was presented.
void DXUTSetFirstPresentHook(void (*hook)());
// Called after every presented frame (the first one too, after the first-present hook).
void DXUTSetPresentHook(void (*hook)());

void DXUTSetCursorSettings(bool showCursorWhenFullScreen, bool clipCursorWhenFullScreen);
void DXUTSetShortcutKeySettings(bool allowWhenFullscreen, bool allowWhenWindowed);
// The class name under which DXUTCreateWindow registers the device window.
void DXUTSetWindowClassName(const char* name);

// Initialises the framework on first use, registers the window class (CS_DBLCLKS, the
// framework's window procedure) and creates the device window (640 x 480 client area, no
// maximise box, not yet shown). Returns at once when the window exists.
HRESULT DXUTCreateWindow(const char* title, HINSTANCE instance, HICON icon, HMENU menu, int x, int y);
// Completes the settings (formats, device type, the closest multisampling the device offers),
// runs the acceptance and settings callbacks, puts the window in the asked mode, and creates
// the device or resets the existing one, calling the device callbacks. The settings granted
// are then those of DXUTGetDeviceSettings.
HRESULT DXUTCreateDeviceFromSettings(DXUTDeviceSettings* settings, bool preserveInput, bool clipWindowToSingleAdapter);
HRESULT DXUTCreateDevice(bool windowed, int suggestedWidth, int suggestedHeight);
HRESULT DXUTMainLoop(HACCEL accelerators);
// One frame: device-loss handling and reset, frame move, frame render, present.
void DXUTRender3DEnvironment();
// Runs the shutdown hook, closes the window, records the exit code, releases the device.
void DXUTShutdown(int exitCode = 0);

HWND DXUTGetHWND();
IDirect3DDevice9* DXUTGetD3D9Device();
IDirect3D9* DXUTGetD3D9Object();
bool DXUTIsWindowed();
DXUTDeviceSettings DXUTGetDeviceSettings();
D3DPRESENT_PARAMETERS DXUTGetD3D9PresentParameters();
RECT DXUTGetWindowClientRect();
UINT DXUTGetWindowWidth();
UINT DXUTGetWindowHeight();
// The device window's size on the screen in pixels: in full screen the display's, where the
// client rectangle keeps the picture's size.
void DXUTGetWindowSizeOnScreen(int* width, int* height);
HRESULT DXUTGetAdapterOrdinalFromMonitor(HMONITOR monitor, UINT* adapterOrdinal);
HRESULT DXUTGetDesktopResolution(UINT adapterOrdinal, UINT* width, UINT* height);
HRESULT DXUTSetD3D9DeviceCursor(IDirect3DDevice9* device, HCURSOR cursor, bool addWatermark);
bool DXUTGetAllowAltEnter();
int DXUTGetExitCode();
void DXUTSetDialogBoxModeFlag(bool on);
bool DXUTGetDialogBoxModeFlag();
bool DXUTGetDeviceLost();
void DXUTSetDeviceLost(bool lost);

// Test aids: a desktop size to report instead of the display's (0 x 0 restores it); a full
// reset of the framework (device and window released, callbacks and flags cleared).
void DXUTSetDesktopResolutionForTest(UINT width, UINT height);
void DXUTResetForTest();

}  // namespace host
