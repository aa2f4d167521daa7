#include "core/app/application.h"
#include "core/base/debuglog.h"
#include "core/app/platform.h"
#include "core/render/renderer.h"
#include "core/file/settings.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "platform/platformdata.h"
#include "support/waits.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <chrono>
#include <thread>

using namespace QM50;
using waits::Running;
using waits::WaitExit;
using waits::WaitForHandler;
using waits::WaitForSignalTaken;
using waits::WaitUntil;

extern char** environ;

namespace {

std::vector<std::string> gCalls;
int gUpdates = 0;
int gDraws = 0;
bool gInitResult = true;

bool Init(const char* commandLine) {
  gCalls.push_back(std::string("init ") + commandLine);
  if (!gInitResult) return false;
  TPlatform::Instance()->SetDisplayMode(320, 240, false, false, 0);
  return true;
}
bool Event(const TInputEvent& e) {
  if (e.type == TInputEvent::kCloseRequest) {
    gCalls.push_back("close");
    TPlatform::Instance()->Quit(3);
  }
  return true;
}
void Draw() {
  // The first frame holds the first screen's content (as the game's menu says in its draw).
  if (++gDraws == 1) NoteFirstContentDrawn();
  TRenderer* r = TRenderer::Instance();
  if (r->BeginDraw()) r->EndDraw(1);
}
void Update(float) {
  // The close box: the request is queued and reaches the game before the next update.
  if (++gUpdates == 3) host::PostMessage(host::DXUTGetHWND(), host::WM_CLOSE, 0, 0);
}
void Shutdown() {
  gCalls.push_back(TPlatform::Instance() ? "shutdown with facade" : "shutdown without facade");
}

class RunApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gCalls.clear();
    gUpdates = gDraws = 0;
    gInitResult = true;
    TPlatform::LoadSettingsFile();
    TSettings::Set("gamename", "run-application-test");
  }
  void TearDown() override { host::DXUTResetForTest(); }
};

// The whole run happens in a child process that ends without the exit-time leak check: with
// the sound device open for a run of frames, that check stumbles over the audio thread's state
// under some launchers (it is not a leak of this code).
void RunLoopAndCheck() {
  const int code = RunApplication(nullptr, nullptr, "--multiple options=probe=1", 1, Init, Event, Draw, Update, Shutdown, false);
  // The start-up time: one line after the first presented frame, with milliseconds.
  std::ifstream log(GetLogFileName().c_str(), std::ios::binary);
  std::stringstream text;
  text << log.rdbuf();
  const std::string all = text.str();
  int firstFrameLines = 0;
  bool wellFormed = true;
  for (size_t at = all.find("First frame presented "); at != std::string::npos;
       at = all.find("First frame presented ", at + 1)) {
    ++firstFrameLines;
    double self = -1, mono = -1;
    wellFormed = wellFormed &&
                 std::sscanf(all.c_str() + at, "First frame presented %lf s after start (monotonic clock %lf s)", &self, &mono) == 2 &&
                 self >= 0.0 && self < 60.0 && mono > 0.0 && all.compare(all.find(" s after", at) - 4, 1, ".") == 0;
  }
  // The first complete frame: one line, once that frame is presented.
  const size_t complete = all.find("First complete frame presented ");
  double completeSelf = -1, completeMono = -1;
  const bool completeOk =
      complete != std::string::npos && all.find("First complete frame presented ", complete + 1) == std::string::npos &&
      std::sscanf(all.c_str() + complete, "First complete frame presented %lf s after start (monotonic clock %lf s)",
                  &completeSelf, &completeMono) == 2 &&
      completeSelf >= 0.0 && completeSelf < 60.0 && completeMono > 0.0;
  const bool ok = code == 3 && firstFrameLines == 1 && wellFormed && completeOk &&
                  gCalls == std::vector<std::string>{"init --multiple options=probe=1", "close", "shutdown with facade"} &&
                  gUpdates >= 3 && gDraws >= 1 && TPlatform::Instance() == nullptr &&
                  TSettings::Get("probe", "gone") == "gone" && !host::IsWindow(host::DXUTGetHWND());
  std::fprintf(stderr, "code %d, updates %d, draws %d, calls %zu, first-frame lines %d%s%s\n", code, gUpdates, gDraws,
               gCalls.size(), firstFrameLines, wellFormed ? "" : " (malformed)", completeOk ? "" : " (no complete frame)");
  std::_Exit(ok ? 0 : 1);
}

TEST_F(RunApplicationTest, RunsTheLoopUntilTheGameQuitsAndReturnsItsCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunLoopAndCheck(), ::testing::ExitedWithCode(0), "code 3, ");
}

