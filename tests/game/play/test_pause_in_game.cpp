// The pause window in the running game, played by injected input on the offscreen device: the
// player clicks "play" on the main menu and the game screen opens on the start scene; a click
// on the game's pause button opens the pause screen, which holds the board paused (its game
// window frozen) over the dimmed scene; "Resume" closes it and play goes on. The program window
// losing the focus opens the same screen, and "Resume" closes it again. A last pause and "Main
// menu" save the game and bring the main menu back. The paused frame is saved beside the
// build to look at.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "board/board.h"
#include "board/game_states.h"
#include "core/app/application.h"
#include "core/app/platform.h"
#include "core/file/fileindex.h"
#include "core/file/settings.h"
#include "core/render/imagecodec.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_frame.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/sdl_click.h"
#include "support/tutorial_hint.h"
#include "ui/win_base_fx.h"

using namespace QM50;

namespace {

using namespace game_run;

TTutorialHintCloser gHint;  // closes the cabin's first-visit hint as a player would

using namespace demo_points;

TRunSteps<> gSteps;
TPlayClicker gPlay;
TScreenRest gRest;
std::vector<uint32_t> gPlaying, gPaused;
int gDepthOpen = -1, gDepthAfter = -1;
bool gFrozenOpen = false, gFrozenAfter = true, gPauseShown = false, gPauseGone = false, gBackToMenu = false;
bool gSaved = false, gFocusPause = false, gFocusResumed = false;

// The middle of the game's pause button.
void ClickPauseButton() {
  TWindow* button = find_window("game_pause");
  if (!button) return gSteps.Fail("no pause button");
  const TRect rc = button->GetGlobalRect();
  Click((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
}

std::vector<uint32_t> Capture() {
  std::vector<uint32_t> px = ReadGameFrame(kWidth, kHeight);
  if (px.empty()) gSteps.Fail("no frame read back");
  return px;
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  gRest.Look();
  board* b = GameBoard();
  auto* game = win_base_fx::Cast(find_window("game_window"));
  switch (gSteps.Now()) {
    case 0:
      // The menu: "play", given again until the game's screen opens.
      if (PlayUntilBoard(gSteps, gPlay)) gSteps.Next();
      return;
    case 1:
      // The start scene loaded and played a while.
      if (!gSteps.Until(b && b->get_current_scene() && b->states().root_id() == kStateGame, 8000, "the game did not start"))
        return;
      gSteps.Next();
      return;
    case 2:
      // Play with nothing over the scene (the hint closed, the fade-in over) and the pause button
      // taking clicks.
      if (!gSteps.Until(SceneOpen(b, b && b->get_current_scene() ? b->current_scene_name().c_str() : "") &&
                            Ready("game_pause"),
                        4000, "the start scene did not open for play"))
        return;
      gPlaying = Capture();
      ClickPauseButton();
      gSteps.Next();
      return;
    case 3:
      // The pause screen, once it has settled (the screen at rest).
      if (!gSteps.WaitFor(find_window("pause_window") && gRest.AtRest(10), 600)) return;
      gPaused = Capture();
      gPauseShown = find_window("pause_window") != nullptr;
      gDepthOpen = b ? b->pause_depth() : -1;
      gFrozenOpen = game && game->is_inactive();
      gSaved = EncodePngImage(str("user:pause-in-game.png"), 0, kWidth, kHeight, kWidth * 4, gPaused.data());
      if (gSaved) {
        std::error_code error;
        gSaved = std::filesystem::copy_file(ResolveFileNameEx(str("user:pause-in-game.png"), true, nullptr).c_str(),
                                            std::string(KS_TEST_BINARY_DIR) + "/pause-in-game.png",
                                            std::filesystem::copy_options::overwrite_existing, error);
      }
      Click(kResumeX, kResumeY);
      gSteps.Next();
      return;
    case 4:
      if (!gSteps.WaitFor(!find_window("pause_window"), 600)) return;
      gPauseGone = find_window("pause_window") == nullptr;
      gDepthAfter = b ? b->pause_depth() : -1;
      gFrozenAfter = !game || game->is_inactive();
      // The player switches to another program (the window may have had the focus or not).
      Focus(true);
      Focus(false);
      gSteps.Next();
      return;
    case 5:
      gFocusPause = find_window("pause_window") && b && b->pause_depth() == 1;
      if (!gSteps.WaitFor(gFocusPause, 600)) return;
      Focus(true);
      Click(kResumeX, kResumeY);
      gSteps.Next();
      return;
    case 6:
      gFocusResumed = !find_window("pause_window") && b && b->pause_depth() == 0;
      if (!gSteps.WaitFor(gFocusResumed, 600)) return;
      ClickPauseButton();
      gSteps.Next();
      return;
    case 7:
      // "Main menu", given again until it takes: the game saves, then its layer goes and the
      // menu is back.
      if (find_window("menu_window") && !find_window("game_window")) {
        gBackToMenu = true;
        gSteps.Finish();
        return;
      }
      if (find_window("pause_window") && gSteps.Every(60)) Click(kMenuX, kMenuY);
      if (gSteps.Over(4000)) gSteps.Fail("no way back to the menu");
      return;
    default:
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 20000); }

int Bright(uint32_t c) { return int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF); }
uint32_t At(const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y) * kWidth + size_t(x)]; }
int MeanBright(const std::vector<uint32_t>& px, int left, int top, int right, int bottom) {
  long sum = 0, n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x, ++n) sum += Bright(At(px, x, y));
  return n ? int(sum / n) : 0;
}
int BrassIn(const std::vector<uint32_t>& px, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const uint32_t c = At(px, x, y);
      const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
      n += r > b + 0x40 && g > b ? 1 : 0;
    }
  return n;
}

void RunAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("pause-in-game-test", game_init_callback, Draw, Update);
  if (gPlaying.empty() || gPaused.empty()) {
    std::fprintf(stderr, "code %d, phase %d, no frames (%s)\n", code, gSteps.Now(), gSteps.Failure().c_str());
    std::_Exit(1);
  }
  // The scene left of the pause board is dimmed; the board's brass rim shows.
  const int lit = MeanBright(gPlaying, 20, 20, 280, 560), dimmed = MeanBright(gPaused, 20, 20, 280, 560);
  const int rim = BrassIn(gPaused, 302, 200, 330, 560);
  std::fprintf(stderr,
               "code %d, shown %d depth %d frozen %d, gone %d depth %d frozen %d, focus %d %d, menu %d, saved %d (%s)\n"
               "lit %d dimmed %d rim %d\n",
               code, gPauseShown ? 1 : 0, gDepthOpen, gFrozenOpen ? 1 : 0, gPauseGone ? 1 : 0, gDepthAfter,
               gFrozenAfter ? 1 : 0, gFocusPause ? 1 : 0, gFocusResumed ? 1 : 0, gBackToMenu ? 1 : 0, gSaved ? 1 : 0, gSteps.Failure().c_str(), lit, dimmed, rim);
  const bool looks = dimmed * 10 < lit * 8 && rim > 3000;
  std::_Exit(looks ? 0 : 1);
}

TEST(PauseInGame, ThePauseButtonAndLostFocusPauseTheGameResumeGoesOnAndMainMenuSavesAndLeaves) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndCheck(), ::testing::ExitedWithCode(0),
              "code 0, shown 1 depth 1 frozen 1, gone 1 depth 0 frozen 0, focus 1 1, menu 1, saved 1");
}

}  // namespace
