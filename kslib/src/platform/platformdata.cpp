#include "platform/platformdata.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/asset/assetmanager.h"
#include "core/base/commandline.h"
#include "core/base/debuglog.h"
#include "core/base/regularfile.h"
#include "core/base/startuplog.h"
#include "core/base/appservices.h"
#include "core/render/renderer.h"
#include "core/file/settings.h"
#include "core/file/stringtable.h"
#include "core/render/texture.h"
#include "core/text/textgraphic.h"
#include "core/base/systemhelpers.h"
#include "core/file/xmldocument.h"
#include "core/window/windowmanager.h"
#include "host/win32/browser.h"
#include "host/win32/clipboard.h"
#include "host/win32/kernel.h"
#include "host/win32/process.h"
#include "host/win32/timer.h"
#include "host/win32/version.h"
#include "host/win32/window.h"
#include "host/sysinfo/sysinfo.h"
#include "platform/platformdata_shared.h"
#include "platform/rendererimpl.h"

namespace QM50 {

namespace platformdata {

void LogDxError(host::HRESULT hr, int line) {
  if (hr == host::D3DERR_OUTOFVIDEOMEMORY && TAppServices::Get()) TAppServices::Get()->OnOutOfVideoMemory();
  DebugLog(str::Format("DX Error: %s (0x%x), File %s, Line %d", DxErrorText(hr), static_cast<uint32_t>(hr), "platformdata", line));
}

}  // namespace platformdata

using platformdata::LogDxError;

namespace {

const char* gCommandLine = "";
str gWindowClassName;
// The pending high surrogate of WM_CHAR (0 when none).
uint16_t gHighSurrogate = 0;
TPlatformData* gCurrent = nullptr;

bool KeyDown(host::UINT vk) { return (host::GetKeyState(static_cast<int>(vk)) & 0x8000) != 0; }

int32_t KeyboardModifiers() {
  int32_t m = 0;
  if (KeyDown(host::VK_CONTROL)) m |= TInputEvent::kControl;
  if (KeyDown(host::VK_SHIFT)) m |= TInputEvent::kShift;
  return m;
}

int32_t KeyModifiers(host::LPARAM lParam) {
  int32_t m = KeyboardModifiers();
  if (lParam & host::KF_EXTENDED_BIT) m |= TInputEvent::kExtended;
  return m;
}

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
  return TRendererImpl::Instance()->ClientToCursorFrame(host::GET_X_LPARAM(lParam), host::GET_Y_LPARAM(lParam));
}

}  // namespace

const char* GetCommandLineText() { return gCommandLine; }

bool HasPqOption() { return HasSwitch(GetCommandLineText(), "-pq="); }

void SetCommandLineText(const char* commandLine) { gCommandLine = commandLine ? commandLine : ""; }
str GetWindowClassName() { return gWindowClassName; }

