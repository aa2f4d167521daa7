// The running game's ember effect: the game's screen (clear, embers, the demo dialog) runs in a
// child process on the offscreen device; a finished frame shows warm sparks rising from the
// middle of the bottom edge, none anywhere else, and the dialog over the backdrop. The frame is saved beside the build
// to look at.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/app/application.h"
#include "core/file/fileindex.h"
#include "core/render/imagecodec.h"
#include "core/particles/luaparticlesystem.h"
#include "core/app/platform.h"
#include "core/base/random.h"
#include "core/base/rect.h"
#include "core/render/renderer.h"
#include "core/window/screenwindow.h"
#include "core/file/settings.h"
#include "core/base/vec.h"
#include "core/window/windowmanager.h"
#include "core/window/windowscript.h"
#include "flow/fx_embers.h"
#include "host/dxut/dxut.h"

using namespace QM50;

namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr int kCaptureFrame = 90;  // 1.5 s of fixed steps: past the sparks' 1.2 s life
constexpr float kStep = 1.0f / 60.0f;
constexpr int kSlices = 8;

fx_embers gEmbers;
bool gLoaded = false;
int gFrames = 0;
std::vector<uint32_t> gFrame;
bool gDialogOpen = false;
bool gSaved = false;
int gParticles = 0;

TWindowManager* Windows() { return TPlatform::Instance()->GetWindowManager(); }

bool Init(const char*) {
  TPlatform::Instance()->SetDisplayMode(kWidth, kHeight, false, false, 0);
  gLoaded = gEmbers.load(kWidth, kHeight);
  if (TRandom* random = TLuaParticleSystem::GetSharedRandom()) random->Seed(7);
  // As the game sets it up: the screen does not clear over the backdrop and the embers.
  auto* screen = new TScreen();
  screen->SetClearBackground(false);
  Windows()->SetRootWindow(screen);
  auto* script = dynamic_cast<TWindowScript*>(Windows()->GetScript());
  if (!script) return false;
  script->DoLuaString("return function() DoModal('windows/demo.lua') end");
  return true;
}

bool Event(const TInputEvent& e) {
  Windows()->HandleEvent(e);
  return true;
}

void Draw() {
  TRenderer* r = TRenderer::Instance();
  if (!r->BeginDraw()) return;
  r->FillRect(TRect(0, 0, kWidth, kHeight), TVec4(0.08f, 0.09f, 0.12f, 1.0f));
  gEmbers.draw();
  Windows()->Draw();
  r->EndDraw(1);
  // The back buffer keeps the finished frame after it is shown.
  if (gFrames >= kCaptureFrame && gFrame.empty()) {
    host::UINT w = 0, h = 0;
    if (!host::DXUTGetD3D9Device()->ReadBackBufferForTest(&gFrame, &w, &h) || int(w) != kWidth || int(h) != kHeight) {
      std::fprintf(stderr, "no frame read back\n");
      TPlatform::Instance()->Quit(1);
      return;
    }
    // The back buffer has no alpha to keep: the picture is opaque.
    for (uint32_t& c : gFrame) c |= 0xFF000000u;
    gDialogOpen = Windows()->GetTopModal() != nullptr;
    gParticles = gEmbers.particle_count();
    // Written in the game's user folder, then copied beside the build to look at.
    gSaved = EncodePngImage(str("user:game-embers.png"), 0, kWidth, kHeight, kWidth * 4, gFrame.data());
    std::error_code error;
    if (gSaved)
      gSaved = std::filesystem::copy_file(ResolveFileNameEx(str("user:game-embers.png"), true, nullptr).c_str(),
                                          std::string(KS_TEST_BINARY_DIR) + "/game-embers.png",
                                          std::filesystem::copy_options::overwrite_existing, error);
    TPlatform::Instance()->Quit(0);
  }
}

void Update(float elapsed) {
  // Fixed steps, so the frame does not depend on how fast the device runs; each given in short
  // slices, as a fast machine's frames would be, which must not slow the sparks down.
  for (int i = 0; i < kSlices; ++i) gEmbers.update(kStep / kSlices);
  Windows()->Update(elapsed);
  if (++gFrames > kCaptureFrame + 400) TPlatform::Instance()->Quit(2);
}

void Shutdown() { gEmbers.unload(); }

uint32_t Red(uint32_t c) { return (c >> 16) & 0xFF; }
uint32_t Green(uint32_t c) { return (c >> 8) & 0xFF; }
uint32_t Blue(uint32_t c) { return c & 0xFF; }
// An ember's colour: bright red well above its blue, against the dark blue-grey backdrop.
bool Warm(uint32_t c) { return Red(c) > 0x60 && Red(c) > Blue(c) + 0x30 && Red(c) >= Green(c); }

int WarmIn(const TRect& rc) {
  int n = 0;
  for (int y = rc.top; y < rc.bottom; ++y)
    for (int x = rc.left; x < rc.right; ++x) n += Warm(gFrame[size_t(y) * kWidth + size_t(x)]);
  return n;
}

void RunGameScreenAndCheck() {
  if (chdir(KS_SOURCE_DIR) != 0) std::_Exit(3);
  TPlatform::LoadSettingsFile();
  TSettings::Set("gamename", "embers-game-test");
  const int code = RunApplication(nullptr, nullptr, "--multiple", 1, Init, Event, Draw, Update, Shutdown, false);
  if (gFrame.empty()) {
    std::fprintf(stderr, "code %d, loaded %d, no frame\n", code, gLoaded ? 1 : 0);
    std::_Exit(1);
  }
  // The panel is 400 x 220, centred; the sparks rise at most about 150 pixels from the middle
  // of the bottom edge.
  const TRect panel(kWidth / 2 - 200, kHeight / 2 - 110, kWidth / 2 + 200, kHeight / 2 + 110);
  const int plume = WarmIn(TRect(kWidth / 2 - 80, kHeight - 170, kWidth / 2 + 80, kHeight));
  // Sparks high above the source: they rise at the script's speed.
  const int risen = WarmIn(TRect(kWidth / 2 - 80, kHeight - 170, kWidth / 2 + 80, kHeight - 40));
  // The dialog's picture has a sun of its own.
  const int elsewhere = WarmIn(TRect(0, 0, kWidth, kHeight)) - plume - WarmIn(panel);
  // The dialog's backdrop covers the panel's centre, not the clear colour.
  const uint32_t centre = gFrame[size_t(panel.top + 110) * kWidth + size_t(panel.left + 200)];
  const bool dialogDrawn = gDialogOpen && centre != gFrame[0];
  std::fprintf(stderr, "code %d, loaded %d, particles %d, saved %d, plume %d, risen %d, elsewhere %d, dialog %d\n",
               code, gLoaded ? 1 : 0, gParticles, gSaved ? 1 : 0, plume, risen, elsewhere, dialogDrawn ? 1 : 0);
  const bool ok = code == 0 && gLoaded && gParticles > 100 && gSaved && plume > 300 && risen > 100 && elsewhere == 0 && dialogDrawn;
  std::_Exit(ok ? 0 : 1);
}

TEST(EmbersInTheGame, WarmSparksRiseFromTheBottomBehindTheDialog) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunGameScreenAndCheck(), ::testing::ExitedWithCode(0), "loaded 1, particles [0-9]+, saved 1, plume [0-9]+, risen [0-9]+, elsewhere 0, dialog 1");
}

}  // namespace
