// Items dropped on the scenes of the demo, on the real board over the game's content: every
// clickable object of every scene either takes the item or refuses it with a text shown in the
// description box; a drop where no object is returns the item without a word.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/ent_scene.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "objects/obj_item.h"
#include "support/game_content_board.h"

namespace {

class RefusedDrops : public board_test::GameContentBoardTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenGameContent("refused-drops-test", "refused-drops"));
    StartMessages();
  }
  void play(const char* scene_name) {
    ASSERT_NO_FATAL_FAILURE(PlayScene(scene_name));
    frame();
  }
  obj_item* item(const char* name) {
    return dynamic_cast<obj_item*>(b->registry()->find(b->get_current_scene(), name));
  }
  // A point of the screen where the scene layer finds the object; false when there is none.
  bool point_on(object* o, float* x, float* y) {
    ent_scene& layer = b->scene_layer_entity();
    for (int py = 4; py < board_test::kH; py += 8)
      for (int px = 4; px < board_test::kW; px += 8)
        if (layer.object_at(float(px), float(py)) == o) {
          *x = float(px);
          *y = float(py);
          return true;
        }
    return false;
  }
  // The item dropped on the scene layer at the screen point, as the drag controller drops it.
  bool drop(obj_item* it, float x, float y) {
    ent_scene& layer = b->scene_layer_entity();
    float lx = 0.0f, ly = 0.0f;
    layer.get_pos(&lx, &ly);
    b->hide_description();
    return layer.drag_drop(it, x - lx, y - ly);
  }
};

// Each item of the demo on each object of each scene: taken, or refused with a text on show.
TEST_F(RefusedDrops, EveryObjectTakesTheItemOrSaysWhyNot) {
  for (const char* scene_name : {"airship1", "airship2", "ce_telescope", "square", "shop", "station", "village_map"}) {
    SCOPED_TRACE(scene_name);
    ASSERT_NO_FATAL_FAILURE(play(scene_name));
    for (const char* item_name : {"crank", "stack_crate_item"}) {
      SCOPED_TRACE(item_name);
      obj_item* it = item(item_name);
      ASSERT_NE(it, nullptr);
      const std::vector<object*> objects = b->get_current_scene()->objects();
      int tried = 0;
      for (object* o : objects) {
        float x = 0.0f, y = 0.0f;
        if (o == it || !point_on(o, &x, &y)) continue;
        SCOPED_TRACE(o->get_name().c_str());
        ++tried;
        if (drop(it, x, y)) continue;
        EXPECT_EQ(b->description().state(), description_box::kShown) << "refused in silence at " << x << "," << y;
        EXPECT_FALSE(b->last_description().IsEmpty());
      }
      EXPECT_GT(tried, 0);
    }
    b.reset();
  }
}

}  // namespace