str MakeInstanceKey(const str& exePath) {
  std::string key;
  for (const char* p = exePath.c_str(); *p; ++p) {
    const char c = *p;
    if (c == '\\' || c == ':') continue;
    key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return str(key.c_str(), static_cast<int>(key.size()));
}

// ---------------------------------------------------------------- construction and folders

TPlatformData* TPlatformData::Create(host::HINSTANCE instance, host::HINSTANCE, const char* commandLine, int32_t showMode,
                                     bool allowMultiple) {
  std::srand(static_cast<unsigned>((host::timeGetTime() * 8627u) % 104729u));
  return new TPlatformData(instance, commandLine, showMode, allowMultiple);
}

TPlatformData::TPlatformData(host::HINSTANCE instance, const char* commandLine, int32_t showMode, bool allowMultiple)
    : mShowMode(showMode), mInstance(instance) {
  host::timeBeginPeriod(1);
  SetCommandLineText(commandLine);
  mWindowManager = new TWindowManager();
  mAssetManager = new TAssetManager();
  mStringTable = new TStringTable();
  mProgramFolder = TSettings::Get("programdir", "");
  mExePath = TSettings::Get("exepath", "");
  mStartupFolder = TSettings::Get("startupdir", "");
  // Short path forms do not exist here: the key is made from the path itself.
  mInstanceKey = MakeInstanceKey(mExePath);
  const str mutexName = mInstanceKey + "_MUTEX";
  gWindowClassName = mInstanceKey + "_WNDCLASS";
  host::DXUTSetWindowClassName(gWindowClassName.c_str());
  if (!allowMultiple) {
    host::InstanceLockHolder holder = host::InstanceLockHolder::kNone;
    mInstanceMutex = host::CreateInstanceLock(mutexName.c_str(), &holder);
    if (holder == host::InstanceLockHolder::kSameUser) {
      // The running copy comes to the front; this one says so and ends (RunApplication).
      if (host::HWND other = host::FindWindow(gWindowClassName.c_str())) {
        host::SetForegroundWindow(other);
        host::ShowWindow(other, host::SW_SHOWNORMAL);
      }
      mSecondCopy = true;
      mInstanceNotice = "Another copy of the game is running; this one exits and the running one is brought to the front";
    } else if (holder == host::InstanceLockHolder::kOtherProcess) {
      mInstanceNotice = str::Format(
          "The single-instance lock %s is taken by a process that is no copy of this game; this copy runs without it",
          mutexName);
    }
  }
  mAssetFolder = mProgramFolder + "assets/";
  mStartTime = host::timeGetTime();
  mUserDataFolder = mProgramFolder;
  mCommonDataFolder = mProgramFolder;
  mDesktopFolder = mProgramFolder;
  mVersion = ReadFileVersion(mExePath);
  mInternalName = TSettings::Get("internalname", "QuillmarshGame");
  mGameName = TSettings::Get("gamename", "Quillmarsh Application");
}

TPlatformData* TPlatformData::Current() { return gCurrent; }
void TPlatformData::SetCurrent(TPlatformData* data) { gCurrent = data; }

TPlatformData::~TPlatformData() {
  host::timeEndPeriod(1);
  mCursorTexture.reset();
  if (mInstanceMutex) host::CloseInstanceLock(mInstanceMutex);
  mInstanceMutex = nullptr;
  if (host::HWND w = host::DXUTGetHWND()) host::DestroyWindow(w);
  mEventQueue.clear();
  mTaskList.Clear();
  TTextGraphic::FreeFontCache();
}

str TPlatformData::ReadFileVersion(const str&) {
  // The version resource stands compiled into the program.
  int a = 0, b = 0, c = 0, d = 0;
  if (std::sscanf(host::ProgramVersion(), "%d.%d.%d.%d", &a, &b, &c, &d) != 4) return str();
  return str::Format("%d.%d.%d.%d", a & 0xFFFF, b & 0xFFFF, c & 0xFFFF, d & 0xFFFF);
}

void TPlatformData::PublishBuildTag() { TSettings::Set("buildtag", mInternalName); }

void TPlatformData::SetCallbacks(TDrawCallback draw, TUpdateCallback update, TEventCallback event, TShutdownCallback shutdown) {
  mDraw = draw;
  mUpdate = update;
  mEvent = event;
  mShutdown = shutdown;
}

str TPlatformData::GetSpecialFolder(FolderKind kind, const str& gameName) {
  std::vector<char> buf(4096);
  const int32_t size = static_cast<int32_t>(buf.size());
  const int32_t r = kind == FolderKind::kDesktop ? GetDesktopFolderPath(buf.data(), size)
                                                 : GetAppDataFolderPath(kind == FolderKind::kAllUsers, gameName.c_str(), buf.data(), size);
  return r == 0 ? str(buf.data()) : str();
}

void TPlatformData::InitDataFolders(const str& gameName) {
  if (!mHosted || HasPqOption()) {
    mUserDataFolder = GetSpecialFolder(FolderKind::kUser, gameName);
    mCommonDataFolder = GetSpecialFolder(FolderKind::kAllUsers, gameName);
    if (mCommonDataFolder.IsEmpty()) mCommonDataFolder = mUserDataFolder;
    mDesktopFolder = GetSpecialFolder(FolderKind::kDesktop, gameName);
    if (mDesktopFolder.IsEmpty()) mDesktopFolder = mUserDataFolder;
  }
  // The folder separator here is "/".
  auto trim = [](str& folder) {
    if (folder.ByteLength() > 1 && folder.c_str()[folder.ByteLength() - 1] == '/') folder = str(folder.c_str(), folder.ByteLength() - 1);
  };
  trim(mUserDataFolder);
  trim(mCommonDataFolder);
  if (HasSwitch(GetCommandLineText(), "-wd=")) {
    const str folder = WorkingFolderFrom(GetCommandLineText());
    DebugLog(str::Format("Switching current directory to: %s", folder));
    host::SetCurrentDirectory(folder.c_str());
  }
  TSettings::Set("userdata", mUserDataFolder);
  TSettings::Set("commondata", mCommonDataFolder);
  TSettings::Set("workingdir", mAssetFolder);
}

bool TPlatformData::GetViewportScale(float* scale) const {
  if (scale) *scale = mViewportScale;
  return mHosted;
}

// ---------------------------------------------------------------- window and events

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
  if (position.x == -10000 && position.y == -10000) position = RendererCursor();
  if (modifiers == kKeyboardModifiers) modifiers = KeyboardModifiers();
  TInputEvent event(type, param, position.x, position.y, modifiers);
  if (queued) {
    mEventQueue.push_back(event);
    return;
  }
  if (!DeliverEvent(mEvent, event)) Quit(0);
}

