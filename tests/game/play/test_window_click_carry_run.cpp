// Click-to-carry in the game's 1024 x 768 window after Alt+Enter, played by injected SDL input on a
// display of its own (an Xvfb driven through SDL's X11 driver) at 1280 x 1024 and 1920 x 1080,
// as a player who starts in full screen and switches to the window at the main menu:
// - in the window the game's pointer lies where the mouse is (no offset left from full screen);
// - on the deck, the crank in the bar's first slot is picked up by quick clicks (down and up
//   within a frame) and by presses held 0.15 s, each put back by the right button, rounds in a
//   row; then the window goes to full screen and back, and the rounds are played again.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/game_main.h"
#include "base/game_mouse.h"
#include "board/game_states.h"
#include "board/t5_board.h"
#include "core/app/platform.h"
#include "support/demo_points.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/story_route.h"
#include "support/tutorial_hint.h"
// Last: Xlib's macros.
#include "support/screen_run.h"

using namespace QM50;

namespace {

using namespace game_run;
using namespace screen_run;
using story_route::GameBoard;
using story_route::Playing;

constexpr int kProbeX = 300, kProbeY = 200;
constexpr int kAwayX = 600, kAwayY = 300;
// Rounds of each kind of click, before and after the switch to full screen and back.
constexpr int kRounds = 4;
constexpr uint64_t kHoldMs = 150;

TTutorialHintCloser gHint;
TRunChecks gChecks;

enum phase { kMenu, kWindowed, kProbe, kPlay, kCabin, kDeck, kRound, kPicked, kPutBack, kFull, kWindowAgain, kDone };
TRunSteps<phase> gSteps(kMenu, &gChecks);
TPlayClicker gPlay(ClickGame);

struct run_record {
  bool started_full = false, windowed = false, full_again = false, windowed_again = false;
  float probe_x = -1, probe_y = -1;
  int slot_x = 0, slot_y = 0;
  // The rounds played in this window and how many picked the crank up, quick and held.
  int round = 0, quick_picked = 0, held_picked = 0;
  int quick_picked_again = 0, held_picked_again = 0;
  uint64_t pressed_at = 0;
  bool released = true;
} gRun;

t5_board* Board() { return GameBoard(); }
bool CrankInSlot(t5_board* b) { return story_route::FirstInBar(b, "crank"); }
bool Carrying(t5_board* b) {
  return b && b->states().root_id() == kStateDragging && b->inventory().held_item() &&
         b->inventory().held_item()->get_name() == "crank";
}
bool InGame(t5_board* b) { return b && b->states().root_id() == kStateGame && !b->change_pending(); }
// The first-visit hints, closed by their button in the window's own coordinates.
void CloseHints() {
  if (Ready("req_tutorial_ok") && gSteps.Again(60)) ClickGame(demo_points::kHintOkX, demo_points::kHintOkY);
}
// Odd rounds hold the press, even ones click quickly.
bool HeldRound() { return gRun.round % 2 == 1; }

void Draw() {
  game_draw_callback();
  t5_board* b = Board();
  switch (gSteps.Now()) {
    case kMenu:
      if (!gSteps.Until(MenuTakesClicks(), 4000, "the menu did not come")) return;
      gRun.started_full = FullScreen();
      Key(SDLK_RETURN, KMOD_LALT);
      return gSteps.Next(kWindowed);
    case kWindowed:
      if (!gSteps.Until(!FullScreen() && MenuTakesClicks(), 1200, "Alt+Enter did not bring the window")) return;
      gRun.windowed = true;
      MoveGame(kProbeX, kProbeY);
      return gSteps.Next(kProbe);
    case kProbe:
      // The pointer's place as the game reads it, once a move has come.
      if (!gSteps.WaitFor(game_mouse_x() == float(kProbeX) && game_mouse_y() == float(kProbeY), 600)) return;
      gRun.probe_x = game_mouse_x();
      gRun.probe_y = game_mouse_y();
      return gSteps.Next(kPlay);
    case kPlay:
      if (!PlayUntilBoard(gSteps, gPlay)) return;
      return gSteps.Next(kCabin);
    case kCabin:
      CloseHints();
      if (Playing(b, "airship1") && story_route::Open(b) && !CrankInSlot(b) && gSteps.Again(60))
        ClickGame(story_route::kCrankX, story_route::kCrankY);
      if (!gSteps.Until(CrankInSlot(b), 4000, "the crank was not taken in the cabin")) return;
      b->change_scene("airship2", false, false, false);
      return gSteps.Next(kDeck);
    case kDeck: {
      CloseHints();
      if (!gSteps.Until(Playing(b, "airship2") && story_route::Open(b) && !find_window("req_tutorial_window"), 4000,
                        "the deck was not reached"))
        return;
      float x = 0, y = 0;
      b->inventory().slot_position(0, &x, &y);
      gRun.slot_x = int(x);
      gRun.slot_y = int(y);
      return gSteps.Next(kRound);
    }
    case kRound:
      // A round begins with the crank at rest in its slot and the pointer over it.
      if (!gSteps.Until(InGame(b) && CrankInSlot(b), 1200, "the crank did not rest in its slot")) return;
      MoveGame(gRun.slot_x, gRun.slot_y);
      if (HeldRound()) {
        PressGame(gRun.slot_x, gRun.slot_y);
        gRun.pressed_at = NowMs();
        gRun.released = false;
      } else {
        ClickGame(gRun.slot_x, gRun.slot_y);
      }
      return gSteps.Next(kPicked);
    case kPicked: {
      // The held press let go once it has been held its time.
      if (!gRun.released && NowMs() - gRun.pressed_at >= kHoldMs) {
        ReleaseGame(gRun.slot_x, gRun.slot_y);
        gRun.released = true;
      }
      if (!gSteps.WaitFor(gRun.released && Carrying(b), 600)) return;
      const bool picked = Carrying(b);
      int& count = HeldRound() ? (gRun.windowed_again ? gRun.held_picked_again : gRun.held_picked)
                               : (gRun.windowed_again ? gRun.quick_picked_again : gRun.quick_picked);
      count += picked ? 1 : 0;
      std::fprintf(stderr, "%s round %d (%s): %s\n", gRun.windowed_again ? "after the switch" : "first window", gRun.round,
                   HeldRound() ? "held" : "quick", picked ? "carried" : "NOT carried");
      if (picked) sdl_click::PushClick(X(kAwayX), Y(kAwayY), WindowId(), SDL_BUTTON_RIGHT);
      return gSteps.Next(kPutBack);
    }
    case kPutBack:
      if (!gSteps.Until(InGame(b) && CrankInSlot(b) && !Carrying(b), 1200, "the crank did not go back")) return;
      if (++gRun.round < 2 * kRounds) return gSteps.Next(kRound);
      gRun.round = 0;
      if (gRun.windowed_again) {
        TPlatform::Instance()->Quit(0);
        return gSteps.Next(kDone);
      }
      Key(SDLK_RETURN, KMOD_LALT);
      return gSteps.Next(kFull);
    case kFull:
      if (!gSteps.Until(FullScreen() && InGame(b), 1200, "Alt+Enter did not bring full screen")) return;
      gRun.full_again = true;
      Key(SDLK_RETURN, KMOD_LALT);
      return gSteps.Next(kWindowAgain);
    case kWindowAgain:
      if (!gSteps.Until(!FullScreen() && InGame(b), 1200, "Alt+Enter did not bring the window again")) return;
      gRun.windowed_again = true;
      return gSteps.Next(kRound);
    default:
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 40000); }

[[noreturn]] void PlayOn(int, int) {
  const int code = RunOnScreen(gHint, "window-click-carry-test", Draw, Update);
  gChecks(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 after its rounds");
  gChecks(gRun.started_full && gRun.windowed, "the game starts in full screen and Alt+Enter brings the window");
  std::fprintf(stderr, "probe at %d,%d read at %.0f,%.0f\n", kProbeX, kProbeY, gRun.probe_x, gRun.probe_y);
  gChecks(gRun.probe_x == float(kProbeX) && gRun.probe_y == float(kProbeY),
          "in the window the game reads the pointer where the mouse is");
  std::fprintf(stderr, "first window: quick %d of %d, held %d of %d; after the switch: quick %d, held %d\n",
               gRun.quick_picked, kRounds, gRun.held_picked, kRounds, gRun.quick_picked_again, gRun.held_picked_again);
  gChecks(gRun.quick_picked == kRounds && gRun.held_picked == kRounds,
          "in the window every quick and held click on the crank carries it");
  gChecks(gRun.full_again && gRun.windowed_again && gRun.quick_picked_again == kRounds &&
              gRun.held_picked_again == kRounds,
          "after full screen and back, every quick and held click on the crank carries it");
  gChecks.Exit();
}

TEST(WindowClickCarryRun, ClicksOnABarItemCarryItInTheWindowAfterAltEnter) {
  PlayOnScreens({{1280, 1024}, {1920, 1080}}, PlayOn);
}

}  // namespace
