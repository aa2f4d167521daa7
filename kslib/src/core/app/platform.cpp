/*
 * Builds the engine's services around the platform data, forwards calls to them while they live,
 * and takes them down in a fixed order. The constructor publishes gPlatform, sets the file roots,
 * builds the file index and then loads what depends on them; the destructor posts the usage
 * metrics before it removes what they need. Clocks, animation tasks and settings reach the
 * platform through callbacks that test gPlatform. Metrics pass two gates, the "postmetrics"
 * setting and a downloaded postsettings.xml, before anything is posted.
 */
#include "core/app/platform.h"

#include <cstring>
#include <ctime>
#include <vector>

#include "core/base/animtask.h"
#include "core/asset/assetmanager.h"
#include "core/base/clock.h"
#include "core/base/dllcollatehandler.h"
#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/file/fileindex.h"
#include "core/app/computerid.h"
#include "core/app/flashhost.h"
#include "core/app/gamestate.h"
#include "core/app/portalhost.h"
#include "core/app/previsahandler.h"
#include "core/render/imagecodec.h"
#include "core/text/ksminivecdraw.h"
#include "core/asset/loader.h"
#include "core/base/random.h"
#include "core/render/renderer.h"
#include "core/render/silhouette.h"
#include "core/window/screen.h"
#include "core/window/systemcursor.h"
#include "core/file/settings.h"
#include "core/net/simplehttp.h"
#include "core/sound/sounddatasource.h"
#include "core/sound/soundmanager.h"
#include "core/file/stringtable.h"
#include "core/base/systemhelpers.h"
#include "core/render/texture.h"
#include "core/base/threadnumber.h"
#include "core/window/windowmanager.h"
#include "core/window/windowscript.h"
#include "core/file/xmldocument.h"
#include "host/win32/kernel.h"
#include "host/win32/timer.h"
#include "platform/platformdata.h"

namespace QM50 {

void InitFolderSettings();

namespace {

// Set early in the constructor and cleared in the destructor. The free functions below read it at
// each call, so they fall back on their own once the platform is gone.
TPlatform* gPlatform = nullptr;
// The constructor can turn this on, but nothing here turns it off again, so it outlasts the
// platform object.
bool gBetaFeedback = false;
TPlatform::TComputerIdMaker gComputerIdMaker = &MakeComputerId;
TGameStateHandler* MakePrevisaHandler() { return new TPrevisaHandler; }
// Both makers are used in the constructor, so a replacement has to be set before the platform is
// created. A null maker skips its step: no handler is added, or no "computerid" is set.
TPlatform::TBetaHandlerMaker gBetaHandlerMaker = &MakePrevisaHandler;

// The text after a switch up to the next blank.
str SwitchValue(const char* commandLine, const char* name) {
  const char* at = commandLine ? std::strstr(commandLine, name) : nullptr;
  if (!at) return str();
  const char* v = at + std::strlen(name);
  const char* end = std::strchr(v, ' ');
  // For "-url=abc -x" the value is "abc"; without a following blank it runs to the end of the
  // line. A null command line or a missing switch gives an empty string.
  return end ? str(v, static_cast<int>(end - v)) : str(v);
}

// Clocks and animation tasks run on the platform time while the facade exists.
uint32_t PlatformTime() { return gPlatform && gPlatform->GetPlatformData() ? gPlatform->GetTime() : host::timeGetTime(); }

void OnSettingChange(const str& key, const str& value) {
  // A change made while there is no platform or no platform data is not passed on; it stays in the
  // settings alone.
  if (gPlatform && gPlatform->GetPlatformData()) gPlatform->GetPlatformData()->OnSettingChanged(key, value);
}

str MetricsHost() { return TPlatform::GetSetting("site", TPlatform::kDefaultMetricsHost); }

// Polls the request every 50 ms until it ends or the wait bound passes; the client's
// destruction then stops it, so shutdown never waits on a slow server.
bool WaitForRequest(TSimpleHttp& http, TPlatformData* data) {
  for (uint32_t waited = 0; http.GetState() == 0; waited += 50) {
    // The bound adds 50 per pass and does not measure time, so passes that take longer stretch the
    // real wait.
    if (waited >= TPlatform::kMetricsWaitMs) {
      DebugLog("Metrics request abandoned: no answer in time");
      return false;
    }
    if (data)
      data->WaitStep();
    else
      host::Sleep(50);
  }
  // State 0 means still running and 1 is the one end state taken as success; whatever else ends
  // the loop counts as failure.
  return http.GetState() == 1;
}

int32_t TodayAsNumber() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!localtime_r(&now, &local)) return 0;
  // The digits read year, month, day, so plain integer comparison orders days: 9 March of year Y
  // gives Y * 10000 + 309. The failure value 0 is lower than every real day.
  return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

}  // namespace

