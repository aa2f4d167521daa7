// The platform data's construction (the command line, the single-instance lock, the window
// class name) and the process's folders; the device error log line the other files share.

#include "platform/platformdata.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/asset/assetmanager.h"
#include "core/base/commandline.h"
#include "core/base/debuglog.h"
#include "core/base/appservices.h"
#include "core/file/settings.h"
#include "core/file/stringtable.h"
#include "core/text/textgraphic.h"
#include "core/base/systemhelpers.h"
#include "core/window/windowmanager.h"
#include "host/win32/process.h"
#include "host/win32/timer.h"
#include "host/win32/version.h"
#include "host/win32/window.h"
#include "platform/platformdata_shared.h"

namespace QM50 {

namespace platformdata {

// Sets up the process-wide platform state and settles the folders the rest of the program reads.
// Create seeds the C generator and runs the constructor, which stores the command line, derives
// the lock and window class names from the executable path, takes the single-instance lock and
// fills the folders with provisional values. InitDataFolders comes later, because it depends on
// the hosted flag and the stored command line; it replaces those values where allowed and
// publishes them as settings. The command line, the class name and the current-data pointer are
// file-level state, so the free functions can answer without an object.
void LogDxError(host::HRESULT hr, int line) {
  // Errors can be logged while no application services exist, hence the second test before the
  // notification.
  if (hr == host::D3DERR_OUTOFVIDEOMEMORY && TAppServices::Get()) TAppServices::Get()->OnOutOfVideoMemory();
  // The file label is a fixed text, so the line number is that of the caller, whichever file it is
  // in.
  DebugLog(str::Format("DX Error: %s (0x%x), File %s, Line %d", DxErrorText(hr), static_cast<uint32_t>(hr), "platformdata", line));
}

}  // namespace platformdata

using platformdata::LogDxError;

namespace {

// Holds the caller's pointer, not a copy: the text must outlive every later switch lookup. It is
// never null, since SetCommandLineText turns null into an empty text.
const char* gCommandLine = "";
str gWindowClassName;
TPlatformData* gCurrent = nullptr;

}  // namespace

const char* GetCommandLineText() { return gCommandLine; }

bool HasPqOption() { return HasSwitch(GetCommandLineText(), "-pq="); }

void SetCommandLineText(const char* commandLine) { gCommandLine = commandLine ? commandLine : ""; }
str GetWindowClassName() { return gWindowClassName; }

// Lower-casing lets two spellings of one path that differ in ASCII case share a lock:
// "C:\Games\Q.exe" and "c:\games\q.exe" both give "cgamesq.exe". Bytes outside A to Z, including
// those of multi-byte characters, pass unchanged, and "/" stays.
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
  // The unsigned product may wrap, which is harmless for a seed; the remainder keeps it within 0
  // to 104728. A clock of 1000 gives 8627000 % 104729 = 39222.
  std::srand(static_cast<unsigned>((host::timeGetTime() * 8627u) % 104729u));
  return new TPlatformData(instance, commandLine, showMode, allowMultiple);
}

