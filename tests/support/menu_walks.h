#pragma once

// Walks through the main menu's windows that several running-game tests make on their way. Each
// is called once a frame from within one step of the test's steps (TRunSteps) and is true once
// it has come where it leads; a window that does not come within the walk's limit (frames of the
// step) fails the run with why.

#include "support/demo_points.h"
#include "support/game_run.h"
#include "support/run_steps.h"

namespace game_run {

// From the main menu to a new player's name requester: "Players" clicked once the menu takes
// clicks, "New player" once the players window does; true once the requester's name line takes
// typing. It keeps where it is in the step's parts; as its waits count the frames of the whole
// step, each limit is the sum of the waits' own up to it (4000 frames for the menu, 3000 for
// each window).
template <typename Step>
bool ToNewPlayerName(TRunSteps<Step>& steps) {
  switch (steps.Part()) {
    case 0:
      if (!steps.Until(MenuTakesClicks(), 4000, "the menu did not take clicks")) return false;
      Click(demo_points::kUsersX, demo_points::kUsersY);
      steps.ToPart(1);
      return false;
    case 1:
      if (!steps.Until(Ready("users_window"), 7000, "Players did not open the players window")) return false;
      Click(demo_points::kNewX, demo_points::kNewY);
      steps.ToPart(2);
      return false;
    default:
      return steps.Until(Ready("req_name_edit"), 10000, "New player did not ask for a name");
  }
}

// From a window opened from the main menu, once its way back has been clicked, on to the menu's
// plate at (x, y): the plate clicked once the window has closed and the menu takes clicks, and
// true then (within 3000 frames of the step).
template <typename Step>
bool ClickOnceBackAtMenu(TRunSteps<Step>& steps, const char* window, int x, int y, const char* why) {
  if (!steps.Until(!find_window(window) && MenuTakesClicks(), 3000, why)) return false;
  Click(x, y);
  return true;
}

}  // namespace game_run
