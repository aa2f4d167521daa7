// Display modes: the device made for a mode (windowed, full screen, letterboxed, with the
// antialiasing the device takes), the switch between windowed and full screen, and whether a
// window fits the desktop.

#include "platform/platformdata.h"

#include "core/base/appservices.h"
#include "core/base/startuplog.h"
#include "core/file/settings.h"
#include "host/win32/window.h"
#include "platform/rendererimpl.h"

namespace QM50 {

// Turns a requested display mode into a Direct3D 9 device through DXUT and answers questions about
// the mode in force. CreateDisplay does the main work: it may force full screen, widen the back
// buffer for letterboxing, make the window on first use and step antialiasing down until the
// device agrees. The mode size and the back-buffer size are kept apart, and GetLetterboxOffset
// derives the picture's offset from their difference. SetFullscreen does not build a device itself
// but passes the request through the application services.
host::D3DMULTISAMPLE_TYPE AntialiasToMultiSample(int32_t level) {
  switch (level) {
    case 2: return host::D3DMULTISAMPLE_2_SAMPLES;
    case 4: return host::D3DMULTISAMPLE_4_SAMPLES;
    case 6: return host::D3DMULTISAMPLE_6_SAMPLES;
    default: return host::D3DMULTISAMPLE_NONE;
  }
}

// Types outside the table report 0, so a device made with, say, 3 samples reads as not
// antialiased.
int32_t MultiSampleToAntialias(host::D3DMULTISAMPLE_TYPE type) {
  switch (type) {
    case host::D3DMULTISAMPLE_2_SAMPLES: return 2;
    case host::D3DMULTISAMPLE_4_SAMPLES: return 4;
    case host::D3DMULTISAMPLE_6_SAMPLES: return 6;
    default: return 0;
  }
}

// One side at most grows, and the other keeps the mode's size. Desktop 1920x1080 with mode
// 800x600: the aspects differ by about 0.44, so the width becomes 1920 * 600 / 1080 = 1066 and the
// height stays 600. Desktop 1280x1024 with mode 1280x720 differs by about -0.53, so the height
// becomes 1024.
void LetterboxBackBuffer(uint32_t dw, uint32_t dh, int32_t width, int32_t height, int32_t* bbWidth, int32_t* bbHeight) {
  *bbWidth = width;
  *bbHeight = height;
  // The outputs already hold the mode size, so an unknown desktop or an empty mode leaves it
  // unchanged and the divisions below are skipped.
  if (dw == 0 || dh == 0 || width <= 0 || height <= 0) return;
  const float d = static_cast<float>(dw) / static_cast<float>(dh) - static_cast<float>(width) / static_cast<float>(height);
  if (d > 0.05f) *bbWidth = static_cast<int32_t>(dw * static_cast<uint32_t>(height) / dh);
  if (d < -0.05f) *bbHeight = static_cast<int32_t>(dh * static_cast<uint32_t>(width) / dw);
}

void TPlatformData::CreateDisplay(int32_t width, int32_t height, bool fullscreen, bool letterbox, int32_t antialias) {
  using namespace host;
  // A window that does not fit turns into full screen, so the resulting mode can differ from the
  // one asked for.
  if (!fullscreen && !FitsDesktop(width, height)) fullscreen = true;
  mModeWidth = mBackBufferWidth = width;
  mModeHeight = mBackBufferHeight = height;
  mLetterbox = letterbox;
  UINT adapter = DXUTGetDeviceSettings().d3d9.AdapterOrdinal;
  // Once a window exists, the adapter is that of the monitor at the desktop's origin, the primary
  // one; before that, the one in the framework's settings is kept.
  if (DXUTGetHWND()) DXUTGetAdapterOrdinalFromMonitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &adapter);
  if (fullscreen && letterbox) {
    UINT dw = 0, dh = 0;
    DXUTGetDesktopResolution(adapter, &dw, &dh);
    LetterboxBackBuffer(dw, dh, width, height, &mBackBufferWidth, &mBackBufferHeight);
  }
  // The window is made once, and later mode changes reuse it with a new device configuration.
  if (!DXUTGetHWND()) {
    const str title = TSettings::Get("windowtitle", "Quillmarsh Application");
    if (FAILED(DXUTCreateWindow(title.c_str(), mInstance, nullptr, nullptr, CW_USEDEFAULT, CW_USEDEFAULT))) Quit(-1);
    LogStartupStage("window made");
    // The sound device needs no cooperative level here.
  }
  // The renderer is told the mode size, not the possibly larger back-buffer size; it is told again
  // after the device is made and the cached device state is dropped.
  TRendererImpl::Instance()->SetDisplaySize(width, height);
  DXUTDeviceSettings settings;
  settings.ver = DXUT_D3D9_DEVICE;
  settings.d3d9.AdapterOrdinal = adapter;
  settings.d3d9.pp.BackBufferWidth = static_cast<UINT>(mBackBufferWidth);
  settings.d3d9.pp.BackBufferHeight = static_cast<UINT>(mBackBufferHeight);
  settings.d3d9.pp.BackBufferCount = 1;
  settings.d3d9.pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  settings.d3d9.pp.Windowed = !fullscreen;
  // Full screen waits for the vertical retrace; a window does so when "vsyncwinmode" is set, and
  // otherwise presents at once.
  settings.d3d9.pp.PresentationInterval =
      (fullscreen || GetSettingBool("vsyncwinmode")) ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
  int32_t level = antialias;
  // Steps down by two until the device takes the level. Asked for 6 on a device that manages 4,
  // the first pass fails the test and the second ends the loop. At 0 it ends whatever the outcome.
  for (;;) {
    settings.d3d9.pp.MultiSampleType = AntialiasToMultiSample(level);
    // The call gets a copy through a pointer, so whatever it changes does not leak into the next
    // try.
    DXUTDeviceSettings attempt = settings;
    const host::HRESULT hr = DXUTCreateDeviceFromSettings(&attempt, false, false);
    // Success alone is not enough: the device's actual sample type must also match the one asked
    // for.
    if (SUCCEEDED(hr) && DXUTGetD3D9PresentParameters().MultiSampleType == AntialiasToMultiSample(level)) break;
    if (level <= 0) break;
    level -= 2;
  }
  TRendererImpl::ForgetDeviceState();
  TRendererImpl::Instance()->SetDisplaySize(width, height);
  // Read back from the framework, since the size obtained can differ from the one requested;
  // GetLetterboxOffset relies on the real one.
  mBackBufferWidth = static_cast<int32_t>(DXUTGetWindowWidth());
  mBackBufferHeight = static_cast<int32_t>(DXUTGetWindowHeight());
  SetTimer(DXUTGetHWND(), 0, 250, nullptr);
  SetMouseMode(mMouseMode);
}