void TPlatformData::PostKeyEvent(uint32_t virtualKey, bool down, int32_t modifiers, bool queued) {
  PostEvent(down ? TInputEvent::kKeyDown : TInputEvent::kKeyUp, TranslateVirtualKey(virtualKey), modifiers, CurrentPosition(), queued);
}

void TPlatformData::SetActive(bool active) {
  if (!TAppServices::Get() || active == mActive) return;
  PostEvent(TInputEvent::kActivate, active ? 1 : 0, kKeyboardModifiers, CurrentPosition(), true);
  mActive = active;
  UpdateSoundPause();
}

host::LRESULT TPlatformData::WindowProc(host::HWND hwnd, host::UINT msg, host::WPARAM wParam, host::LPARAM lParam,
                                        bool* noFurtherProcessing) {
  using namespace host;
  TAppServices* app = TAppServices::Get();
  if (!app) return 0;
  auto consume = [noFurtherProcessing](LRESULT r) {
    *noFurtherProcessing = true;
    return r;
  };
  const bool movieCovers = mWindowManager && mWindowManager->flashInputActive;
  auto pressed = [&](int32_t type, int32_t param, int32_t modifiers) {
    if (mHostWindow) SetFocus(DXUTGetHWND());
    SetCapture(DXUTGetHWND());
    PostEvent(type, param, modifiers, MessagePoint(lParam), false);
  };
  switch (msg) {
    case WM_ACTIVATE:
      SetActive(wParam == WA_ACTIVE || wParam == WA_CLICKACTIVE);
      return 0;
    case WM_CLOSE:
      PostEvent(TInputEvent::kCloseRequest, 0, kKeyboardModifiers, CurrentPosition(), true);
      return consume(0);
    case WM_ERASEBKGND: return consume(1);
    case WM_SETCURSOR:
      if (LOWORD(static_cast<uintptr_t>(lParam)) == HTCLIENT) {
        if (IDirect3DDevice9* dev = DXUTGetD3D9Device()) dev->ShowCursor(mCursorVisible);
        return consume(1);
      }
      return 0;
    case WM_DISPLAYCHANGE:
      if (DXUTIsWindowed() && !app->IsWindowedModeAllowed()) app->SetFullscreen(true);
      return 0;
    case WM_NCHITTEST: {
      const LRESULT r = DefWindowProc(hwnd, msg, wParam, lParam);
      if (r == HTGROWBOX || r == HTMAXBUTTON || (r >= HTLEFT && r <= HTBOTTOMRIGHT) || r == HTBORDER) return consume(HTNOWHERE);
      return 0;
    }
    case WM_INITMENUPOPUP: return 0;  // there is no system menu to grey
    case WM_KEYDOWN: {
      const int32_t mods = KeyModifiers(lParam);
      if (wParam == VK_INSERT && (!KeyDown(VK_SHIFT) || KeyDown(VK_CONTROL))) return 0;
      PostKeyEvent(LOWORD(wParam), true, mods, false);
      return 0;
    }
    case WM_KEYUP:
      PostKeyEvent(static_cast<uint32_t>(wParam), false, KeyModifiers(lParam), false);
      return 0;
    case WM_SYSKEYDOWN:
      if (!(lParam & KF_ALTDOWN_BIT)) return WindowProc(hwnd, WM_KEYDOWN, wParam, lParam, noFurtherProcessing);
      if (wParam == VK_RETURN) {
        if (!DXUTGetAllowAltEnter() || (mHosted && !HasPqOption())) return 0;
        app->SetFullscreen(!app->IsFullscreen());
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
      if (wParam == VK_RETURN || wParam == VK_F1) return 0;
      PostKeyEvent(static_cast<uint32_t>(wParam), false, KeyModifiers(lParam) | TInputEvent::kAlt, false);
      return 0;
    case WM_CHAR: {
      const auto unit = static_cast<uint32_t>(wParam);
      uint32_t codePoint = unit;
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
      if (!mHoverArmed) ArmTracking(&mHoverArmed, TME_HOVER);
      if (!mLeaveArmed) ArmTracking(&mLeaveArmed, TME_LEAVE);
      return 0;
    case WM_MOUSEHOVER:
      ArmTracking(&mHoverArmed, TME_HOVER);
      PostEvent(TInputEvent::kMouseHover, 0, kKeyboardModifiers, CurrentPosition(), false);
      return 0;
    case WM_MOUSELEAVE:
      PostEvent(TInputEvent::kMouseLeave, 0, MouseModifiers(wParam), RendererCursor(), false);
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
      if (LOWORD(wParam) & MK_XBUTTON1)
        PostEvent(TInputEvent::kOtherButton, 4, kKeyboardModifiers, MessagePoint(lParam), false);
      else if (LOWORD(wParam) & MK_XBUTTON2)
        PostEvent(TInputEvent::kOtherButton, 5, kKeyboardModifiers, MessagePoint(lParam), false);
      return 0;
    case WM_MOUSEWHEEL:
      if (movieCovers) return 0;
      PostEvent(TInputEvent::kOtherButton,
                GET_WHEEL_DELTA_WPARAM(wParam) > 0 ? 6 : 7,
                MouseModifiers(wParam), CurrentPosition(), false);
      return 0;
    case WM_LBUTTONUP:
      if (movieCovers) return 0;
      ReleaseCapture();
      PostEvent(TInputEvent::kLeftUp, 0, MouseModifiers(wParam), MessagePoint(lParam), false);
      return 0;
    case WM_RBUTTONUP:
      if (movieCovers) return 0;
      ReleaseCapture();
      PostEvent(TInputEvent::kOtherButton, 0, MouseModifiers(wParam), MessagePoint(lParam), false);
      return 0;
    case WM_MBUTTONUP:
      if (movieCovers) return 0;
      ReleaseCapture();
      PostEvent(TInputEvent::kOtherButton, 2, MouseModifiers(wParam), MessagePoint(lParam), false);
      return 0;
    case WM_USER:
      app->OnHostWindowMessage(static_cast<int32_t>(wParam));
      return consume(0);
    case WM_USER + 2:
    case WM_USER + 100: return consume(0);
    case WM_TIMER: return 0;
    default: return 0;
  }
}

// ---------------------------------------------------------------- display modes

host::D3DMULTISAMPLE_TYPE AntialiasToMultiSample(int32_t level) {
  switch (level) {
    case 2: return host::D3DMULTISAMPLE_2_SAMPLES;
    case 4: return host::D3DMULTISAMPLE_4_SAMPLES;
    case 6: return host::D3DMULTISAMPLE_6_SAMPLES;
    default: return host::D3DMULTISAMPLE_NONE;
  }
}

int32_t MultiSampleToAntialias(host::D3DMULTISAMPLE_TYPE type) {
  switch (type) {
    case host::D3DMULTISAMPLE_2_SAMPLES: return 2;
    case host::D3DMULTISAMPLE_4_SAMPLES: return 4;
    case host::D3DMULTISAMPLE_6_SAMPLES: return 6;
    default: return 0;
  }
}

void LetterboxBackBuffer(uint32_t dw, uint32_t dh, int32_t width, int32_t height, int32_t* bbWidth, int32_t* bbHeight) {
  *bbWidth = width;
  *bbHeight = height;
  if (dw == 0 || dh == 0 || width <= 0 || height <= 0) return;
  const float d = static_cast<float>(dw) / static_cast<float>(dh) - static_cast<float>(width) / static_cast<float>(height);
  if (d > 0.05f) *bbWidth = static_cast<int32_t>(dw * static_cast<uint32_t>(height) / dh);
  if (d < -0.05f) *bbHeight = static_cast<int32_t>(dh * static_cast<uint32_t>(width) / dw);
}

void TPlatformData::CreateDisplay(int32_t width, int32_t height, bool fullscreen, bool letterbox, int32_t antialias) {
  using namespace host;
  if (!fullscreen && !FitsDesktop(width, height)) fullscreen = true;
  mModeWidth = mBackBufferWidth = width;
  mModeHeight = mBackBufferHeight = height;
  mLetterbox = letterbox;
  UINT adapter = DXUTGetDeviceSettings().d3d9.AdapterOrdinal;
  if (DXUTGetHWND()) DXUTGetAdapterOrdinalFromMonitor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &adapter);
  if (fullscreen && letterbox) {
    UINT dw = 0, dh = 0;
    DXUTGetDesktopResolution(adapter, &dw, &dh);
    LetterboxBackBuffer(dw, dh, width, height, &mBackBufferWidth, &mBackBufferHeight);
  }
  if (!DXUTGetHWND()) {
    const str title = TSettings::Get("windowtitle", "Quillmarsh Application");
    if (FAILED(DXUTCreateWindow(title.c_str(), mInstance, nullptr, nullptr, CW_USEDEFAULT, CW_USEDEFAULT))) Quit(-1);
    LogStartupStage("window made");
    // The sound device needs no cooperative level here.
  }
  TRendererImpl::Instance()->SetDisplaySize(width, height);
  DXUTDeviceSettings settings;
  settings.ver = DXUT_D3D9_DEVICE;
  settings.d3d9.AdapterOrdinal = adapter;
  settings.d3d9.pp.BackBufferWidth = static_cast<UINT>(mBackBufferWidth);
  settings.d3d9.pp.BackBufferHeight = static_cast<UINT>(mBackBufferHeight);
  settings.d3d9.pp.BackBufferCount = 1;
  settings.d3d9.pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  settings.d3d9.pp.Windowed = !fullscreen;
  settings.d3d9.pp.PresentationInterval =
      (fullscreen || GetSettingBool("vsyncwinmode")) ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
  int32_t level = antialias;
  for (;;) {
    settings.d3d9.pp.MultiSampleType = AntialiasToMultiSample(level);
    DXUTDeviceSettings attempt = settings;
    const host::HRESULT hr = DXUTCreateDeviceFromSettings(&attempt, false, false);
    if (SUCCEEDED(hr) && DXUTGetD3D9PresentParameters().MultiSampleType == AntialiasToMultiSample(level)) break;
    if (level <= 0) break;
    level -= 2;
  }
  TRendererImpl::ForgetDeviceState();
  TRendererImpl::Instance()->SetDisplaySize(width, height);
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
  if (antialias) *antialias = MultiSampleToAntialias(host::DXUTGetD3D9PresentParameters().MultiSampleType);
}

bool TPlatformData::IsFullscreen() const { return !HasPqOption() && !host::DXUTIsWindowed(); }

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

TPoint TPlatformData::GetLetterboxOffset() const {
  const int32_t x = (mBackBufferWidth - mModeWidth) / 2;
  const int32_t y = (mBackBufferHeight - mModeHeight) / 2;
  if (x < 0 || y < 0) return TPoint(0, 0);
  return TPoint(x, y);
}

// ---------------------------------------------------------------- services

uint32_t TPlatformData::GetTime() const {
  const TAppServices* app = TAppServices::Get();
  return host::timeGetTime() - mStartTime - (app ? app->GetHostPausedMilliseconds() : 0);
}

void TPlatformData::Sleep(uint32_t milliseconds) { host::Sleep(milliseconds); }

void TPlatformData::WaitStep() { Sleep(50); }

void TPlatformData::Quit(int32_t exitCode) { host::PostQuitMessage(exitCode); }

bool TPlatformData::SetClipboardText(const str& text) {
  return host::SetClipboardUtf8(std::string(text.c_str(), static_cast<size_t>(text.ByteLength())));
}

str TPlatformData::GetClipboardText() {
  std::string text;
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
    for (host::HWND w = window; w; w = host::GetParent(w))
      if (w == foreground) return true;
    return false;
  }
  return foreground != nullptr && foreground == window;
}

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
  host::SetClassCursor(host::DXUTGetHWND(), nullptr);
  if (dev) dev->ShowCursor(mCursorVisible);
}

