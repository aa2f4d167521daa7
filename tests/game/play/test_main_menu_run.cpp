// The running game's first screen, the main menu, through the game's own callbacks and its
// real window script on the offscreen device: the storm's layers (sky, clouds, logo, rain)
// show around and under the buttons, the welcome line greets the first player. The frame is
// saved beside the build to look at; then a click on "quit", given as SDL events, ends the game
// with exit code 0. A new player's game opens in full screen (the default) with its device made
// once: opened as a window and switched afterwards, it would be made twice. The text calibration
// owed after the device is made runs once, after the first frame (which it would only delay).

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
#include "core/file/fileindex.h"
#include "core/file/settings.h"
#include "core/render/imagecodec.h"
#include "core/text/ksminivecdraw.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "support/demo_points.h"
#include "support/game_run.h"
#include "support/sdl_click.h"

using namespace QM50;

namespace {

using namespace game_run;

using namespace demo_points;
// Time for the pictures, the particles and the font to load and the rain to fill the screen.
constexpr auto kCaptureAfter = std::chrono::milliseconds(2000);
// The middle of the "quit" button.
constexpr int kQuitX = 512, kQuitY = 637;

std::chrono::steady_clock::time_point gStart;
std::vector<uint32_t> gFrame;
std::string gTop;
bool gMenu = false;
bool gSaved = false;
int gFrames = 0;
bool gFullscreen = false;
// Text calibrations when the game was set up, when its first frame was drawn, and when the
// menu was read.
int32_t gCalibrationsAtInit = -1, gCalibrationsAtFirstFrame = -1, gCalibrations = -1;

bool Init(const char* commandLine) {
  const bool ok = game_init_callback(commandLine);
  gStart = std::chrono::steady_clock::now();
  gFullscreen = TPlatform::Instance()->IsFullscreen();
  gCalibrationsAtInit = TKsMiniVecDraw::GetCalibrations();
  return ok;
}

void Draw() {
  game_draw_callback();
  if (gCalibrationsAtFirstFrame < 0) gCalibrationsAtFirstFrame = TKsMiniVecDraw::GetCalibrations();
  // Read once the owed text calibration has run (a frame or more after the first).
  if (!gFrame.empty() || std::chrono::steady_clock::now() - gStart < kCaptureAfter || TKsMiniVecDraw::GetCalibrations() == 0)
    return;
  host::UINT w = 0, h = 0;
  if (!host::DXUTGetD3D9Device()->ReadBackBufferForTest(&gFrame, &w, &h) || int(w) != kWidth || int(h) != kHeight) {
    std::fprintf(stderr, "no frame read back\n");
    TPlatform::Instance()->Quit(1);
    return;
  }
  for (uint32_t& c : gFrame) c |= 0xFF000000u;
  gCalibrations = TKsMiniVecDraw::GetCalibrations();
  TWindowManager* windows = TPlatform::Instance()->GetWindowManager();
  if (TWindow* top = windows->GetTopModal()) {
    gTop = top->GetName().c_str();
    gMenu = top->FindChildWindow("menu_window", -1) != nullptr;
  }
  gSaved = EncodePngImage(str("user:main-menu.png"), 0, kWidth, kHeight, kWidth * 4, gFrame.data());
  std::error_code error;
  if (gSaved)
    gSaved = std::filesystem::copy_file(ResolveFileNameEx(str("user:main-menu.png"), true, nullptr).c_str(),
                                        std::string(KS_TEST_BINARY_DIR) + "/main-menu.png",
                                        std::filesystem::copy_options::overwrite_existing, error);
  // The player clicks "quit".
  sdl_click::PushClick(kQuitX, kQuitY, SDL_GetWindowID(host::GetSdlWindow(host::DXUTGetHWND())));
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gFrames, 5000); }

uint32_t Red(uint32_t c) { return (c >> 16) & 0xFF; }
uint32_t Green(uint32_t c) { return (c >> 8) & 0xFF; }
uint32_t Blue(uint32_t c) { return c & 0xFF; }
uint32_t At(int x, int y) { return gFrame[size_t(y) * kWidth + size_t(x)]; }

template <class F>
int CountIn(int left, int top, int right, int bottom, F f) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) n += f(At(x, y)) ? 1 : 0;
  return n;
}

void RunMenuAndCheck() {
  const int code = RunGameProgram("main-menu-test", Init, Draw, Update);
  if (gFrame.empty()) {
    std::fprintf(stderr, "code %d, no frame\n", code);
    std::_Exit(1);
  }
  // The logo's amber letters across the top middle.
  const int logo = CountIn(212, 50, 812, 160, [](uint32_t c) { return Red(c) > 0xD0 && Green(c) > 0xA0 && Blue(c) + 0x30 < Green(c); });
  // The sky: blue over red in the top corners, where no cloud or button lies.
  const bool sky = Blue(At(8, 8)) > Red(At(8, 8)) && Blue(At(8, 8)) > 0x18;
  // The brass plates of the buttons.
  const int brass = CountIn(392, 240, 632, 600, [](uint32_t c) { return Red(c) > Blue(c) + 0x40 && Green(c) > Blue(c); });
  // Each device made logs its start-up line once.
  const std::string log = ReadRunLog();
  int devices = 0;
  for (size_t at = log.find("Start-up: device made"); at != std::string::npos; at = log.find("Start-up: device made", at + 1)) ++devices;
  std::fprintf(stderr,
               "code %d, top '%s', menu %d, saved %d, logo %d, sky %d, brass %d, full screen %d, devices %d, calibrations %d "
               "%d %d\n",
               code, gTop.c_str(), gMenu ? 1 : 0, gSaved ? 1 : 0, logo, sky ? 1 : 0, brass, gFullscreen ? 1 : 0, devices,
               int(gCalibrationsAtInit), int(gCalibrationsAtFirstFrame), int(gCalibrations));
  const bool ok = code == 0 && gMenu && gSaved && logo > 2000 && sky && brass > 20000 && gFullscreen && devices == 1 &&
                  gCalibrationsAtInit == 0 && gCalibrationsAtFirstFrame == 0 && gCalibrations == 1;
  std::_Exit(ok ? 0 : 1);
}

TEST(MainMenuRun, TheStormShowsUnderTheButtonsAndQuitEndsTheGame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunMenuAndCheck(), ::testing::ExitedWithCode(0), "code 0, top '[a-z_]*', menu 1, saved 1");
}

}  // namespace
