#include "core/application.h"
#include "core/debuglog.h"
#include "core/platform.h"
#include "core/renderer.h"
#include "core/settings.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace QM50;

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
  ++gDraws;
  TRenderer* r = TRenderer::Instance();
  if (r->BeginDraw()) r->EndDraw(1);
}
void Update(float) {
  if (++gUpdates == 3) {
    // The close box: the request is queued and reaches the game before the next update.
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = SDL_GetWindowID(host::GetSdlWindow(host::DXUTGetHWND()));
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
  }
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

TEST_F(RunApplicationTest, RunsTheLoopUntilTheGameQuitsAndReturnsItsCode) {
  const int code = RunApplication(nullptr, nullptr, "--multiple options=probe=1", 1, Init, Event, Draw, Update, Shutdown, false);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(gCalls, (std::vector<std::string>{"init --multiple options=probe=1", "close", "shutdown with facade"}));
  EXPECT_GE(gUpdates, 3);
  EXPECT_GE(gDraws, 1);
  EXPECT_EQ(TPlatform::Instance(), nullptr);
  EXPECT_EQ(TSettings::Get("probe", "gone"), "gone");  // the facade emptied the settings
  EXPECT_FALSE(host::IsWindow(host::DXUTGetHWND()));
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

}  // namespace
