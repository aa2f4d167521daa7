// The cabin's first-visit hint stands on a still of the darkened screen, played by injected input
// on the offscreen device: the player clicks "play" and the hint opens over the start scene.
// Once the darkener has faded in over the paused game, the hint copies the screen drawn so far
// and from then on draws the copy instead of the game's windows and the darkener: the cabin's
// pictures are no longer drawn for every frame of the sparks, while the frames still change
// with the sparks, and the screen is the same pixel for pixel as before (away from the sparks,
// which move from frame to frame). The still is held in the device only (no memory copy) and
// the darkener's pictures are let go while it stands; a device reset, which clears the still,
// does not show it cleared: the screen stays the same pixel for pixel. Closing the hint brings the cabin's own drawing back.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "core/app/platform.h"
#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "host/d3d9/d3d9.h"
#include "host/dxut/dxut.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "ui/win_req_tutorial.h"

using namespace QM50;

namespace {

using namespace game_run;
using namespace demo_points;

TRunSteps<> gSteps;
TPlayClicker gPlay;

// The cabin's background drawn in the frame under way (counted by the renderer's observer).
int gBackgroundDraws = 0;
// Frames with the hint up: drawn live (the background drawn) and drawn on the still.
int gLiveFrames = 0, gStillFrames = 0, gStillFramesWithBackground = 0;
uint64_t gStillPresentedStart = 0, gStillPresented = 0;
// The last live frame's pixels (the frame the still was copied in) and the first frame on the still.
std::vector<uint32_t> gLive, gOnStill;
host::UINT gWidth = 0, gHeight = 0;
long gDiffering = -1;  // pixels that differ between the two, away from the sparks
size_t gStillCopyBytes = 1;  // the still's memory copy
int gStillFramesHoldingDarkener = 0;
int gFramesAfterReset = 0;
long gDifferingAfterReset = -1;  // pixels that differ from the live frame after a device reset
bool gStillAfterReset = false;
int gFramesAfterClose = 0, gAfterCloseWithBackground = 0;
float gHintX = 0, gHintY = 0;

win_req_tutorial* Hint() { return dynamic_cast<win_req_tutorial*>(find_window("req_tutorial_window")); }
bool ReadBack(std::vector<uint32_t>* pixels) {
  return host::DXUTGetD3D9Device()->ReadBackBufferForTest(pixels, &gWidth, &gHeight);
}

// Pixels whose colour differs between the frames (the back buffer's alpha is not shown) outside
// a box around the hint point, where the sparks play.
long Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size() || a.empty()) return -1;
  long n = 0;
  for (host::UINT y = 0; y < gHeight; ++y)
    for (host::UINT x = 0; x < gWidth; ++x) {
      if (std::abs(float(x) - gHintX) < 100.0f && std::abs(float(y) - gHintY) < 100.0f) continue;
      if ((a[size_t(y) * gWidth + x] ^ b[size_t(y) * gWidth + x]) & 0xFFFFFFu) ++n;
    }
  return n;
}

bool Init(const char* commandLine) {
  const bool ok = game_init_callback(commandLine);
  TRenderer::Instance()->SetObserver([](const TRenderCall& call) {
    if (call.op == TRenderCall::kBeginDraw) gBackgroundDraws = 0;
    if (call.op == TRenderCall::kDrawTexture && call.texture &&
        std::strstr(call.texture->GetName().c_str(), "scenes/airship1/background") != nullptr)
      ++gBackgroundDraws;
  });
  return ok;
}

