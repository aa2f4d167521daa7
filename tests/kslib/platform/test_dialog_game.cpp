// The demo dialog of the test fixtures in the running program: the window script made by the
// platform facade opens it, and a click given to the window system as an SDL event closes it
// with the button's name.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <lua.hpp>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/app/application.h"
#include "core/window/image.h"
#include "core/app/platform.h"
#include "core/render/renderer.h"
#include "core/window/screen.h"
#include "core/file/settings.h"
#include "core/window/windowmanager.h"
#include "core/window/windowscript.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "support/sdl_click.h"

using namespace QM50;

namespace {

// State shared by the callbacks below, which are plain functions and can capture nothing. It
// changes in the death test's child process only.
int gFrames = 0;
bool gClicked = false;
bool gPictureLoaded = false;
std::string gResult;

TWindowManager* Windows() { return TPlatform::Instance()->GetWindowManager(); }

// Gives the empty string for anything but a string, including a global not yet set. The text is
// copied before the pop, since Lua may free a string that is no longer on its stack.
std::string ScriptGlobal(const char* name) {
  lua_State* L = Windows()->GetScript()->GetLuaState();
  lua_getglobal(L, name);
  const char* s = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : "";
  std::string out = s;
  lua_pop(L, 1);
  return out;
}

bool Init(const char*) {
  TPlatform::Instance()->SetDisplayMode(640, 480, false, false, 0);
  Windows()->SetRootWindow(new TScreen());
  auto* script = dynamic_cast<TWindowScript*>(Windows()->GetScript());
  if (!script) return false;
  // demoResult is assigned only when DoModal returns, so it stays nil, read as empty, while the
  // dialog is open.
  script->DoLuaString("return function() demoResult = DoModal('windows/demo.lua') end");
  return true;
}

bool Event(const TInputEvent& e) {
  Windows()->HandleEvent(e);
  return true;
}

void Draw() {
  TRenderer* r = TRenderer::Instance();
  if (!r->BeginDraw()) return;
  Windows()->Draw();
  r->EndDraw(1);
}

// Clicks once, at frame 5, then polls demoResult until the dialog's answer appears and quits with
// 0. Quitting with 1 means that no ok button was found; 2 means that more than 400 frames went by,
// which keeps a lost click from hanging the test.
void Update(float elapsed) {
  Windows()->Update(elapsed);
  ++gFrames;
  if (!gClicked && gFrames == 5) {
    TWindow* top = Windows()->GetTopModal();
    TWindow* ok = top ? top->FindChildWindow("ok", -1) : nullptr;
    if (!ok) {
      std::fprintf(stderr, "the dialog did not open\n");
      TPlatform::Instance()->Quit(1);
      return;
    }
    // Looked up before the click, because the click closes the dialog that holds the picture.
    if (TImage* picture = TImage::Cast(top->FindChildWindow("picture", -1))) gPictureLoaded = picture->GetTexture() != nullptr;
    const TRect r = ok->GetGlobalRect();
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    const uint32_t id = SDL_GetWindowID(host::GetSdlWindow(host::DXUTGetHWND()));
    sdl_click::PushClick(x, y, id);
    gClicked = true;
  }
  gResult = ScriptGlobal("demoResult");
  if (!gResult.empty()) TPlatform::Instance()->Quit(0);
  if (gFrames > 400) TPlatform::Instance()->Quit(2);
}

void Shutdown() {}

// Never returns: every path ends in _Exit, which skips static destructors and exit handlers, so
// the exit code depends on the checks here alone.
void RunDemoAndCheck() {
  // The program runs from the fixture folder, whose "assets" holds the demo dialog.
  if (chdir(KS_FIXTURES_DIR "/demo") != 0) std::_Exit(3);
  TPlatform::LoadSettingsFile();
  TSettings::Set("gamename", "dialog-game-test");
  const int code = RunApplication(nullptr, nullptr, "--multiple", 1, Init, Event, Draw, Update, Shutdown, false);
  // The death test matches its pattern against this line on stderr, so the wording of the picture
  // and result parts must agree with it.
  std::fprintf(stderr, "code %d, frames %d, picture %d, result '%s'\n", code, gFrames, gPictureLoaded ? 1 : 0,
               gResult.c_str());
  std::_Exit(code == 0 && gResult == "ok" && gPictureLoaded ? 0 : 1);
}

TEST(DialogInTheGame, DoModalReturnsTheButtonClickedThroughSdlEvents) {
  // The threadsafe style runs the test binary anew for the child instead of going on from a bare
  // fork, so the program starts without state left by earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunDemoAndCheck(), ::testing::ExitedWithCode(0), "picture 1, result 'ok'");
}

}  // namespace
