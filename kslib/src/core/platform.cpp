/*
 * Brings the process-wide services up and down around one platform object and forwards everyday
 * calls to the platform data, which that object owns and deletes. The constructor publishes the
 * instance, stores start-up settings, seeds the random generator, builds the file index, starts
 * the loader and fills the string table. The destructor dismantles the services in an order that
 * keeps what later steps still use. Settings go through static methods to a separate store, so
 * they need no platform instance.
 */
#include "core/platform.h"

#include <cstring>

#include "core/assetmanager.h"
#include "core/debuglog.h"
#include "core/fileindex.h"
#include "core/gamestate.h"
#include "core/ksminivecdraw.h"
#include "core/loader.h"
#include "core/renderer.h"
#include "core/settings.h"
#include "core/soundmanager.h"
#include "core/stringtable.h"
#include "core/systemhelpers.h"
#include "core/threadnumber.h"
#include "core/windowmanager.h"
#include "platform/platformdata.h"
#include "platform/rendererimpl.h"

namespace QM50 {

void InitFolderSettings();

namespace {
// Not an owner: the constructor sets it and the destructor clears it, and the platform query given
// to TGameState only tests it for null.
TPlatform* gPlatform = nullptr;

// The text after a switch up to the next blank.
str SwitchValue(const char* commandLine, const char* name) {
  // The first match wins: "-url=abc -x" with the name "-url=" gives "abc". A null command line or
  // an absent switch gives an empty string, and a switch at the very end takes the rest of the
  // text.
  const char* at = commandLine ? std::strstr(commandLine, name) : nullptr;
  if (!at) return str();
  const char* v = at + std::strlen(name);
  const char* end = std::strchr(v, ' ');
  return end ? str(v, static_cast<int>(end - v)) : str(v);
}
}  // namespace

TPlatform::TPlatform(TPlatformData* data) : mData(data) {
  UpdateCheatMode();
  gPlatform = this;
  TGameState::SetPlatformQuery([] { return gPlatform != nullptr; });
  SetSetting("memorymax", "536870912");
  SetSetting("virtualvram", "54525952");
  const char* cmd = GetCommandLineText();
  if (cmd && std::strstr(cmd, "-url=")) SetSetting("downloadurl", SwitchValue(cmd, "-url="));
  if (cmd && std::strstr(cmd, "--stringtest")) SetSetting("stringtest", "1");
  uint32_t words[12];
  // Each GUID fills four of the twelve words, so the seed differs from run to run.
  for (int i = 0; i < 3; ++i) CreateGuid(&words[i * 4]);
  mData->GetRandom().SeedArray(words, 12);
  SetFileRoots(mData->GetUserDataFolder(), mData->GetCommonDataFolder(), mData->GetDesktopFolder());
  // The string table search below walks this index, so it has to be built first.
  FileIndexBuild();
  // Starts the background loader.
  if (TAssetManager* assets = mData->GetAssetManager()) assets->UpdateLoader();
  if (TStringTable* strings = mData->GetStringTable()) {
    strings->Load("strings.xml");
    for (const char* prefix : {"user:", "common:"}) {
      str key;
      // The key starts empty and each call moves it to the next match. "user:strings_extra.xml" is
      // added, while "user:old/strings.xml" is not, because the part after the prefix must begin
      // with "string".
      while (FileIndexFindNext(prefix, key, false)) {
        const str rest = key.Substr(static_cast<int>(std::strlen(prefix)));
        if (rest.Find("string") == 0 && rest.Find(".xml") >= 0) strings->AddFile(key);
      }
    }
  }
  mData->PublishBuildTag();
  DebugLog(str::Format("%s, version %s.", mData->GetAppName(), mData->GetVersion()));
  SetSetting("gamename", mData->GetAppName());
  SetSetting("version", mData->GetVersion());
}

TPlatform::~TPlatform() {
  // Windows and tasks go first, while the renderer, sound, strings and assets still exist for
  // their clean-up. The stored pointer is then nulled so that GetWindowManager returns null
  // instead of a deleted object.
  delete mData->GetWindowManager();
  mData->SetWindowManager(nullptr);
  mData->GetTaskList()->Clear();
  TKsMiniVecDraw::DestroyInstance();
  // The loader's thread ends before the renderer and the asset manager go; its finished loads
  // are dropped here, on the main thread. The asset manager deletes the loader itself.
  if (TLoader* loader = TLoader::Instance()) {
    loader->Join();
    loader->RequestStop();
    loader->ReleaseFinished();
  }
  TRenderer::DestroyInstance();
  delete TSoundManager::Instance();
  // From here on Instance() returns null and the platform query answers false, although strings
  // and assets are still to be deleted.
  gPlatform = nullptr;
  delete mData->GetStringTable();
  mData->SetStringTable(nullptr);
  delete mData->GetAssetManager();
  mData->SetAssetManager(nullptr);
  // The managers above are reached through mData, so it can only go after them. Settings and the
  // file index are cleared last, which keeps them readable during the earlier steps.
  delete mData;
  mData = nullptr;
  TSettings::Clear();
  FileIndexClear();
}

TPlatform* TPlatform::Instance() { return gPlatform; }

str TPlatform::GetSetting(const str& key, const str& defaultValue) { return TSettings::Get(key, defaultValue); }

void TPlatform::SetSetting(const str& key, const str& value) { TSettings::Set(key, value); }

void TPlatform::UpdateCheatMode() { TSettings::UpdateCheatMode(); }

void TPlatform::LoadSettingsFile() {
  // Numbering comes first because other code recognises the main thread by its number, 0.
  SetThreadNumber();
  InitFolderSettings();
  TSettings::LoadFile("::assets/settings.xml");
}

uint32_t TPlatform::GetTime() const { return mData->GetTime(); }
void TPlatform::Sleep(uint32_t milliseconds) { mData->Sleep(milliseconds); }
void TPlatform::Quit(int32_t exitCode) { mData->Quit(exitCode); }
void TPlatform::OpenUrl(const str& address) { mData->OpenUrl(address.c_str()); }
bool TPlatform::SetClipboardText(const str& text) { return mData->SetClipboardText(text); }
str TPlatform::GetClipboardText() { return mData->GetClipboardText(); }
bool TPlatform::IsAppForeground() const { return mData->IsAppForeground(); }
void TPlatform::ShowCursor(bool show) { mData->ShowCursor(show); }
void TPlatform::SetCursorImage(const std::shared_ptr<TTexture>& texture, int32_t hotX, int32_t hotY) {
  mData->SetCursorImage(texture, hotX, hotY);
}
bool TPlatform::IsDeviceReady() const { return mData->IsDeviceReady(); }
void TPlatform::OnOutOfVideoMemory() {}
void TPlatform::SetDialogBoxMode(bool on) { mData->SetDialogBoxMode(on); }
void TPlatform::GetDisplayMode(int32_t* width, int32_t* height, bool* fullscreen, bool* letterbox, int32_t* antialias) const {
  mData->GetDisplayMode(width, height, fullscreen, letterbox, antialias);
}
bool TPlatform::IsFullscreen() const { return mData->IsFullscreen(); }
void TPlatform::SetFullscreen(bool on) { mData->SetFullscreen(on); }

void TPlatform::SetDisplayMode(int32_t width, int32_t height, bool fullscreen, bool letterbox, int32_t antialias) {
  TRenderer* renderer = TRenderer::Instance();
  // Background loading is put on hold before the display is created. The hold outlasts this
  // method.
  if (TLoader* loader = TLoader::Instance()) loader->SetHeld(true);
  mData->CreateDisplay(width, height, fullscreen, letterbox, antialias);
  renderer->SetOption("initcache", "1");
  renderer->SetOption("width", str::Format("%d", width));
  renderer->SetOption("height", str::Format("%d", height));
  // Replaces the top clip rectangle with one covering the new display. Popping first keeps the
  // stack at the same depth across repeated mode changes, and relies on a rectangle already being
  // there.
  renderer->PopClipRect();
  renderer->PushClipRect(TRect(0, 0, width, height));
  TKsMiniVecDraw::Instance();
}

// The setting is asked first and, when on, overrides the platform's own answer.
bool TPlatform::IsWindowedModeAllowed() const { return GetSettingBool("alwaysallowwindowed") || mData->CanUseWindowedMode(); }
// Unlike the neighbouring getters this one accepts a null mData, which is what the destructor
// leaves behind.
TWindowManager* TPlatform::GetWindowManager() const { return mData ? mData->GetWindowManager() : nullptr; }
TAssetManager* TPlatform::GetAssetManager() const { return mData->GetAssetManager(); }
TStringTable* TPlatform::GetStringTable() const { return mData->GetStringTable(); }
TTaskList* TPlatform::GetTaskList() const { return mData->GetTaskList(); }
int32_t TPlatform::GetModeFlag() const { return mData->GetMouseMode(); }
str TPlatform::FormatCurrentTime(const str& pattern) { return mData->FormatCurrentTime(pattern); }
bool TPlatform::InitSound() { return TSoundManager::InitHook(); }

}  // namespace QM50
