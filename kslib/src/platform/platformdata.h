#pragma once

// The platform implementation behind the TPlatform facade, one file per concern:
//   platformdata.cpp           construction, the command line, the single-instance lock and the
//                              process's folders;
//   platformdata_frame.cpp     the frame and device callbacks of the frame framework: the update
//                              and draw passes, the device's reset, loss and destruction;
//   platformdata_events.cpp    the main window and its messages, the posted event queue;
//   platformdata_display.cpp   display modes;
//   platformdata_services.cpp  the small platform services (clock, clipboard, cursor, web
//                              addresses);
//   platformdata_settings.cpp  the setting hooks (the keys that act when set, the specs text).
// What the files share is in platformdata_shared.h, private to this folder.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>

#include "core/window/gamecallbacks.h"
#include "core/window/inputevent.h"
#include "core/base/random.h"
#include "core/base/rect.h"
#include "core/base/str.h"
#include "core/base/tasklist.h"
#include "host/dxut/dxut.h"
#include "host/win32/instance.h"

namespace QM50 {

class TTexture;
class TWindowManager;
class TAssetManager;
class TStringTable;

class TPlatformData {
 public:
  // Seeds the C runtime's generator, then constructs the platform data. A second copy of the
  // program (unless multiple instances are allowed) brings the first to the front and ends
  // the process with exit code 0 here.
  static TPlatformData* Create(host::HINSTANCE instance, host::HINSTANCE previous, const char* commandLine, int32_t showMode,
                               bool allowMultiple);
  ~TPlatformData();
  // The platform data of the running application: set by the platform facade from the moment it
  // holds the data until it stops being the application's services; null outside.
  static TPlatformData* Current();
  static void SetCurrent(TPlatformData* data);
  TPlatformData(const TPlatformData&) = delete;
  TPlatformData& operator=(const TPlatformData&) = delete;

  // --- start-up and folders
  str GetAppName() const { return mGameName; }
  str GetVersion() const { return mVersion; }
  str GetUserDataFolder() const { return mUserDataFolder; }
  str GetCommonDataFolder() const { return mCommonDataFolder; }
  str GetDesktopFolder() const { return mDesktopFolder; }
  str GetAssetFolder() const { return mAssetFolder; }
  str GetProgramFolder() const { return mProgramFolder; }
  str GetStartupFolder() const { return mStartupFolder; }
  str GetInstanceKey() const { return mInstanceKey; }
  // What the single-instance lock found at start: another copy of this user runs (this one then
  // ends once it has said so), or the lock's name was taken by some other process (this copy
  // runs without the lock). Empty notice: the lock was taken, or not asked for.
  bool IsSecondCopy() const { return mSecondCopy; }
  str GetInstanceNotice() const { return mInstanceNotice; }
  void PublishBuildTag();
  void InitDataFolders(const str& gameName);
  enum class FolderKind { kUser, kAllUsers, kDesktop };
  str GetSpecialFolder(FolderKind kind, const str& gameName);
  static str ReadFileVersion(const str& exePath);

  void SetCallbacks(TDrawCallback draw, TUpdateCallback update, TEventCallback event, TShutdownCallback shutdown);
  TShutdownCallback GetShutdownCallback() const { return mShutdown; }
  TUpdateCallback GetUpdateCallback() const { return mUpdate; }
  void SetHostWindow(host::HWND window) { mHostWindow = window; }
  host::HWND GetHostWindow() const { return mHostWindow; }
  void SetHosted(bool hosted) { mHosted = hosted; }
  bool IsHosted() const { return mHosted; }
  void SetHostTest(bool test) { mHostTest = test; }
  bool IsHostTest() const { return mHostTest; }
  bool GetViewportScale(float* scale) const;
  void SetViewportScale(float scale) { mViewportScale = scale; }