// ---------------------------------------------------------------- construction

TPlatform::TPlatform(TPlatformData* data) {
  UpdateCheatMode();
  RegisterJpeg2000Codecs();
  // Set before the callbacks below are installed, because they look the platform up through it.
  gPlatform = this;
  TAppServices::Register(this);
  TFlashHost::RegisterMoviePlayer();
  TGameState::SetPlatformQuery([] { return gPlatform != nullptr; });
  TSettings::SetChangeHandler(&OnSettingChange);
  TClock::SetTimeSource(&PlatformTime);
  TAnimTask::SetTimeSource(&PlatformTime);

  SetSetting("memorymax", "536870912");
  SetSetting("virtualvram", "54525952");
  const char* cmd = GetCommandLineText();
  if (cmd && std::strstr(cmd, "-url=")) SetSetting("downloadurl", SwitchValue(cmd, "-url="));
  if (cmd && std::strstr(cmd, "--stringtest")) SetSetting("stringtest", "1");

  // From here on the members that go through mData can be used; the steps below depend on it.
  mData = data;
  TPlatformData::SetCurrent(data);

  uint32_t words[12];
  // Each identifier is 16 bytes, or four words, so three of them fill the twelve seed words
  // exactly.
  for (int i = 0; i < 3; ++i) CreateGuid(&words[i * 4]);
  mData->GetRandom().SeedArray(words, 12);

  // The window script: the window manager hands it to the platform task list, which owns it
  // from then on. The bus's script functions live in its state whether or not the bus exists
  // yet; they find the bus at each call.
  auto* script = new TWindowScript(nullptr);
  if (TWindowManager* windows = mData->GetWindowManager()) {
    windows->SetScript(script);
  } else {
    mData->GetTaskList()->AddTask(script);
  }
  // The script is still used here after being handed over, so it must not be released before this
  // line.
  TGameState::RegisterLuaFunctions(script->GetLuaState());

  // Has to come before the first "user:" path is opened, which ShouldPostMetrics may do a few
  // lines below.
  SetFileRoots(mData->GetUserDataFolder(), mData->GetCommonDataFolder(), mData->GetDesktopFolder());
  if (GetSettingBool("previsa")) gBetaFeedback = true;
  FileIndexSetPrevisa(gBetaFeedback);
  // Passing false keeps start-up off the network: the decision rests on the settings and on the
  // postsettings.xml already on disk.
  if (gBetaFeedback || ShouldPostMetrics(false)) {
    TGameState::Instance();
    if (gBetaHandlerMaker) TGameState::AddHandler(gBetaHandlerMaker());
  }

  // The callback that supplies the built-in files is set first, so that the build on the next line
  // can use it.
  FileIndexSetBuiltInFiles(&RegisterSystemCursorImage);
  FileIndexBuild();
  // The identifier is kept in the preferences database, which needs the file roots and the
  // index (its install key comes from "install.txt"), so it is made once both exist.
  if (gComputerIdMaker) SetSetting("computerid", gComputerIdMaker());

  if (TStringTable* strings = mData->GetStringTable()) {
    strings->Load("strings.xml");
    for (const char* prefix : {"user:", "common:"}) {
      str key;
      // Each call moves key on to the next indexed file with this prefix, and false ends the loop.
      // User files are added before common ones.
      while (FileIndexFindNext(prefix, key, false)) {
        // The prefix is cut off before the test: "user:string_extra.xml" leaves
        // "string_extra.xml", which begins with "string" and contains ".xml", so it is added under
        // its full key.
        const str rest = key.Substr(static_cast<int>(std::strlen(prefix)));
        if (rest.Find("string") == 0 && rest.Find(".xml") >= 0) strings->AddFile(key);
      }
    }
  }

  mData->PublishBuildTag();
  DebugLog(str::Format("%s, version %s.", mData->GetAppName(), mData->GetVersion()));
  // These two settings are read back at exit: the name goes into the settings request and the
  // version into the posted metrics.
  SetSetting("gamename", mData->GetAppName());
  SetSetting("version", mData->GetVersion());

  TOggDataSourceBuilder::Register();
  if (TAssetManager* assets = TAssetManager::Get()) assets->UpdateLoader();
  if (GetSettingBool("noflipcenter")) TTexture::SetNoFlipCenter();
}