void TPlatformData::GetDisplayMode(int32_t* width, int32_t* height, bool* fullscreen, bool* letterbox, int32_t* antialias) const {
  if (width) *width = mModeWidth;
  if (height) *height = mModeHeight;
  if (fullscreen) *fullscreen = IsFullscreen();
  if (letterbox) *letterbox = mLetterbox;
  // Read from the live device, so it shows the level reached after any stepping down, not the
  // level requested.
  if (antialias) *antialias = MultiSampleToAntialias(host::DXUTGetD3D9PresentParameters().MultiSampleType);
}

bool TPlatformData::IsFullscreen() const { return !HasPqOption() && !host::DXUTIsWindowed(); }

// The window's borders and caption count against the desktop, and the comparison is strict. With
// edges of 2, frames of 4 and a caption of 23, a 1920x1080 desktop leaves 1908x1045, so a width of
// 1907 fits and 1908 does not.
bool TPlatformData::FitsDesktop(int32_t width, int32_t height) const {
  using namespace host;
  UINT dw = 0, dh = 0;
  DXUTGetDesktopResolution(0, &dw, &dh);
  const auto availableW = static_cast<uint32_t>(static_cast<int64_t>(dw) - 2 * (GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXFRAME)));
  const auto availableH = static_cast<uint32_t>(static_cast<int64_t>(dh) - 2 * (GetSystemMetrics(SM_CYEDGE) + GetSystemMetrics(SM_CYFRAME)) -
                                                GetSystemMetrics(SM_CYCAPTION));
  return availableW > static_cast<uint32_t>(width) && availableH > static_cast<uint32_t>(height);
}

bool TPlatformData::CanUseWindowedMode() const { return FitsDesktop(mModeWidth, mModeHeight); }

// The application services must exist. False means that the current mode is too large for a
// window; true means the mode was already right or the request was passed on, with antialiasing 0.
bool TPlatformData::SetFullscreen(bool fullscreen) {
  TAppServices* p = TAppServices::Get();
  int32_t w = 0, h = 0;
  bool current = false, letterbox = false;
  p->GetDisplayMode(&w, &h, &current, &letterbox, nullptr);
  if (current == fullscreen) return true;
  if (!fullscreen) {
    if (!FitsDesktop(w, h)) return false;
    mModeWidth = mBackBufferWidth = w;
    mModeHeight = mBackBufferHeight = h;
  }
  p->SetDisplayMode(w, h, fullscreen, letterbox, 0);
  return true;
}

// A back buffer of 1066x600 for an 800x600 mode gives (133, 0). If either side of the back buffer
// is smaller than the mode, both offsets are zero.
TPoint TPlatformData::GetLetterboxOffset() const {
  const int32_t x = (mBackBufferWidth - mModeWidth) / 2;
  const int32_t y = (mBackBufferHeight - mModeHeight) / 2;
  if (x < 0 || y < 0) return TPoint(0, 0);
  return TPoint(x, y);
}

}  // namespace QM50