TEST_F(RunApplicationTest, FailedInitSkipsTheLoopButShutsDown) {
  gInitResult = false;
  const int code = RunApplication(nullptr, nullptr, "--multiple", 1, Init, Event, Draw, Update, Shutdown, false);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"init --multiple", "shutdown with facade"}));
  EXPECT_EQ(gUpdates, 0);
  std::ifstream log(GetLogFileName().c_str(), std::ios::binary);
  std::stringstream text;
  text << log.rdbuf();
  EXPECT_NE(text.str().find("ksInit returned FALSE: going to immediate shutdown."), std::string::npos);
}

// A per-user folder that cannot be made and a settings file that did not load are said on
// standard error (there is no log to write them to), and the program still runs.
TEST_F(RunApplicationTest, UnusableUserFolderAndSettingsAreReportedOnStandardError) {
  const TempFolder scratch("ks_runapp_");
  ASSERT_FALSE(scratch.path().empty());
  const std::string blocker = scratch.string() + "/file";
  std::ofstream(blocker) << "x";
  ScopedEnv data("XDG_DATA_HOME", blocker + "/data");  // under a file: no folder can be made
  TSettings::LoadFile("::no/such/settings.xml");
  gInitResult = false;
  testing::internal::CaptureStderr();
  const int code = RunApplication(nullptr, nullptr, "--multiple", 1, Init, Event, Draw, Update, Shutdown, false);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"init --multiple", "shutdown with facade"}));
  EXPECT_NE(err.find("Settings file ::no/such/settings.xml is missing; the defaults are used"), std::string::npos) << err;
  EXPECT_NE(err.find("The per-user folder cannot be made; nothing is saved this run"), std::string::npos) << err;
}

host::LRESULT PlainProc(host::HWND, host::UINT, host::WPARAM, host::LPARAM) { return 0; }

bool HostedInit(const char*) {
  TPlatform* p = TPlatform::Instance();
  TPlatformData* pd = p->GetPlatformData();
  gCalls.push_back(std::string("activex ") + TSettings::Get("activex", "").c_str());
  gCalls.push_back(pd->IsHosted() ? "hosted" : "not hosted");
  p->SetDisplayMode(320, 240, false, false, 0);
  // Alt+Enter does nothing in a host window (outside host-page mode).
  bool noFurther = false;
  pd->WindowProc(host::DXUTGetHWND(), host::WM_SYSKEYDOWN, host::VK_RETURN, host::KF_ALTDOWN_BIT, &noFurther);
  gCalls.push_back(p->IsFullscreen() ? "full screen" : "window");
  gCalls.push_back("queued " + std::to_string(pd->GetQueuedEventCount()));
  return false;
}

TEST_F(RunApplicationTest, HostWindowOfThisProcessRunsHosted) {
  host::WNDCLASS wc;
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = "run-application-host";
  host::RegisterClass(wc);
  host::HWND hostWindow = host::CreateWindowEx(0, "run-application-host", "host", 0, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hostWindow, nullptr);
  char line[64];
  std::snprintf(line, sizeof line, "-wnd=%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hostWindow)));
  const int code = RunApplication(nullptr, nullptr, line, 1, HostedInit, Event, Draw, Update, Shutdown, false);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"activex 1", "hosted", "window", "queued 0", "shutdown with facade"}));
  host::DestroyWindow(hostWindow);
  host::UnregisterClass("run-application-host");
}

// The switch inside another argument's value does not make the run hosted.
TEST_F(RunApplicationTest, HostWindowSwitchInsideAnotherArgumentIsNotTheSwitch) {
  auto init = [](const char*) {
    gCalls.push_back(std::string(TPlatform::Instance()->GetPlatformData()->IsHosted() ? "hosted" : "not hosted") + ", note " +
                     TSettings::Get("note", "").c_str());
    return false;
  };
  const int code =
      RunApplication(nullptr, nullptr, "--multiple options=note=my-wnd=1", 1, init, Event, Draw, Update, Shutdown, false);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"not hosted, note my-wnd=1", "shutdown with facade"}));
}

// A value that names no window ends the program with 255 and says why.
TEST_F(RunApplicationTest, HostWindowThatIsNoWindowEndsTheProgramWithAReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* line : {"-wnd=deadbeef", "--multiple -wnd=zz"}) {
    EXPECT_EXIT(RunApplication(nullptr, nullptr, line, 1, HostedInit, Event, Draw, Update, Shutdown, false),
                ::testing::ExitedWithCode(255), "-wnd=[a-z]+ names no window: the program exits")
        << line;
  }
}

// ---------------------------------------------------------------------------------------------
// Termination requests

// One SIGTERM while the loop runs ends the program in order: shutdown runs, exit code 0, and
// the log says why.
void RunUntilTerminated() {
  auto update = [](float) {
    if (++gUpdates == 3) kill(getpid(), SIGTERM);
  };
  const int code = RunApplication(nullptr, nullptr, "--multiple", 1, Init, Event, Draw, update, Shutdown, false);
  std::ifstream log(GetLogFileName().c_str(), std::ios::binary);
  std::stringstream text;
  text << log.rdbuf();
  const bool logged = text.str().find("SIGTERM received: the program ends") != std::string::npos;
  std::fprintf(stderr, "code %d, updates %d, logged %d, shutdown %d\n", code, gUpdates, int(logged),
               int(!gCalls.empty() && gCalls.back() == "shutdown with facade"));
  std::_Exit(0);
}