TPlatform::~TPlatform() {
  TSilhouette::FreeSharedBuffers();
  // Each service is deleted first and its pointer in the platform data cleared right after, so
  // later steps that ask for it get null and not a freed object.
  delete mData->GetWindowManager();
  mData->SetWindowManager(nullptr);
  mData->GetTaskList()->Clear();  // the window script goes with its task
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

  // The exit metrics go while the platform data, the settings and the file roots are all still
  // there, and within a bounded wait.
  if (ShouldPostMetrics(true)) PostExitMetrics();

  // The callbacks are taken out before gPlatform is cleared and the data freed, so no setting
  // change or clock read can reach a half-destroyed platform.
  TSettings::SetChangeHandler(nullptr);
  TClock::SetTimeSource(nullptr);
  TAnimTask::SetTimeSource(nullptr);
  gPlatform = nullptr;
  TAppServices::Register(nullptr);
  TPlatformData::SetCurrent(nullptr);
  // The string table and the asset manager are reached through the platform data, so they go
  // before it does.
  delete mData->GetStringTable();
  mData->SetStringTable(nullptr);
  delete mData->GetAssetManager();
  mData->SetAssetManager(nullptr);
  // The platform owns the data passed to its constructor; the caller must not delete it.
  delete mData;
  mData = nullptr;
  // Cleared last, after the metrics have read them, so a later platform in the same process does
  // not inherit these settings or the file index.
  TSettings::Clear();
  FileIndexClear();
  ShutdownImageCodecs();
}

TPlatform* TPlatform::Instance() { return gPlatform; }

void TPlatform::SetComputerIdMaker(TComputerIdMaker maker) { gComputerIdMaker = maker; }
void TPlatform::SetBetaHandlerMaker(TBetaHandlerMaker maker) { gBetaHandlerMaker = maker; }
bool TPlatform::IsBetaFeedback() { return gBetaFeedback; }

// ---------------------------------------------------------------- settings

str TPlatform::GetSetting(const str& key, const str& defaultValue) { return TSettings::Get(key, defaultValue); }

void TPlatform::SetSetting(const str& key, const str& value) { TSettings::Set(key, value); }

void TPlatform::UpdateCheatMode() { TSettings::UpdateCheatMode(); }

// The constructor reads settings such as "previsa" and "postmetrics" but does not call this, so
// values from the file count there only when it has been loaded beforehand.
void TPlatform::LoadSettingsFile() {
  SetThreadNumber();
  InitFolderSettings();
  InstallCollation();
  TSettings::LoadFile("::assets/settings.xml");
}

// ---------------------------------------------------------------- services

uint32_t TPlatform::GetTime() const { return mData->GetTime(); }
void TPlatform::Sleep(uint32_t milliseconds) { mData->Sleep(milliseconds); }
void TPlatform::Quit(int32_t exitCode) { mData->Quit(exitCode); }
bool TPlatform::OpenUrl(const str& address) { return mData->OpenUrl(address.c_str()); }
bool TPlatform::SetClipboardText(const str& text) { return mData->SetClipboardText(text); }
str TPlatform::GetClipboardText() { return mData->GetClipboardText(); }
bool TPlatform::IsAppForeground() const { return mData->IsAppForeground(); }
void TPlatform::ShowCursor(bool show) { mData->ShowCursor(show); }
void TPlatform::SetCursorImage(const std::shared_ptr<TTexture>& texture, int32_t hotX, int32_t hotY) {
  // A texture that has not loaded yet has no pixels to make the cursor from: load it first.
  if (texture && texture->GetLoadState() == TAsset::kNotLoaded) texture->RequestLoadNow();
  mData->SetCursorImage(texture, hotX, hotY);
}
void TPlatform::RestoreCursorImage() { mData->RestoreCursorImage(); }
bool TPlatform::IsDeviceReady() const { return mData->IsDeviceReady(); }
void TPlatform::OnOutOfVideoMemory() {}
void TPlatform::SetDialogBoxMode(bool on) { mData->SetDialogBoxMode(on); }
str TPlatform::FormatCurrentTime(const str& pattern) { return mData->FormatCurrentTime(pattern); }

