#include "core/app/application.h"

#include <google/protobuf/stubs/common.h>

#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/commandline.h"
#include "core/base/debuglog.h"
#include "core/base/heappolicy.h"
#include "core/base/startuplog.h"
#include "core/app/gamestate.h"
#include "core/app/gamestatehandler.h"
#include "core/app/portalhost.h"
#include "core/app/platform.h"
#include "core/models/containerfile.h"
#include "core/render/renderer.h"
#include "core/text/debugoverlay.h"
#include "core/file/settings.h"
#include "core/sound/soundmanager.h"
#include "core/window/windowmanager.h"
#include "host/d3d9/driver_warmup.h"
#include "host/dxut/dxut.h"
#include "host/win32/dll.h"
#include "platform/platformdata.h"
#include "host/win32/process.h"
#include "host/win32/window.h"

namespace QM50 {

void InitFolderSettings() {
  std::string exe;
  host::GetModuleFileName(&exe);
  const str exePath(exe.c_str(), static_cast<int>(exe.size()));
  TSettings::Set("exepath", exePath);
  const size_t slash = exe.rfind('/');
  const std::string folder = slash == std::string::npos ? exe : exe.substr(0, slash + 1);
  TSettings::Set("programdir", str(folder.c_str(), static_cast<int>(folder.size())));
  // Short path forms do not exist here: the current folder is kept as it is.
  std::string current;
  host::GetCurrentDirectory(&current);
  host::SetCurrentDirectory(current.c_str());
  TSettings::Set("startupdir", str(current.c_str(), static_cast<int>(current.size())));
}

namespace {

// A problem found before the log could be opened: into the log, or onto standard error when
// there is no log to write (DebugLog itself falls back to standard error when the file cannot
// be written).
void ReportStartupProblem(const str& text) {
  if (text.IsEmpty()) return;
  if (GetLogFileName().IsEmpty()) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return;
  }
  DebugLog(text);
}

// 0: the first content is not drawn yet; 1: drawn in the frame being made; 2: logged.
std::atomic<int> gFirstContent{0};

void OnPresent() {
  int drawn = 1;
  if (!gFirstContent.compare_exchange_strong(drawn, 2)) return;
  LogStartupMoment("First complete frame presented");
  // What that frame held: the device's pictures (read from files or made in memory).
  size_t pictures = 0, bytes = 0;
  if (host::IDirect3DDevice9* device = host::DXUTGetD3D9Device()) device->GetTextureTotals(&pictures, &bytes);
  LogStartupStage(str::Format<int32_t, double>("first complete frame shown, %d pictures (%.1f MiB) held", int32_t(pictures),
                                               double(bytes) / (1024.0 * 1024.0))
                      .c_str());
  EndStartupStages();
}

// The start-up time of the run: the first presented frame.
void OnFirstPresent() {
  LogStartupMoment("First frame presented");
  // What start-up freed (decoded files, the driver's compile scratch) goes back to the system.
  THeapPolicy::GiveBack();
}

}  // namespace

void ReportStartupProblems(TPlatformData* pd) {
  ReportStartupProblem(TSettings::GetLoadProblem());
  // A run inside a host window keeps nothing of its own (no folder, no log) by design.
  if (pd->IsHosted() && !HasPqOption()) return;
  const str folder = pd->GetUserDataFolder();
  if (folder.IsEmpty()) {
    ReportStartupProblem(str("The per-user folder cannot be made; nothing is saved this run"));
  } else if (access(folder.c_str(), W_OK) != 0) {
    ReportStartupProblem(str::Format<const char*, const char*>(
        "The per-user folder %s cannot be written (%s); nothing is saved this run", folder.c_str(), std::strerror(errno)));
  }
}

int32_t LoadTestHarness(const char** commandLine) {
  host::HMODULE harness = host::LoadLibrary("ksHarness.so");
  if (!harness) return 0;
  using THook = int32_t (*)(char**);
  auto hook = reinterpret_cast<THook>(host::GetProcAddress(harness, "TestHook"));
  if (!hook) return 0;
  char* line = const_cast<char*>(*commandLine);
  const int32_t result = hook(&line);
  *commandLine = line ? line : "";
  return result;  // the harness stays loaded
}

