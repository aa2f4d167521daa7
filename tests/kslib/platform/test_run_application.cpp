#include "core/application.h"
#include "core/debuglog.h"
#include "core/platform.h"
#include "core/renderer.h"
#include "core/settings.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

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

}  // namespace
