// The station's track on the real board of a developer build, over the game's content: the
// editor's click area takes a handler layer of its own while the track exists, and the layer
// goes with the track, so visiting the station again and again leaves the handler with the
// layers it had after the first visit.

#include <gtest/gtest.h>

#include "base/game_mouse.h"
#include "base/game_text.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "core/file/stringtable.h"
#include "persist/diary_progress.h"
#include "puzzles/obj_track.h"
#include "puzzles/puzzle_kinds.h"
#include "support/board_device_fixture.h"
#include "support/memory_pers_io.h"

namespace {

class TrackLayers : public board_test::BoardDeviceTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenBoardFolders("track-layers-test", "track-layers"));
    ASSERT_TRUE(strings.Load(QM50::str("strings.xml")));
    cache_text_table(&strings);
    mouse_state::instance().reset();
    set_game_mouse_pos(0, 0);
    ASSERT_TRUE(script.DoFile("settings.lua"));
    diary.init(script.GetState());
    b = std::make_unique<t5_board>();
    b->set_pers_io(new memory_pers_io);
    b->set_entity_handler(&handler);
    b->set_puzzle_kinds(puzzle_kinds());
    b->init("game", "lv");
    b->scene_layer_entity().set_rect(0, 0, board_test::kW, board_test::kH);
  }
  void TearDown() override {
    board_test::BoardDeviceTest::TearDown();
    cache_text_table(nullptr);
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

  QM50::TStringTable strings;
  diary_progress diary;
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