TEST_F(RunApplicationTest, OneTerminationRequestEndsTheLoopInOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunUntilTerminated(), ::testing::ExitedWithCode(0), "code 0, updates [3-9], logged 1, shutdown 1");
}

// Starts the endless-script program (tests/drivers/endless_script_driver.cpp) with the marker
// file, the time limit ("" for the program's own) and the script ("" for the endless loop), its
// standard error into errors.
pid_t StartEndlessScriptChild(const std::string& marker, const std::string& errors, const std::string& limit = "",
                              const std::string& code = "") {
  std::string program = KS_ENDLESS_SCRIPT_DRIVER;
  std::vector<std::string> args = {program, marker, limit};
  if (!code.empty()) args.push_back(code);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// A compiled loop that outlives the time limit by a margin ends the program by itself, as a
// second termination request would, and says which script ran too long: a frozen game is a
// player stuck for good.
TEST(TerminationRequest, EndlessCompiledScriptEndsTheProgramByItself) {
  const TempFolder scratch("ks_endless_");
  ASSERT_FALSE(scratch.path().empty());
  const std::string folder = scratch.string();
  const std::string marker = folder + "/looping";
  const std::string errors = folder + "/stderr.txt";
  const pid_t pid = StartEndlessScriptChild(marker, errors, "1");
  ASSERT_GT(pid, 0);
  // The limit (1 s) and the margin (10 s of the processor): on a loaded machine, where the loop
  // gets a small share of a processor, minutes on the clock; the bound only ends a hang.
  const int code = WaitExit(pid, 600);
  EXPECT_NE(code, -1000) << "the program froze for good";
  EXPECT_TRUE(std::filesystem::exists(marker)) << "the script never ran";
  EXPECT_EQ(code, -2000 - SIGTERM);
  std::ifstream in(errors);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("A script has run on the main thread for more than 1 seconds in compiled code and cannot be "
                      "stopped (the script [string \"local n = 0 while true do n = n + 1 end\"]"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("the program ends; what was saved stays and the next start resumes it"), std::string::npos)
      << text;
}

// A long compiled loop that does end is not cut because the machine is loaded: the program is
// ended for a stuck loop only once the loop has kept the processor busy for the limit and a
// margin, not after a time on the clock, which a loaded machine stretches. The load here: the
// child is let run 50 ms of every second once its loop has started, so the loop, a few seconds
// of work, takes far longer on the clock than the limit and any margin of the clock would allow.
TEST(TerminationRequest, LongCompiledLoopOnALoadedMachineIsNotEnded) {
  const TempFolder scratch("ks_endless_");
  ASSERT_FALSE(scratch.path().empty());
  const std::string folder = scratch.string();
  const std::string marker = folder + "/looping";
  const std::string errors = folder + "/stderr.txt";
  const pid_t pid = StartEndlessScriptChild(marker, errors, "1", "local x = 0 for i = 1, 2e9 do x = x + i end");
  ASSERT_GT(pid, 0);
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 600 && !std::filesystem::exists(marker) && !ended; ++i) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 240 && !ended; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(950));
    kill(pid, SIGCONT);
    ended = waitpid(pid, &status, WNOHANG) == pid;
  }
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  std::ifstream in(errors);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(ended) << "the loop did not end in four minutes";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status << "\n" << text;
  EXPECT_NE(text.find("the script ended"), std::string::npos) << text;
  EXPECT_EQ(text.find("the program ends"), std::string::npos) << text;
  // The load made the loop outlast the limit by far more than the clock's margin.
  EXPECT_GT(seconds, 1 + 20 + 2) << "the loop was too short to show the load";
}

TEST(TerminationRequest, EndlessScriptEndsOnTheSecondRequest) {
  const TempFolder scratch("ks_endless_");
  ASSERT_FALSE(scratch.path().empty());
  const std::string folder = scratch.string();
  const std::string marker = folder + "/looping";
  const std::string errors = folder + "/stderr.txt";
  const pid_t pid = StartEndlessScriptChild(marker, errors);
  ASSERT_GT(pid, 0);

  EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(marker); }, pid) && WaitForHandler(pid, SIGTERM))
      << "the child ended before its script ran";

  // The first request cannot be taken while the main thread loops; the second ends it. The second
  // is sent once the first has reached the program: two sent before that would merge into one.
  kill(pid, SIGTERM);
  EXPECT_TRUE(WaitForSignalTaken(pid, SIGTERM));
  EXPECT_TRUE(Running(pid));
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), -2000 - SIGTERM);
  std::ifstream in(errors);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("second termination request: the program ends at once"), std::string::npos) << text;
}

}  // namespace