void RegisterFrameworkCallbacks(TPlatformData* pd) {
  host::DXUTSetCallbackD3D9DeviceAcceptable(IsDeviceAcceptable);
  host::DXUTSetCallbackD3D9DeviceCreated(OnCreateDevice, pd);
  host::DXUTSetCallbackD3D9DeviceReset(OnResetDevice, pd);
  host::DXUTSetCallbackD3D9FrameRender(OnFrameRender, pd);
  host::DXUTSetCallbackD3D9DeviceLost(OnLostDevice, pd);
  host::DXUTSetCallbackD3D9DeviceDestroyed(OnDestroyDevice, pd);
  host::DXUTSetCallbackMsgProc(OnMsgProc, pd);
  host::DXUTSetCallbackFrameMove(OnFrameMove, pd);
  host::DXUTSetCallbackDeviceChanging(ModifyDeviceSettings);
  host::DXUTSetIdleHook(OnIdle);
  host::DXUTSetDeviceLostHook(OnFrameworkPause);
  host::DXUTSetShutdownHook(TPlatformData::OnShutdown);
  host::DXUTSetFirstPresentHook(OnFirstPresent);
  host::DXUTSetPresentHook(OnPresent);
}

void NoteFirstContentDrawn() {
  int none = 0;
  // The rest of that frame (what is drawn over it, the present) is the step to the next line.
  if (gFirstContent.compare_exchange_strong(none, 1)) LogStartupStage("first screen's content drawn");
}