void Draw() {
  game_draw_callback();
  win_req_tutorial* hint = Hint();
  switch (gSteps.Now()) {
    case 0:
      // The menu: "play", given again until the game's screen opens.
      if (PlayUntilBoard(gSteps, gPlay)) gSteps.Next();
      return;
    case 1:
      // The hint over the start scene, once the cabin's cut-scene is over.
      if (!gSteps.Until(hint && !SplashShown(), 8000, "no hint over the start scene")) return;
      gHintX = hint->hint_x();
      gHintY = hint->hint_y();
      gSteps.Next();
      return;
    case 2:
      // Live frames until the still is taken; the frame it is taken in (drawn live) is kept.
      if (!hint) return gSteps.Fail("the hint went");
      if (gBackgroundDraws > 0) ++gLiveFrames;
      if (!gSteps.Until(hint->still() != nullptr, 3000, "no still under the hint")) return;
      if (gBackgroundDraws == 0) return gSteps.Fail("the frame the still was taken in did not draw the cabin");
      if (!ReadBack(&gLive)) return gSteps.Fail("no read-back");
      gSteps.Next();
      return;
    case 3:
      // The first frame drawn on the still.
      if (!hint || !hint->still()) return gSteps.Fail("the still went");
      if (!ReadBack(&gOnStill)) return gSteps.Fail("no read-back");
      gDiffering = Differing(gLive, gOnStill);
      gStillCopyBytes = hint->still()->GetD3DTexture()->GetMemoryCopyBytesForTest();
      gStillPresentedStart = Presented();
      gSteps.Next();
      return;
    case 4:
      // A stretch on the still: the sparks move, the cabin is not drawn.
      if (!hint || !hint->still()) return gSteps.Fail("the still went");
      ++gStillFrames;
      if (gBackgroundDraws > 0) ++gStillFramesWithBackground;
      if (hint->get_darkener().holds_pictures()) ++gStillFramesHoldingDarkener;
      if (gStillFrames < 60) return;
      gStillPresented = Presented() - gStillPresentedStart;
      host::DXUTGetD3D9Device()->ForceDeviceLostForTest(1);
      gSteps.Next();
      return;
    case 5:
      // Frames after the device came back: the still is taken again, the screen as it was.
      if (!hint) return gSteps.Fail("the hint went at the reset");
      if (!gSteps.Until(!host::DXUTGetDeviceLost(), 2000, "the device stays lost")) return;
      if (++gFramesAfterReset < 20) return;
      if (!ReadBack(&gOnStill)) return gSteps.Fail("no read-back");
      gDifferingAfterReset = Differing(gLive, gOnStill);
      gStillAfterReset = hint->still() != nullptr;
      Click(kHintOkX, kHintOkY);
      gSteps.Next();
      return;
    case 6:
      if (!gSteps.Until(!hint, 2000, "the hint stays")) return;
      ++gFramesAfterClose;
      if (gBackgroundDraws > 0) ++gAfterCloseWithBackground;
      if (gFramesAfterClose < 10) return;
      gSteps.Finish();
      return;
    default:
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 20000); }

void RunAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("hint-still-test", Init, Draw, Update);
  std::fprintf(stderr,
               "code %d, phase %d (%s); live frames %d; on the still: %d frames, %d with the cabin drawn, %llu "
               "presented; %ld pixels differ; still's memory copy %zu bytes, %d frames on it hold the darkener's pictures; after a reset %ld pixels differ, "
               "still %s; after closing %d of %d frames draw the cabin\n",
               code, gSteps.Now(), gSteps.Failure().c_str(), gLiveFrames, gStillFrames, gStillFramesWithBackground,
               static_cast<unsigned long long>(gStillPresented), gDiffering, gStillCopyBytes, gStillFramesHoldingDarkener, gDifferingAfterReset,
               gStillAfterReset ? "taken again" : "none", gAfterCloseWithBackground, gFramesAfterClose);
  // The sparks still change the picture: nearly every frame on the still is presented.
  const bool moving = gStillFrames >= 60 && gStillPresented * 10 >= uint64_t(gStillFrames) * 8;
  const bool same = gDiffering == 0 && gStillCopyBytes == 0 && gStillFramesHoldingDarkener == 0;
  const bool survivesReset = gDifferingAfterReset == 0 && gStillAfterReset;
  const bool cabinBack = gFramesAfterClose >= 10 && gAfterCloseWithBackground == gFramesAfterClose;
  std::_Exit(code == 0 && gLiveFrames > 0 && gStillFramesWithBackground == 0 && moving && same && survivesReset && cabinBack ? 0 : 1);
}

TEST(HintStillRun, TheDarkenedCabinIsCopiedOnceAndTheSparksAloneAreDrawnOverTheCopy) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndCheck(), ::testing::ExitedWithCode(0), "code 0, phase 7 \\(\\)");
}

}  // namespace
