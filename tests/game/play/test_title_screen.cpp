// The title screen of the running game through the game's own callbacks, on the offscreen
// device, opened over the main menu: the title window over its picture, with
// the game's name in warm light across the middle. The frame is saved beside the build to look
// at; then a close of the window, given as an SDL event, ends the game with exit code 0.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "core/app/application.h"
#include "core/app/platform.h"
#include "core/base/rect.h"
#include "core/file/fileindex.h"
#include "core/file/settings.h"
#include "core/render/imagecodec.h"
#include "core/window/modalwindow.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "support/demo_points.h"
#include "support/game_run.h"

using namespace QM50;

namespace {

using namespace game_run;

using namespace demo_points;
// Time for the picture and the font to load.
constexpr auto kCaptureAfter = std::chrono::milliseconds(1000);

std::chrono::steady_clock::time_point gStart;
bool gPlayClicked = false;
std::vector<uint32_t> gFrame;
std::string gTop;
bool gSaved = false;
int gFrames = 0;

bool Init(const char* commandLine) {
  const bool ok = game_init_callback(commandLine);
  gStart = std::chrono::steady_clock::now();
  return ok;
}

void Draw() {
  game_draw_callback();
  if (!gFrame.empty() || std::chrono::steady_clock::now() - gStart < kCaptureAfter) return;
  if (!gPlayClicked) {
    // The title opens over the main menu in a layer of its own ("play" opens the game screen);
    // it gets its own second to load.
    gPlayClicked = true;
    TWindowManager* windows = TPlatform::Instance()->GetWindowManager();
    auto* layer = new TModalWindow();
    windows->PushModal(layer);
    windows->DoScriptFile(layer, "windows/title/title.lua");
    gStart = std::chrono::steady_clock::now();
    return;
  }
  // The back buffer keeps the finished frame after it is shown.
  host::UINT w = 0, h = 0;
  if (!host::DXUTGetD3D9Device()->ReadBackBufferForTest(&gFrame, &w, &h) || int(w) != kWidth || int(h) != kHeight) {
    std::fprintf(stderr, "no frame read back\n");
    TPlatform::Instance()->Quit(1);
    return;
  }
  for (uint32_t& c : gFrame) c |= 0xFF000000u;
  TWindowManager* windows = TPlatform::Instance()->GetWindowManager();
  if (TWindow* top = windows->GetTopModal()) gTop = top->GetName().c_str();
  gSaved = EncodePngImage(str("user:title-screen.png"), 0, kWidth, kHeight, kWidth * 4, gFrame.data());
  std::error_code error;
  if (gSaved)
    gSaved = std::filesystem::copy_file(ResolveFileNameEx(str("user:title-screen.png"), true, nullptr).c_str(),
                                        std::string(KS_TEST_BINARY_DIR) + "/title-screen.png",
                                        std::filesystem::copy_options::overwrite_existing, error);
  // The player closes the window.
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  e.window.windowID = SDL_GetWindowID(host::GetSdlWindow(host::DXUTGetHWND()));
  SDL_PushEvent(&e);
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gFrames, 3000); }

uint32_t Red(uint32_t c) { return (c >> 16) & 0xFF; }
uint32_t Green(uint32_t c) { return (c >> 8) & 0xFF; }
uint32_t Blue(uint32_t c) { return c & 0xFF; }
// The title's light amber (255, 214, 132), drawn smoothly: bright red, green a little lower,
// blue well below both.
bool TitleLight(uint32_t c) { return Red(c) > 0xD0 && Green(c) > 0xA0 && Green(c) < Red(c) && Blue(c) + 0x30 < Green(c); }

int TitleLightIn(const TRect& rc) {
  int n = 0;
  for (int y = rc.top; y < rc.bottom; ++y)
    for (int x = rc.left; x < rc.right; ++x) n += TitleLight(gFrame[size_t(y) * kWidth + size_t(x)]);
  return n;
}

void RunTitleAndCheck() {
  const int code = RunGameProgram("title-screen-test", Init, Draw, Update);
  if (gFrame.empty()) {
    std::fprintf(stderr, "code %d, no frame\n", code);
    std::_Exit(1);
  }
  // The middle of the name's box (the lighthouse's lamp lies right of it), and a band of the
  // same size above it.
  const int name = TitleLightIn(TRect(262, 420, 762, 484));
  const int above = TitleLightIn(TRect(262, 340, 762, 404));
  // The picture is drawn: the sky at the top is its deep blue, not the clear colour.
  const uint32_t sky = gFrame[size_t(20) * kWidth + 20];
  const bool picture = Blue(sky) > Red(sky) && Blue(sky) > 0x20;
  std::fprintf(stderr, "code %d, top '%s', saved %d, name %d, above %d, picture %d\n", code, gTop.c_str(),
               gSaved ? 1 : 0, name, above, picture ? 1 : 0);
  const bool ok = code == 0 && gTop == "title_window" && gSaved && name > 400 && above == 0 && picture;
  std::_Exit(ok ? 0 : 1);
}

TEST(TitleScreen, TheNameShowsOverTheHarbourPictureAndClosingTheWindowQuits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunTitleAndCheck(), ::testing::ExitedWithCode(0), "top 'title_window', saved 1, name [0-9]+, above 0, picture 1");
}

}  // namespace