  TWindowManager* GetWindowManager() const { return mWindowManager; }
  void SetWindowManager(TWindowManager* manager) { mWindowManager = manager; }
  TAssetManager* GetAssetManager() const { return mAssetManager; }
  void SetAssetManager(TAssetManager* manager) { mAssetManager = manager; }
  TStringTable* GetStringTable() const { return mStringTable; }
  void SetStringTable(TStringTable* table) { mStringTable = table; }
  TTaskList* GetTaskList() { return &mTaskList; }
  TRandom& GetRandom() { return mRandom; }

  // --- main loop and device callbacks
  void DrainEvents();
  void CallUpdate(TUpdateCallback update, float elapsedSeconds);
  void FrameRender(host::IDirect3DDevice9* device);
  void DeviceReset();
  void DeviceLost();
  void DeviceDestroyed();
  void SetSystemPause(bool paused);
  void UpdateSoundPause();
  static void OnShutdown();

  // --- window and events
  host::LRESULT WindowProc(host::HWND hwnd, host::UINT msg, host::WPARAM wParam, host::LPARAM lParam, bool* noFurtherProcessing);
  static constexpr int32_t kKeyboardModifiers = -1;
  static TPoint CurrentPosition() { return TPoint(-10000, -10000); }
  // Test aid: the number of events waiting in the posted queue.
  void PostEvent(int32_t type, int32_t param, int32_t modifiers, TPoint position, bool queued);
  void PostKeyEvent(uint32_t virtualKey, bool down, int32_t modifiers, bool queued);
  void SetActive(bool active);
  bool IsActive() const { return mActive; }
  size_t GetQueuedEventCount() const { return mEventQueue.size(); }

  // --- display modes
  void CreateDisplay(int32_t width, int32_t height, bool fullscreen, bool letterbox, int32_t antialias);
  void GetDisplayMode(int32_t* width, int32_t* height, bool* fullscreen, bool* letterbox, int32_t* antialias) const;
  bool IsFullscreen() const;
  bool FitsDesktop(int32_t width, int32_t height) const;
  bool CanUseWindowedMode() const;
  bool SetFullscreen(bool fullscreen);
  TPoint GetLetterboxOffset() const;
  void SetMouseMode(int32_t mode) { mMouseMode = mode; }
  int32_t GetMouseMode() const { return mMouseMode; }

  // --- platform services
  uint32_t GetTime() const;
  void Sleep(uint32_t milliseconds);
  void WaitStep();
  void Quit(int32_t exitCode);
  bool SetClipboardText(const str& text);
  str GetClipboardText();
  // Opens a web address in the browser; false when it was refused or no browser could be started.
  bool OpenUrl(const char* address);
  bool IsAppForeground() const;
  void ShowCursor(bool visible);
  bool IsCursorVisible() const { return mCursorVisible; }
  void SetCursorImage(const std::shared_ptr<TTexture>& texture, int32_t hotX, int32_t hotY);
  void RestoreCursorImage() { SetCursorImage(mCursorTexture, mCursorHotX, mCursorHotY); }
  bool IsDeviceReady() const;
  void SetDialogBoxMode(bool enable);
  str FormatCurrentTime(const str& pattern);

  // --- setting hooks
  // Called after every setting change: a few keys act at once (memory limit, viewport scale,
  // the machine report and specs, the renderer's resource statistics).
  void OnSettingChanged(const str& key, const str& value);
  // The specs text: the device capabilities and the chosen fields of "user:dxdiag.xml".
  str CollectSpecs();

 private:
  TPlatformData(host::HINSTANCE instance, const char* commandLine, int32_t showMode, bool allowMultiple);

