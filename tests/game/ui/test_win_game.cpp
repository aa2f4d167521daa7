// The game window's pure rules: which board states let the pause window open, and where play
// starts for each combination of developer mode, replay and developer scene.

#include <gtest/gtest.h>

#include "board/game_states.h"
#include "ui/win_game.h"

namespace {

TEST(WinGame, OnlyGameBreakAndDraggingArePausable) {
  struct row {
    int state;
    bool pausable;
  };
  const row rows[] = {{kStateMenu, false}, {kStateGame, true},  {kStateEnd, false}, {kStateStart, false},
                      {kStateBreak, true}, {kStateDragging, true}, {-1, false},      {6, false}};
  for (const row& r : rows) EXPECT_EQ(win_game::is_pausable_state(r.state), r.pausable) << "state " << r.state;
}

TEST(WinGame, StartSceneFollowsDeveloperSceneAndReplay) {
  struct row {
    bool cheat;
    int restart;
    const char* scene_to_load;
    const char* scene;
    bool fresh;
  };
  const row rows[] = {
      // A player's game resumes its save, or starts in the cabin.
      {false, 0, "", "airship1", false},
      // The developer scene needs developer mode.
      {false, 0, "airship2", "airship1", false},
      {true, 0, "airship2", "airship2", true},
      {true, 0, "", "airship1", false},
      // A replay starts afresh in the cabin whatever the developer asked for.
      {true, 2, "airship2", "airship1", true},
      {false, 1, "", "airship1", true},
      {false, -3, "airship2", "airship1", true},
  };
  for (const row& r : rows) {
    const win_game::start_choice c = win_game::choose_start(r.cheat, r.restart, r.scene_to_load);
    EXPECT_STREQ(c.scene.c_str(), r.scene) << r.cheat << " " << r.restart << " " << r.scene_to_load;
    EXPECT_EQ(c.fresh, r.fresh) << r.cheat << " " << r.restart << " " << r.scene_to_load;
  }
}

}  // namespace
