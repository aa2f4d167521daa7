// The game's entry and its five callbacks, in their first form: the game opens its window in
// the 1024 x 768 mode, draws embers rising from the bottom of a cleared frame behind the demo
// dialog, and ends on Escape or the close box.
// The game manager, the board and the windows take these callbacks over as they come.

#include <string>

#include "core/app/application.h"
#include "core/window/inputevent.h"
#include "core/app/platform.h"
#include "core/base/rect.h"
#include "core/render/renderer.h"
#include "core/window/screenwindow.h"
#include "core/file/settings.h"
#include "core/base/vec.h"
#include "core/window/windowmanager.h"
#include "core/window/windowscript.h"
#include "flow/fx_embers.h"
#include "host/win32/windowtypes.h"

using namespace QM50;

namespace {

constexpr int kGameWidth = 1024;
constexpr int kGameHeight = 768;
constexpr int kEscapeKey = 27;
const TVec4 kBackdrop(0.08f, 0.09f, 0.12f, 1.0f);

fx_embers gEmbers;

bool game_init(const char*) {
  TPlatform::Instance()->SetDisplayMode(kGameWidth, kGameHeight, false, true, 0);
  gEmbers.load(kGameWidth, kGameHeight);
  // The screen, and on it the demo dialog, run by the window script's coroutine.
  if (TWindowManager* windows = TPlatform::Instance()->GetWindowManager()) {
    // The draw callback paints the backdrop and the embers; the screen keeps them under the
    // dialog rather than clearing over them.
    auto* screen = new TScreen();
    screen->SetClearBackground(false);
    screen->SetBackgroundColor(kBackdrop);
    windows->SetRootWindow(screen);
    if (auto* script = dynamic_cast<TWindowScript*>(windows->GetScript()))
      script->DoLuaString("return function() DoModal('windows/demo.lua') end");
  }
  return true;
}

bool game_event(const TInputEvent& event) {
  const bool escape = event.type == TInputEvent::kKeyDown && event.param == kEscapeKey;
  if (event.type == TInputEvent::kCloseRequest || escape) TPlatform::Instance()->Quit(0);
  if (TWindowManager* windows = TPlatform::Instance()->GetWindowManager()) windows->HandleEvent(event);
  return true;
}

void game_draw() {
  TRenderer* renderer = TRenderer::Instance();
  if (!renderer->BeginDraw()) return;
  renderer->FillRect(TRect(0, 0, kGameWidth, kGameHeight), kBackdrop);
  gEmbers.draw();
  if (TWindowManager* windows = TPlatform::Instance()->GetWindowManager()) windows->Draw();
  renderer->EndDraw(1);
}

void game_update(float elapsed) {
  gEmbers.update(elapsed);
  if (TWindowManager* windows = TPlatform::Instance()->GetWindowManager()) windows->Update(elapsed);
}

void game_shutdown() { gEmbers.unload(); }

}  // namespace

int main(int argc, char** argv) {
  TPlatform::LoadSettingsFile();
  TPlatform::SetSetting("softwaretextureculling", "1");
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  return RunApplication(nullptr, nullptr, commandLine.c_str(), host::SW_SHOWNORMAL, game_init, game_event, game_draw, game_update,
                        game_shutdown, false);
}