TPlatformData::TPlatformData(host::HINSTANCE instance, const char* commandLine, int32_t showMode, bool allowMultiple)
    : mShowMode(showMode), mInstance(instance) {
  // Asks for a 1 ms timer resolution; the destructor must end it with the same value.
  host::timeBeginPeriod(1);
  SetCommandLineText(commandLine);
  mWindowManager = new TWindowManager();
  mAssetManager = new TAssetManager();
  mStringTable = new TStringTable();
  // These settings must be in place before Create is called, since they are read here once and the
  // lock and class names follow from them.
  mProgramFolder = TSettings::Get("programdir", "");
  mExePath = TSettings::Get("exepath", "");
  mStartupFolder = TSettings::Get("startupdir", "");
  // Short path forms do not exist here: the key is made from the path itself.
  mInstanceKey = MakeInstanceKey(mExePath);
  const str mutexName = mInstanceKey + "_MUTEX";
  gWindowClassName = mInstanceKey + "_WNDCLASS";
  // The framework must know the class name before CreateDisplay makes the window; a later copy
  // looks for the window under this name.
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
      // Construction goes on to the end even for a second copy; the flag leaves the ending to
      // whoever asks IsSecondCopy.
      mSecondCopy = true;
      mInstanceNotice = "Another copy of the game is running; this one exits and the running one is brought to the front";
    } else if (holder == host::InstanceLockHolder::kOtherProcess) {
      mInstanceNotice = str::Format(
          "The single-instance lock %s is taken by a process that is no copy of this game; this copy runs without it",
          mutexName);
    }
  }
  // Joined without adding a separator, so the program folder has to end in one: "game/" gives
  // "game/assets/".
  mAssetFolder = mProgramFolder + "assets/";
  mStartTime = host::timeGetTime();
  // Provisional values: they remain if InitDataFolders finds the program hosted without "-pq=".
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
  // The lock is null when multiple copies were allowed or when it could not be taken.
  if (mInstanceMutex) host::CloseInstanceLock(mInstanceMutex);
  mInstanceMutex = nullptr;
  if (host::HWND w = host::DXUTGetHWND()) host::DestroyWindow(w);
  // Cleared after the window is destroyed, so events queued while it goes down are dropped too.
  mEventQueue.clear();
  mTaskList.Clear();
  TTextGraphic::FreeFontCache();
}

str TPlatformData::ReadFileVersion(const str&) {
  // The version resource stands compiled into the program.
  int a = 0, b = 0, c = 0, d = 0;
  // All four numbers must parse, otherwise the version is empty. Each is then cut to 16 bits, the
  // width of a Windows version field: 70000 would become 4464.
  if (std::sscanf(host::ProgramVersion(), "%d.%d.%d.%d", &a, &b, &c, &d) != 4) return str();
  return str::Format("%d.%d.%d.%d", a & 0xFFFF, b & 0xFFFF, c & 0xFFFF, d & 0xFFFF);
}

void TPlatformData::PublishBuildTag() { TSettings::Set("buildtag", mInternalName); }

// Until this is called the event callback is null, so DeliverEvent refuses and an event posted for
// immediate delivery makes PostEvent quit.
void TPlatformData::SetCallbacks(TDrawCallback draw, TUpdateCallback update, TEventCallback event, TShutdownCallback shutdown) {
  mDraw = draw;
  mUpdate = update;
  mEvent = event;
  mShutdown = shutdown;
}

// A nonzero result from the lookup gives an empty string, which InitDataFolders takes as the
// signal to fall back. The game name plays no part for the desktop.
str TPlatformData::GetSpecialFolder(FolderKind kind, const str& gameName) {
  std::vector<char> buf(4096);
  const int32_t size = static_cast<int32_t>(buf.size());
  const int32_t r = kind == FolderKind::kDesktop ? GetDesktopFolderPath(buf.data(), size)
                                                 : GetAppDataFolderPath(kind == FolderKind::kAllUsers, gameName.c_str(), buf.data(), size);
  return r == 0 ? str(buf.data()) : str();
}

void TPlatformData::InitDataFolders(const str& gameName) {
  // A hosted program keeps the constructor's folders unless "-pq=" is given, so the hosted flag
  // must be set before this call.
  if (!mHosted || HasPqOption()) {
    mUserDataFolder = GetSpecialFolder(FolderKind::kUser, gameName);
    mCommonDataFolder = GetSpecialFolder(FolderKind::kAllUsers, gameName);
    if (mCommonDataFolder.IsEmpty()) mCommonDataFolder = mUserDataFolder;
    mDesktopFolder = GetSpecialFolder(FolderKind::kDesktop, gameName);
    if (mDesktopFolder.IsEmpty()) mDesktopFolder = mUserDataFolder;
  }
  // The folder separator here is "/".
  auto trim = [](str& folder) {
    // Removes one trailing slash, "saves/" to "saves"; the length test keeps a bare "/" whole.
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
  // This key receives the asset folder, whatever directory "-wd=" switched to above.
  TSettings::Set("workingdir", mAssetFolder);
}

// The result tells whether the program is hosted, not whether the scale was written: a non-null
// pointer is filled either way.
bool TPlatformData::GetViewportScale(float* scale) const {
  if (scale) *scale = mViewportScale;
  return mHosted;
}

}  // namespace QM50
