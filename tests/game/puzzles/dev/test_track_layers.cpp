// The station's track on the real board of a developer build, over the game's content: the
// editor's click area takes a handler layer of its own while the track exists, and the layer
// goes with the track, so visiting the station again and again leaves the handler with the
// layers it had after the first visit.

#include <gtest/gtest.h>

#include "board/game_states.h"
#include "board/scene.h"
#include "puzzles/obj_track.h"
#include "support/game_content_board.h"

namespace {

class TrackLayers : public board_test::GameContentBoardTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenGameContent("track-layers-test", "track-layers"));
    MakeGameBoard();
  }
  // Enters the scene, its group loaded anew (every scene made again).
  void enter(const char* name) {
    b->change_scene(name, true, true, false);
    for (int i = 0; i < 200 && !(b->current_scene_name() == name && b->states().root_id() == kStateGame); ++i)
      frame();
    ASSERT_STREQ(b->current_scene_name().c_str(), name);
    frame();
  }
  obj_track* track() {
    return dynamic_cast<obj_track*>(b->registry()->find(b->get_current_scene(), "station_track"));
  }
};

TEST_F(TrackLayers, EachVisitOfTheStationLeavesTheHandlerItsLayers) {
  ASSERT_TRUE(b->start_game("station", true, true, false));
  for (int i = 0; i < 200 && !(b->get_current_scene() && b->states().root_id() == kStateGame); ++i) frame();
  ASSERT_STREQ(b->current_scene_name().c_str(), "station");
  ASSERT_NE(track(), nullptr);
  const int layers = handler.layer_count();
  for (int visit = 1; visit <= 3; ++visit) {
    SCOPED_TRACE(visit);
    ASSERT_NO_FATAL_FAILURE(enter("square"));
    EXPECT_EQ(handler.layer_count(), layers - 1) << "the track's layer went with it";
    ASSERT_NO_FATAL_FAILURE(enter("station"));
    ASSERT_NE(track(), nullptr);
    EXPECT_EQ(handler.layer_count(), layers);
  }
  b.reset();
  EXPECT_EQ(handler.layer_count(), 0) << "the board and its managers take theirs along";
}

}  // namespace