bool TPlatformData::IsDeviceReady() const { return TRendererImpl::Instance()->IsDeviceReady(); }

void TPlatformData::SetDialogBoxMode(bool enable) {
  host::DXUTSetDialogBoxModeFlag(enable);
  host::IDirect3DDevice9* dev = host::DXUTGetD3D9Device();
  if (!dev) return;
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

// ---------------------------------------------------------------- setting hooks

void AddSpecElement(TiXmlElement* parent, const str& name, const str& text) {
  auto* element = new TiXmlElement(name.c_str());
  element->LinkEndChild(new TiXmlText(text.c_str()));
  parent->LinkEndChild(element);
}

void CopySpecElement(const TiXmlElement* element, TiXmlElement* parent) {
  if (!element) return;
  const TiXmlNode* first = element->FirstChild();
  AddSpecElement(parent, element->Value(), first ? str(first->Value()) : str("none"));
}

void TPlatformData::OnSettingChanged(const str& key, const str& value) {
  if (key == "memorymax") {
    OpenLog(str::Format("__MEMORYMAX__=%d", value.ToInt()));
  } else if (key == "viewportscale") {
    mViewportScale = value.AsFloat();
  } else if (key == "collectspecs") {
    // The machine report is written here, by the program itself: no other program is run, and
    // the folder must be given as an absolute path of a folder that exists. The file appears
    // whole or not at all.
    const std::string folder = value.c_str();
    struct stat info {};
    const bool usable = !folder.empty() && folder.front() == '/' && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    bool written = false;
    if (usable) {
      const std::string report = host::FormatSystemReport(host::ReadSystemFacts());
      const std::string path = folder + (folder.back() == '/' ? "" : "/") + "dxdiag.xml";
      written = WriteFileWhole(path.c_str(), report.data(), report.size());
    }
    if (!written)
      DebugLog(str::Format("collectspecs: no report written into '%s' (an existing absolute folder is needed)", value));
  } else if (key == "getspecs") {
    TSettings::Set("specs", CollectSpecs());
  } else if (key == "collectdxspecs") {
    TRendererImpl::Instance()->SetResourceQuery(true);
  } else if (key == "stopdxspecs") {
    TRendererImpl::Instance()->SetResourceQuery(false);
  } else if (key == "dumpdxspecs") {
    TRendererImpl::Instance()->LogResourceStats();
  }
}

str TPlatformData::CollectSpecs() {
  TXmlDocument doc;
  auto* specs = new TiXmlElement("specs");
  doc.LinkEndChild(specs);

  if (host::IDirect3D9* d3d = host::Direct3DCreate9(host::D3D_SDK_VERSION)) {
    host::D3DCAPS9 caps;
    const host::HRESULT hr = d3d->GetDeviceCaps(0, host::D3DDEVTYPE_HAL, &caps);
    if (FAILED(hr)) {
      caps = host::D3DCAPS9{};
      LogDxError(hr, __LINE__);
    }
    // The device reports no stretch-filter, address, primitive, raster, device or vertex-format
    // capability bits; those read as 0.
    const uint32_t none = 0;
    AddSpecElement(specs, "MaxTextureSize", str::Format("%dx%d", int32_t(caps.MaxTextureWidth), int32_t(caps.MaxTextureHeight)));
    AddSpecElement(specs, "PixelShaderMask", str::Format("%x", uint32_t(caps.PixelShaderVersion)));
    AddSpecElement(specs, "VertexShaderMask", str::Format("%x", uint32_t(caps.VertexShaderVersion)));
    AddSpecElement(specs, "MaxSimultaneousTextures", str::Format("%d", int32_t(caps.MaxSimultaneousTextures)));
    AddSpecElement(specs, "MaxPrimitiveCount", str::Format("%d", int32_t(caps.MaxPrimitiveCount)));
    for (const char* name : {"StretchRectFilterCaps", "TextureAddressCaps", "PrimitiveMiscCaps", "RasterCaps", "DevCaps", "FVFCaps"})
      AddSpecElement(specs, name, str::Format("%x", none));
    d3d->Release();
  }

  TXmlDocument report;
  const TiXmlElement* root = report.LoadFile("user:dxdiag.xml") ? report.FirstChildElement("DxDiag") : nullptr;
  if (root) {
    if (const TiXmlElement* system = root->FirstChildElement("SystemInformation")) {
      for (const char* name : {"MachineName", "OperatingSystem", "Language", "PageFile", "Processor", "Memory", "DirectXVersion",
                               "Processor"})
        CopySpecElement(system->FirstChildElement(name), specs);
    }
    const TiXmlElement* displays = root->FirstChildElement("DisplayDevices");
    if (const TiXmlElement* display = displays ? displays->FirstChildElement("DisplayDevice") : nullptr) {
      for (const char* name : {"CardName", "Manufacturer", "ChipType", "DACType", "DeviceKey", "DisplayMemory", "CurrentMode",
                               "MonitorMaxRes", "DriverVersion", "DriverDate", "DriverSize", "DDIVersion", "DeviceIdentifier",
                               "VendorID", "DeviceID", "RevisionID"})
        CopySpecElement(display->FirstChildElement(name), specs);
    }
    const TiXmlElement* directSound = root->FirstChildElement("DirectSound");
    const TiXmlElement* sounds = directSound ? directSound->FirstChildElement("SoundDevices") : nullptr;
    if (const TiXmlElement* sound = sounds ? sounds->FirstChildElement("SoundDevice") : nullptr) {
      for (const char* name : {"Description", "HardwareID", "DriverDate", "DriverSize", "DriverProvider", "PrimaryBuffers"})
        CopySpecElement(sound->FirstChildElement(name), specs);
    }
  }
  return doc.ToString();
}

}  // namespace QM50