int32_t RunApplication(void* instance, void* previous, const char* commandLine, int32_t showMode,
                       TInitCallback init, TEventCallback event, TDrawCallback draw, TUpdateCallback update,
                       TShutdownCallback shutdown, bool allowMultipleInstances) {
  const char* cmd = commandLine ? commandLine : "";
  THeapPolicy::Apply();
  host::InstallTerminationHandlers();
  InstallDebugOverlay();
  LoadTestHarness(&cmd);
  // Matched as a whole argument: a value of another switch ("options=note=my-wnd=1") holding the
  // text does not make the run hosted.
  const bool hostWindowSwitch = HasArgument(cmd, "-wnd=");
  const bool cheat = HasSwitch(cmd, "--cheat");
  if (hostWindowSwitch || HasSwitch(cmd, "--multiple")) allowMultipleInstances = true;

  // Without a screen the game would run unseen: it says why and ends before it takes the
  // single-instance lock (a later start on a working display must not find it taken).
  host::StartGraphicsDriverWarmUp();
  const std::string problem = host::ScreenProblem();
  LogStartupStage("video library started");
  if (!problem.empty()) {
    const char* display = std::getenv("DISPLAY");
    std::fprintf(stderr, "No display can be reached (DISPLAY %s%s%s): %s. The game needs a screen and exits.\n",
                 display ? "is \"" : "is not set", display ? display : "", display ? "\"" : "", problem.c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  TPlatformData* pd = TPlatformData::Create(static_cast<host::HINSTANCE>(instance), static_cast<host::HINSTANCE>(previous), cmd,
                                            showMode, allowMultipleInstances);
  pd->SetCallbacks(draw, update, event, shutdown);

  if (hostWindowSwitch) {
    // The host window is a peer of the portal link; a value that names no window ends the
    // program as a bad handle does.
    uintptr_t handle = 0;
    HostWindowFrom(cmd, &handle);
    pd->SetHostWindow(reinterpret_cast<host::HWND>(handle));
    pd->SetHosted(true);
    TSettings::Set("activex", "1");
    if (!pd->GetHostWindow() || !host::IsWindow(pd->GetHostWindow())) {
      ReportStartupProblem(str::Format("%s names no window: the program exits (it runs inside the host window given in "
                                       "hexadecimal with -wnd=)",
                                       EscapeLogText(ArgumentText(FindArgument(cmd, "-wnd=")))));
      std::_Exit(-1);
    }
  }
  if (HasSwitch(cmd, "-msn")) PortalHost_InstallMsn();
  if (HasSwitch(cmd, "-zylom")) PortalHost_InstallZylom();
  if (HasSwitch(cmd, "-aol")) PortalHost_InstallAol();
  // The host page, named by "-wnd=", is the only peer whose commands the link takes.
  if (hostWindowSwitch && (HasSwitch(cmd, "-msn") || HasSwitch(cmd, "-zylom") || HasSwitch(cmd, "-aol") || HasPqOption()))
    PortalHost_Connect(ArgumentText(FindArgument(cmd, "-wnd=")));
  if (HasSwitch(cmd, "--axtest")) {
    pd->SetHostTest(true);
    pd->SetHosted(true);
  }
  pd->InitDataFolders(pd->GetAppName());
  const bool keepsLog = !pd->IsHosted() || HasPqOption();
  // What the single-instance lock found goes to standard error and into the log. A second copy
  // ends here: its log is the running copy's, which it writes its line into and keeps whole.
  const str notice = pd->GetInstanceNotice();
  if (notice.NotEmpty()) {
    std::fprintf(stderr, "%s\n", notice.c_str());
    std::fflush(stderr);
  }
  if (pd->IsSecondCopy()) {
    if (keepsLog) JoinLog(pd->GetUserDataFolder());
    DebugLog(notice);
    std::_Exit(0);
  }
  if (keepsLog) OpenLog(pd->GetUserDataFolder());
  LogStartupStage("log opened");
  if (notice.NotEmpty()) DebugLog(notice);
  ReportStartupProblems(pd);
  // The preferences database (opened by the facade for the computer identifier) finds this
  // installation's record by it.
  TSettings::Set("installkey", pd->GetProgramFolder());

  TPlatform* platform = new TPlatform(pd);
  if (pd->IsHostTest()) {
    pd->SetHostWindow(host::DXUTGetHWND());
    TSettings::Set("activex", "1");
  }
  TRenderer::Instance();
  TContainerFile::RegisterKinds();  // ".p3d" and ".dae" scene files
  new TSoundManager();
  TPlatform::InitSound();
  LogStartupStage("renderer and sound made");
  TSettings::Set("installkey", pd->GetProgramFolder());
  TSettings::Set("startupdir", pd->GetStartupFolder());
  if (cheat) TSettings::Set("cheatcode", CheatCodeFrom(cmd));
  for (const auto& [key, value] : OptionPairsFrom(cmd)) {
    // The developer unlock and the key of the enciphered files are not taken from the command
    // line: "cheatmode" is derived from the cheat code, and a new "encryptionkey" would make the
    // preferences unreadable.
    if (key == "cheatmode" || key == "encryptionkey") {
      DebugLog(str::Format("options=: the setting '%s' cannot be set from the command line", key));
      continue;
    }
    TPlatform::SetSetting(key, value);
  }
  if (HasPqOption()) PortalHost_InstallMsn();

  // Game-state plug-in modules (".ksmod" files of the program folder).
  LoadGameStateModules();

  TGameState* bus = TGameState::Instance();
  bus->SetState("cmdline", cmd);
  bus->SetState("commondatadir", pd->GetCommonDataFolder());
  bus->SetState("userdatadir", pd->GetUserDataFolder());

  RegisterFrameworkCallbacks(pd);
  host::DXUTSetCursorSettings(true, true);
  if (!GetSettingBool("nooshotkey")) host::DXUTSetShortcutKeySettings(true, true);

  if (init && init(cmd)) {
    TRenderer* renderer = TRenderer::Instance();
    renderer->PushViewport(renderer->GetViewport());
    host::DXUTMainLoop(nullptr);
    if (const int sig = host::GetTerminationSignal())
      DebugLog(str::Format<const char*>("%s received: the program ends", sig == SIGINT ? "SIGINT" : "SIGTERM"));
  } else {
    DebugLog("ksInit returned FALSE: going to immediate shutdown.");
  }

  if (TShutdownCallback s = pd->GetShutdownCallback()) s();
  if (TWindowManager* wm = pd->GetWindowManager()) wm->DestroyAllWindows();
  TGameState::DestroyInstance();
  delete platform;
  host::EndGraphicsDriverWarmUp();
  google::protobuf::ShutdownProtobufLibrary();
  return host::DXUTGetExitCode();
}

}  // namespace QM50