  int32_t mShowMode = 0;
  bool mHosted = false;
  bool mHostTest = false;
  float mViewportScale = 1.0f;
  bool mCursorVisible = true;
  std::shared_ptr<TTexture> mCursorTexture;
  int32_t mCursorHotX = 0;
  int32_t mCursorHotY = 0;
  bool mActive = true;
  bool mSoundPausedForDeviceLoss = false;
  str mAssetFolder;
  str mProgramFolder;
  str mExePath;
  str mUserDataFolder;
  str mCommonDataFolder;
  str mDesktopFolder;
  str mStartupFolder;
  uint32_t mStartTime = 0;
  bool mHoverArmed = false;
  bool mLeaveArmed = false;
  TWindowManager* mWindowManager = nullptr;
  TAssetManager* mAssetManager = nullptr;
  TStringTable* mStringTable = nullptr;
  TRandom mRandom;
  bool mLetterbox = false;
  int32_t mModeWidth = 0;
  int32_t mModeHeight = 0;
  int32_t mBackBufferWidth = 0;
  int32_t mBackBufferHeight = 0;
  int32_t mMouseMode = 0;
  TTaskList mTaskList;
  TDrawCallback mDraw = nullptr;
  TUpdateCallback mUpdate = nullptr;
  TEventCallback mEvent = nullptr;
  TShutdownCallback mShutdown = nullptr;
  host::HINSTANCE mInstance = nullptr;
  host::HWND mHostWindow = nullptr;
  std::deque<TInputEvent> mEventQueue;
  str mGameName;
  str mVersion;
  str mInternalName;
  str mInstanceKey;
  host::InstanceLock* mInstanceMutex = nullptr;
  bool mSecondCopy = false;
  str mInstanceNotice;
};

// The command line given to RunApplication (after a test harness may have replaced it).
const char* GetCommandLineText();
// The command line holds "-pq=" (host-page mode).
bool HasPqOption();
void SetCommandLineText(const char* commandLine);
// The window class name: instance key + "_WNDCLASS".
str GetWindowClassName();
// The instance key of an executable path: lower-cased (ASCII), "\" and ":" removed.
str MakeInstanceKey(const str& exePath);

// The SDK key code of a virtual key: the named keys get their own codes (arrows -128..-125,
// Insert -124 "Paste", Page Up/Down -123/-122, Shift/Control/Alt -121..-119, Delete -1,
// F1..F12 -100..-89, F13..F24 0), numeric-pad and punctuation keys their characters, every
// other key its virtual-key code.
int32_t TranslateVirtualKey(uint32_t virtualKey);
// Modifiers of a mouse message's key flags: Control 2, Shift 1.
int32_t MouseModifiers(uintptr_t wParam);

// Delivers an event to the game's event callback; false when there is no callback, facade or
// window manager, or the callback refused it.
bool DeliverEvent(TEventCallback callback, const TInputEvent& event);

// Antialiasing level (0, 2, 4, 6 samples) and multisample type, one to one; other values none.
host::D3DMULTISAMPLE_TYPE AntialiasToMultiSample(int32_t level);
int32_t MultiSampleToAntialias(host::D3DMULTISAMPLE_TYPE type);

// The back-buffer size for a letterboxed full-screen mode on a desktop: widened or heightened
// to the desktop's aspect when the two differ by more than 0.05.
void LetterboxBackBuffer(uint32_t desktopWidth, uint32_t desktopHeight, int32_t width, int32_t height, int32_t* bbWidth,
                         int32_t* bbHeight);

// The framework callbacks, registered by RunApplication.
bool IsDeviceAcceptable(host::D3DCAPS9* caps, host::D3DFORMAT adapterFormat, host::D3DFORMAT backBufferFormat, bool windowed,
                        void* context);
bool ModifyDeviceSettings(host::DXUTDeviceSettings* settings, void* context);
host::HRESULT OnCreateDevice(host::IDirect3DDevice9* device, const host::D3DSURFACE_DESC* desc, void* context);
host::HRESULT OnResetDevice(host::IDirect3DDevice9* device, const host::D3DSURFACE_DESC* desc, void* context);
void OnLostDevice(void* context);
void OnDestroyDevice(void* context);
void OnFrameMove(double time, float elapsed, void* context);
void OnFrameRender(host::IDirect3DDevice9* device, double time, float elapsed, void* context);
host::LRESULT OnMsgProc(host::HWND hwnd, host::UINT msg, host::WPARAM wParam, host::LPARAM lParam, bool* noFurtherProcessing,
                        void* context);
void OnIdle();
void OnFrameworkPause();

}  // namespace QM50
