// The running game in full screen on displays of other shapes than its 1024 x 768 picture, each
// an Xvfb of its own driven through SDL's X11 driver, played by injected clicks at the display's
// own coordinates: the menu, the cabin with the pointer over the crank (the taking hand) and the
// village square. What the display shows (read from the X server) is the game's picture scaled
// with its proportions kept, centred between black bars; clicks land where the picture shows
// them. The screens are saved as shape-<w>x<h>-menu.png, -cabin.png and -village.png.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "board/board.h"
#include "board/cursor_manager.h"
#include "board/game_states.h"
#include "core/app/platform.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_frame.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/sdl_click.h"
#include "support/tutorial_hint.h"
#include "support/xvfb_display.h"
// Last: Xlib's macros.
#include "support/screen_run.h"
#include "support/story_route.h"

using namespace QM50;

namespace {

using namespace game_run;

using namespace demo_points;
using story_route::kCrankX, story_route::kCrankY;

TTutorialHintCloser gHint;
TRunChecks gChecks;

// The display and where the game's picture lies on it.
struct shape {
  int w = 0, h = 0;
  float scale = 1.0f;
  int left = 0, top = 0;
  int X(int x) const { return left + int((float(x) + 0.5f) * scale); }
  int Y(int y) const { return top + int((float(y) + 0.5f) * scale); }
} gShape;

enum phase { kMenu, kEnter, kPointing, kPointed, kDoor, kDeck, kSquare, kQuit, kDone };
TRunSteps<phase> gSteps(kMenu, &gChecks);
TFrameSettle gSettle;
// A capture in two steps: the back buffer right after the frame is drawn, the display at the
// start of the next frame, once that frame was presented.
const char* gCaptureName = nullptr;
std::vector<uint32_t> gBack;
std::vector<uint32_t> gCabinBefore;  // the cabin with the pointer away from the crank
int gHandId = -1, gPointerOverCrank = -1;
int gCaptures = 0;

// A click on the game's point (x, y), given where the display shows it.
void ClickGame(int x, int y) { sdl_click::PushClick(gShape.X(x), gShape.Y(y), WindowId()); }
void MoveGame(int x, int y) { sdl_click::PushMouse(SDL_MOUSEMOTION, gShape.X(x), gShape.Y(y), WindowId()); }
TCabinEntry gCabin(gHint, ClickGame);
bool Black(uint32_t c) { return Channel(c, 0) < 8 && Channel(c, 8) < 8 && Channel(c, 16) < 8; }

// The display against the frame it shows: the picture in its place at its scale, bars black.
void CheckScreen(const ScreenPicture& s, const std::vector<uint32_t>& back, const std::string& what) {
  if (s.w != gShape.w || s.h != gShape.h || back.empty()) {
    gChecks(false, (what + ": the screen or the frame could not be read").c_str());
    return;
  }
  int same = 0, all = 0;
  for (int y = 12; y < kHeight; y += 24)
    for (int x = 12; x < kWidth; x += 24) {
      ++all;
      same += Near(s.At(gShape.X(x), gShape.Y(y)), back[size_t(y) * kWidth + size_t(x)], 40) ? 1 : 0;
    }
  std::fprintf(stderr, "%dx%d %s: %d of %d points where the picture shows them\n", gShape.w, gShape.h, what.c_str(), same,
               all);
  gChecks(same * 10 >= all * 9, (what + ": the display shows the picture scaled with its proportions kept").c_str());
  if (gShape.left >= 4) {
    gChecks(Black(s.At(gShape.left / 2, gShape.h / 2)) && Black(s.At(gShape.w - 1 - gShape.left / 2, gShape.h / 2)),
            (what + ": black bars left and right").c_str());
  }
  if (gShape.top >= 4) {
    gChecks(Black(s.At(gShape.w / 2, gShape.top / 2)) && Black(s.At(gShape.w / 2, gShape.h - 1 - gShape.top / 2)),
            (what + ": black bars above and below").c_str());
  }
}

void TakeScreen() {
  if (!gCaptureName) return;
  SyncWithServer();
  const ScreenPicture s = ReadScreen();
  const std::string name = std::string("shape-") + std::to_string(gShape.w) + "x" + std::to_string(gShape.h) + "-" +
                           gCaptureName + ".png";
  gChecks(SaveGameFrame(s.px, s.w, s.h, name.c_str()), (name + " is saved").c_str());
  CheckScreen(s, gBack, gCaptureName);
  gCaptureName = nullptr;
  ++gCaptures;
}

void Capture(const char* name, const std::vector<uint32_t>& back) {
  gBack = back;
  gCaptureName = name;
}

void Draw() {
  TakeScreen();
  game_draw_callback();
  gHint.Step();
  board* b = GameBoard();
  switch (gSteps.Now()) {
    case kMenu:
      // The menu is captured once it takes clicks and its buttons have settled (their fade-in
      // over, their pictures in; the picture behind them moves on); the cabin entry then clicks
      // Play.
      gSettle.Box(kPlayX - 160, kPlayY - 40, kPlayX + 160, kPlayY + 40);
      if (!gSteps.UntilSettled(gSettle, Ready("main_menu_play"), 4000, "the menu did not settle")) return;
      Capture("menu", gSettle.Frame());
      gSettle.Box(0, 0, kWidth, kHeight);
      return gSteps.Next(kEnter);
    case kEnter:
      if (!gCabin.Step(gSteps)) return;
      gCabinBefore = gCabin.Frame();
      MoveGame(kCrankX, kCrankY);
      return gSteps.Next(kPointing);
    case kPointing: {
      // The pointer over the crank becomes the taking hand; the cabin is captured once its
      // frame has settled with the hand drawn.
      tirel_cursor* cursor = game_cursor();
      const bool hand = cursor && cursor->selected_id() == cursor->id_of("hand");
      if (!gSteps.UntilSettled(gSettle, hand && SceneOpen(b, "airship1"), 3000, "the pointer over the crank did not settle"))
        return;
      gHandId = cursor->id_of("hand");
      gPointerOverCrank = cursor->selected_id();
      Capture("cabin", gSettle.Frame());
      return gSteps.Next(kPointed);
    }
    case kPointed: {
      // The hand drawn by the game at the pointer: the frame differs there from the one before.
      const std::vector<uint32_t>& now = gBack;
      gChecks(Changed(now, gCabinBefore, kCrankX - 20, kCrankY - 8, kCrankX + 20, kCrankY + 32) > 60,
              "the pointer's image shows over the crank");
      return gSteps.Next(kDoor);
    }
    case kDoor:
      if (ScenePlayed(b, "airship2")) return gSteps.Next(kDeck);
      if (gSteps.Every(60) && SceneOpen(b, "airship1")) ClickGame(kDoorX, kDoorY);
      gSteps.Until(false, 4000, "the deck was not reached");
      return;
    case kDeck:
      if (ScenePlayed(b, "square")) return gSteps.Next(kSquare);
      if (gSteps.Every(60) && SceneOpen(b, "airship2")) ClickGame(kLadderX, kLadderY);
      gSteps.Until(false, 4000, "the square was not reached");
      return;
    case kSquare:
      // The square's rain moves all over it: it is captured once it is open.
      if (!gSteps.Until(SceneOpen(b, "square"), 4000, "the square did not open")) return;
      Capture("village", ReadGameFrame(kWidth, kHeight));
      return gSteps.Next(kQuit);
    case kQuit:
      // Once the display's capture is taken.
      if (gCaptureName) return;
      return gSteps.Finish(kDone);
    default:
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 30000); }

bool Init(const char* commandLine) { return game_init_callback(commandLine); }

[[noreturn]] void PlayOn(int w, int h) {
  gShape.w = w;
  gShape.h = h;
  gShape.scale = std::min(float(w) / float(kWidth), float(h) / float(kHeight));
  gShape.left = int((float(w) - float(kWidth) * gShape.scale) / 2.0f);
  gShape.top = int((float(h) - float(kHeight) * gShape.scale) / 2.0f);
  gHint.MapTo(gShape.scale, gShape.left, gShape.top);
  TCabinEntry::IgnoreMoving(gSettle);
  use_fresh_data_folder();
  const int code = RunGameProgram("display-shapes-test", Init, Draw, Update);
  gChecks(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 in the square");
  gChecks(gCaptures == 3, "the menu, the cabin and the square are captured");
  gChecks(gHandId > 0 && gPointerOverCrank == gHandId, "over the crank the pointer is the taking hand");
  gChecks.Exit();
}

TEST(DisplayShapesRun, FullScreenKeepsTheGamesProportionsFromTheMenuToTheVillage) {
  screen_run::PlayOnScreens({{1280, 1024}, {1920, 1080}}, PlayOn);
}

}  // namespace
