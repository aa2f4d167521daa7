#pragma once

// The start after a run that ended the program during play, as a player makes it: on the menu,
// before Play, whether the saving marker was left behind and whether a whole save is stored;
// then Play again until the saved game is loaded and played, where the test reads it.

#include <functional>
#include <string>

#include "board/board.h"
#include "core/file/file.h"
#include "persist/profiles.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/game_run.h"
#include "support/run_steps.h"

namespace game_run {

class TResumedGame {
 public:
  // played: whether the resumed game has come far enough to be read.
  explicit TResumedGame(std::function<bool(board*)> played) : mPlayed(std::move(played)) {}

  // Called once a frame from the test's draw callback, after the game's draw, with the run's
  // steps at 0; true on the frame the resumed game is played (the steps are then at 2).
  bool Step(TRunSteps<>& steps) {
    board* b = GameBoard();
    switch (steps.Now()) {
      case 0:  // the menu, before Play
        if (!find_window("menu_window")) return false;
        mMarkerFound = QM50::FileExists("user:we_are_saving");
        if (profiles* store = game_profiles()) mSavedFlag = store->get_user_int("game_pers_saved_game", 0);
        steps.Next();
        return false;
      case 1:  // Play resumes the game
        if (b && b->persistence().is_loaded() && mPlayed(b)) {
          mScene = b->current_scene_name().c_str();
          steps.Next();
          return true;
        }
        if (!b && find_window("menu_window") && steps.Every(60)) Click(demo_points::kPlayX, demo_points::kPlayY);
        steps.Until(false, 6000, "the game did not resume");
        return false;
      default:
        return false;
    }
  }

  bool MarkerFound() const { return mMarkerFound; }
  // The stored flag of a whole save (-1 before the menu was reached).
  int SavedFlag() const { return mSavedFlag; }
  // The scene the game resumed in.
  const std::string& Scene() const { return mScene; }

 private:
  std::function<bool(board*)> mPlayed;
  bool mMarkerFound = true;
  int mSavedFlag = -1;
  std::string mScene;
};

}  // namespace game_run
