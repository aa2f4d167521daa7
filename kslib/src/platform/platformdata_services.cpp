// The small platform services: the clock, sleeping, quitting, the clipboard, opening a web
// address, the foreground check, the cursor, the device's dialog-box mode and the time text.

#include "platform/platformdata.h"

#include <string>

#include "core/base/appservices.h"
#include "core/base/commandline.h"
#include "core/base/debuglog.h"
#include "core/base/systemhelpers.h"
#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "host/win32/browser.h"
#include "host/win32/clipboard.h"
#include "host/win32/kernel.h"
#include "host/win32/timer.h"
#include "host/win32/window.h"
#include "platform/platformdata_shared.h"
#include "platform/rendererimpl.h"

namespace QM50 {

using platformdata::LogDxError;

// Example: started at 1000, clock now at 61000, 5000 spent paused by the host gives 55000. The
// subtraction is modulo 2^32, so the result stays right when the system clock wraps past zero
// after about 49.7 days.
uint32_t TPlatformData::GetTime() const {
  const TAppServices* app = TAppServices::Get();
  return host::timeGetTime() - mStartTime - (app ? app->GetHostPausedMilliseconds() : 0);
}

void TPlatformData::Sleep(uint32_t milliseconds) { host::Sleep(milliseconds); }

void TPlatformData::WaitStep() { Sleep(50); }

void TPlatformData::Quit(int32_t exitCode) { host::PostQuitMessage(exitCode); }

bool TPlatformData::SetClipboardText(const str& text) {
  // The length is given in bytes, not characters, since UTF-8 text may use several bytes for one
  // character.
  return host::SetClipboardUtf8(std::string(text.c_str(), static_cast<size_t>(text.ByteLength())));
}

str TPlatformData::GetClipboardText() {
  std::string text;
  // A failed read gives an empty string, which the caller cannot tell from empty text.
  if (!host::GetClipboardUtf8(&text)) return str();
  return str(text.c_str(), static_cast<int>(text.size()));
}

bool TPlatformData::OpenUrl(const char* address) {
  // Only web addresses are opened, and never through a shell: scripts and server replies
  // reach this call.
  if (!IsWebAddress(address)) {
    DebugLog(str::Format("OpenUrl: refused '%s' (only http and https addresses are opened)", address ? address : ""));
    return false;
  }
  bool started = false;
  // In hosted mode the program named on the command line is started with the address as its
  // argument; otherwise no program is named.
  if (mHosted && HasSwitch(GetCommandLineText(), "-host=")) {
    const str program = HostProgramFrom(GetCommandLineText());
    started = host::RunDetached(program.c_str(), address);
  } else {
    started = host::RunDetached(nullptr, address);
  }
  if (!started) DebugLog(str::Format("OpenUrl: no browser could be started for '%s'", address));
  return started;
}

bool TPlatformData::IsAppForeground() const {
  host::HWND foreground = host::GetForegroundWindow();
  host::HWND window = host::DXUTGetHWND();
  if (HasPqOption()) {
    // The game window may sit inside another program's window, and then the foreground window is
    // one of its ancestors. The walk goes up from the game window until it meets the foreground
    // window or runs out of parents.
    for (host::HWND w = window; w; w = host::GetParent(w))
      if (w == foreground) return true;
    return false;
  }
  // The null test matters: with no foreground window and no game window, two nulls would compare
  // equal.
  return foreground != nullptr && foreground == window;
}

// Without a device just the wish is stored; SetCursorImage passes it on when it next finds one.
void TPlatformData::ShowCursor(bool visible) {
  if (visible == mCursorVisible) return;
  mCursorVisible = visible;
  if (host::IDirect3DDevice9* dev = host::DXUTGetD3D9Device()) dev->ShowCursor(visible);
}

void TPlatformData::SetCursorImage(const std::shared_ptr<TTexture>& texture, int32_t hotX, int32_t hotY) {
  host::SetCursor(nullptr);
  mCursorTexture = texture;
  mCursorHotX = hotX;
  mCursorHotY = hotY;
  host::IDirect3DDevice9* dev = host::DXUTGetD3D9Device();
  if (!texture) {
    if (dev) host::DXUTSetD3D9DeviceCursor(dev, host::LoadArrowCursor(), false);
  } else {
    TRendererImpl::Instance()->SetCursorFromTexture(texture, hotX, hotY);
  }
  // Windows puts the class cursor back when the mouse moves over the window, so it is cleared to
  // keep the device's cursor the only one shown.
  host::SetClassCursor(host::DXUTGetHWND(), nullptr);
  if (dev) dev->ShowCursor(mCursorVisible);
}

bool TPlatformData::IsDeviceReady() const { return TRendererImpl::Instance()->IsDeviceReady(); }

void TPlatformData::SetDialogBoxMode(bool enable) {
  host::DXUTSetDialogBoxModeFlag(enable);
  host::IDirect3DDevice9* dev = host::DXUTGetD3D9Device();
  if (!dev) return;
  // The framework's flag has been set already and stays set even if the device refuses. A refusal
  // during a draw is tried once more between EndDraw and BeginDraw, and the error logged at the
  // end is that of the latest attempt.
  host::HRESULT hr = dev->SetDialogBoxMode(enable);
  if (SUCCEEDED(hr)) return;
  DebugLog(str::Format("pd3dDevice->SetDialogBoxMode(%d) failed", enable ? 1 : 0));
  TRenderer* renderer = TRenderer::Instance();
  if (renderer->IsInDraw()) {
    DebugLog("Trying again while not IN DRAW");
    renderer->EndDraw(1);
    hr = dev->SetDialogBoxMode(enable);
    renderer->BeginDraw();
    if (SUCCEEDED(hr)) return;
    DebugLog(str::Format("pd3dDevice->SetDialogBoxMode(%d) still failed", enable ? 1 : 0));
  }
  LogDxError(hr, __LINE__);
}

str TPlatformData::FormatCurrentTime(const str& pattern) { return QM50::FormatCurrentTime(pattern); }

}  // namespace QM50