void TPlatform::GetDisplayMode(int32_t* width, int32_t* height, bool* fullscreen, bool* letterbox, int32_t* antialias) const {
  mData->GetDisplayMode(width, height, fullscreen, letterbox, antialias);
}
bool TPlatform::IsFullscreen() const { return mData->IsFullscreen(); }
void TPlatform::SetFullscreen(bool on) { mData->SetFullscreen(on); }

// The renderer must already exist, since it is used without a test; the loader and the window
// manager may be absent.
void TPlatform::SetDisplayMode(int32_t width, int32_t height, bool fullscreen, bool letterbox, int32_t antialias) {
  TRenderer* renderer = TRenderer::Instance();
  if (TLoader* loader = TLoader::Instance()) loader->SetHeld(true);  // under the loader's queue lock
  TWindowManager* windows = mData->GetWindowManager();
  // The first call creates the root window and gives it the display size. Later calls keep the
  // existing root and do not resize it here.
  if (windows && !windows->GetRootWindow()) {
    auto* screen = new TScreen();
    windows->SetRootWindow(screen);
    screen->SetSize(width, height);
  }
  mData->CreateDisplay(width, height, fullscreen, letterbox, antialias);
  renderer->SetOption("initcache", "1");
  renderer->SetOption("width", str::Format("%d", width));
  renderer->SetOption("height", str::Format("%d", height));
  // One clip rectangle is taken off for the one put on, so the stack keeps its depth while its top
  // follows the new size.
  renderer->PopClipRect();
  renderer->PushClipRect(TRect(0, 0, width, height));
  TKsMiniVecDraw::Instance();
}

bool TPlatform::IsWindowedModeAllowed() const { return GetSettingBool("alwaysallowwindowed") || mData->CanUseWindowedMode(); }
int32_t TPlatform::GetModeFlag() const { return mData->GetMouseMode(); }

// This and the next two members give a neutral answer when there is no platform data. The plain
// forwarding members above need it to be set.
TWindowManager* TPlatform::GetWindowManager() const { return mData ? mData->GetWindowManager() : nullptr; }
TPoint TPlatform::GetLetterboxOffset() const { return mData ? mData->GetLetterboxOffset() : TPoint(0, 0); }
bool TPlatform::GetViewportScale(float* scale) const { return mData && mData->GetViewportScale(scale); }
bool TPlatform::HasWindowManager() const { return GetWindowManager() != nullptr; }
void TPlatform::InvalidateWindows() {
  if (TWindowManager* windows = GetWindowManager()) windows->Invalidate();
}
void TPlatform::PollHostPage() { PortalHost_Poll(); }
uint32_t TPlatform::GetHostPausedMilliseconds() const { return PortalHost_GetPausedMilliseconds(); }
void TPlatform::OnHostWindowMessage(int32_t number) {
  // The number goes by way of the bus: TMsnZylomHandler consumes "windowmessage" and passes it to
  // the portal host. Without a bus it is dropped.
  if (TGameState* bus = TGameState::Instance()) bus->SetStateInt("windowmessage", number);
}

TAssetManager* TPlatform::GetAssetManager() const { return mData->GetAssetManager(); }
TStringTable* TPlatform::GetStringTable() const { return mData->GetStringTable(); }
TTaskList* TPlatform::GetTaskList() const { return mData->GetTaskList(); }
void TPlatform::AddTask(TTask* task) { mData->GetTaskList()->AddTask(task); }
bool TPlatform::RemoveTask(TTask* task) { return mData->GetTaskList()->RemoveTask(task); }

// The qualified name picks the free function; unqualified, it would find this member and recurse
// without end. The buffer must hold 16 bytes.
void TPlatform::CreateGuid(void* out16) { QM50::CreateGuid(out16); }
TRandom* TPlatform::GetRandom() { return mData ? &mData->GetRandom() : nullptr; }
uint32_t TPlatform::Random() { return mData->GetRandom().Next(); }
int32_t TPlatform::RandRange(int32_t lo, int32_t hi) { return random_int_range(mData->GetRandom(), lo, hi); }

float TPlatform::RandFloat() {
  // The product is below 1 in double precision; rounding it to float can reach 1.0, which the
  // range excludes, so the largest float below 1 takes its place.
  const float f = static_cast<float>(static_cast<double>(mData->GetRandom().Next()) * 2.3283063671497593e-10);
  return f < 1.0f ? f : 0.99999994f;
}

