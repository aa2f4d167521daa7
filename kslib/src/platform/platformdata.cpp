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
#include "core/base/appservices.h"
#include "core/render/renderer.h"
#include "core/file/settings.h"
#include "core/file/stringtable.h"
#include "core/render/texture.h"
#include "core/text/textgraphic.h"
#include "core/base/systemhelpers.h"
#include "core/file/xmldocument.h"
#include "core/window/windowmanager.h"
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
TPlatformData* gCurrent = nullptr;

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