bool TPlatform::InitSound() { return TSoundManager::InitHook(); }

// ---------------------------------------------------------------- usage metrics

bool IsPostMetricsDisabledOn(int32_t today) {
  // Without the file metrics are not disabled, and the same holds for a file that does not parse
  // or has no "until" attribute.
  if (!FileExists("user:postsettings.xml")) return false;
  TXmlDocument doc;
  if (!doc.LoadFile("user:postsettings.xml")) {
    DebugLog("user:postsettings.xml does not parse; metrics stay as they are");
    return false;
  }
  const TiXmlElement* root = doc.RootElement();
  const TiXmlElement* gate = root ? root->FirstChildElement("disablepostmetrics") : nullptr;
  const char* until = gate ? gate->Attribute("until") : nullptr;
  if (!until) return false;
  // Text that is not a number parses as 0, which disables nothing.
  const long long value = std::strtoll(until, nullptr, 10);
  // A negative value disables metrics with no end day.
  if (value < 0) return true;
  // The end day itself is not included: metrics are disabled while today is lower than the value,
  // and on again once the two are equal. A today of 0 counts as disabled under any positive value.
  return value > 0 && today < value;
}

bool IsPostMetricsDisabled() { return IsPostMetricsDisabledOn(TodayAsNumber()); }

// The cheap local tests come first, so a game with metrics off sends no request at all. With
// refresh set, a new postsettings.xml is requested and the file is judged again.
bool TPlatform::ShouldPostMetrics(bool refresh) {
  if (!GetSettingBool("postmetrics")) return false;
  if (IsPostMetricsDisabled()) return false;
  if (!refresh) return true;
  // The game name is percent-encoded: a blank in it would make the address invalid.
  const str query = GetSetting("postsettingsparam", str::Format("?game=%s", TSimpleHttp::UrlEncode(GetSetting("gamename", str()))));
  const str address = str::Format("http://%s/servlet/postSettings%s", MetricsHost(), query);
  {
    // The inner block destroys the client, and so stops an unfinished request, before the file is
    // read again below. The outcome of the wait is not used: the file as it then stands decides.
    TSimpleHttp http;
    http.Init(address, false, "user:postsettings.xml");
    http.Start(1);
    WaitForRequest(http, mData);
  }
  return !IsPostMetricsDisabled();
}

void TPlatform::PostExitMetrics() {
  if (!FileExists("user:metrics.txt")) return;
  // One read of at most 65536 bytes is made, so from a longer file just the beginning is sent.
  std::vector<char> bytes(65536);
  size_t count = 0;
  if (TFile* file = FileOpen("user:metrics.txt", kFileRead)) {
    const int n = FileRead(file, bytes.data(), static_cast<int>(bytes.size()));
    // A negative result from the read counts as nothing read, and the empty case returns below
    // without a request.
    count = n > 0 ? static_cast<size_t>(n) : 0;
    FileClose(file);
  }
  if (count == 0) return;
  const str game = GetSetting("ksgamehandle", str());
  const str version = GetSetting("version", str());
  const str variant = "windows";
  const str portal = GetSetting("portalname", str());
  // "postmetricsid" takes the place of the computer identifier when it is set; with neither, the
  // field is empty.
  const str guid = GetSetting("postmetricsid", GetSetting("computerid", str()));

  TSimpleHttp http;
  http.Init(str::Format("http://%s/servlet/exitStats", MetricsHost()), true);
  http.AddParam("game", game);
  http.AddParam("game_version", version);
  http.AddParam("game_variant", variant);
  http.AddParam("portalname", portal);
  http.AddParam("guid", guid);
  // The length is given explicitly because the buffer has no terminating zero when the file fills
  // it.
  http.AddParam("game_data", str(bytes.data(), static_cast<int>(count)));
  // The machine identifier is not written to the log.
  DebugLog(str::Format("PostMetrics{ game = '%s', game_version = '%s', game_variant = '%s', portalname = '%s', guid = '%s' }", game,
                       version, variant, portal, str(guid.IsEmpty() ? "" : "(not logged)")));
  http.Start(1);
  // The client is local, so the wait has to happen here: returning at once would destroy it and
  // stop the post. A failure is not reported to the caller, and shutdown goes on.
  WaitForRequest(http, mData);
}

}  // namespace QM50
