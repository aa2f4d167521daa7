// A draggable crate on the real board, on the offscreen device at 1024 x 768, carried by mouse
// input injected into the game's mouse state and the entity handler of a game window: the scene
// file (tests/fixtures/draggable/scenes/yard) puts a crate and an open hatch on the deck; the
// crate dragged onto the hatch is taken and stowed there (draggable-board-stowed.png), dropped on
// the bare deck or the inventory bar it stays where it lay and hears how the drag ended, and a
// locked crate or one that is no drop target is never carried.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/game_globals.h"
#include "base/game_frame_time.h"
#include "base/game_mouse.h"
#include "base/game_script.h"
#include "base/path_helper.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "board/t5_board.h"
#include "core/file/fileindex.h"
#include "core/file/stringtable.h"
#include "core/script/script.h"
#include "entities/ent_handler.h"
#include "entities/mouse_state.h"
#include "messages/message_manager.h"
#include "messages/msg_sets.h"
#include "objects/obj_draggable.h"
#include "persist/pers_io.h"
#include "properties/datatype.h"
#include "support/board_device_fixture.h"
#include "support/memory_pers_io.h"
#include "support/msg_fixture.h"

namespace {

using namespace QM50;

using board_test::kH;
using board_test::kW;
constexpr int kBarLeft = 112, kBarTop = 676, kBarW = 800, kBarH = 92;
constexpr float kCrateX = 300, kCrateY = 560;
constexpr float kHatchX = 760, kHatchY = 560;

class DraggableOnBoard : public board_test::BoardDeviceTest {
 protected:
  void SetUp() override {
    // The test scene's folder first, then the game's assets (the deck picture, settings, items).
    ASSERT_NO_FATAL_FAILURE(OpenBoardFolders("draggable-board-test", "draggable-board",
                                             {std::string(KS_SOURCE_DIR) + "/tests/fixtures/draggable"}));
    mouse_state::instance().reset();
    set_game_mouse_pos(0, 0);
    ASSERT_TRUE(script.DoFile("settings.lua"));
    ASSERT_TRUE(script.DoFile("scenes/items/scene.lua"));
    // "msg_send" over the board's objects in the current scene, as the game's Lua API gives it
    // (registered first, so the board's own replaces it where the board registers one).
    start_messages(mngr, generic, board_set, false);
    msg_test::bind_msg_send(script.GetState(), &mngr);
    b = std::make_unique<t5_board>();
    b->set_pers_io(new memory_pers_io);
    b->set_entity_handler(&handler);
    b->init("game", "lv");
    mngr.set_registry(b->registry());
    b->inventory().set_rect(kBarLeft, kBarTop, kBarW, kBarH);
    b->scene_layer_entity().set_rect(0, 0, kW, kH);
    ASSERT_TRUE(b->start_game("yard", true, true, false));
    for (int i = 0; i < 20 && !(b->get_current_scene() && b->states().root_id() == kStateGame); ++i) frame();
    ASSERT_STREQ(b->current_scene_name().c_str(), "yard");
    crate = dynamic_cast<obj_draggable*>(b->registry()->find(b->get_current_scene(), "crate"));
    hatch = dynamic_cast<obj_draggable*>(b->registry()->find(b->get_current_scene(), "hatch"));
    ASSERT_TRUE(crate && hatch);
  }
  void press(float x, float y) {
    move(x, y);
    mouse_state::instance().press(0, x, y);
    frame();
  }
  void release() {
    mouse_state::instance().release(0);
    frame();
  }
  // Moves in eight steps to (x1, y1) from (x0, y0), a frame each.
  void glide(float x0, float y0, float x1, float y1) {
    for (int i = 1; i <= 8; ++i) {
      move(x0 + (x1 - x0) * float(i) / 8.0f, y0 + (y1 - y0) * float(i) / 8.0f);
      frame();
    }
  }
  int count(const char* list) {
    script.DoLuaString((std::string("n = #") + list).c_str());
    return int(script.GetGlobalNumber("n"));
  }
  std::string last(const char* list, const char* key) {
    script.DoLuaString((std::string("r = tostring((") + list + "[#" + list + "] or {})." + key + ")").c_str());
    return script.GetGlobalString("r").c_str();
  }
  void crate_at(float* x, float* y) { crate->get_pos(x, y); }
  void drop_targets() {
    b->scene_layer_entity().add_drop_target("crate");
    b->scene_layer_entity().add_drop_target("hatch");
  }

  message_mngr_realm mngr;
  msg_generic_set generic;
  msg_board_set board_set;
  obj_draggable* crate = nullptr;
  obj_draggable* hatch = nullptr;
};

// Pixels that differ between two frames inside a rectangle centred on (cx, cy).
int changes(const std::vector<uint32_t>& a, const std::vector<uint32_t>& c, float cx, float cy, int half) {
  int n = 0;
  for (int y = int(cy) - half; y < int(cy) + half; ++y)
    for (int x = int(cx) - half; x < int(cx) + half; ++x)
      if (a[size_t(y) * kW + size_t(x)] != c[size_t(y) * kW + size_t(x)]) ++n;
  return n;
}

TEST_F(DraggableOnBoard, TheCrateCarriedOntoTheHatchIsStowedThere) {
  drop_targets();
  const std::vector<uint32_t> before = frame("draggable-board-before.png");

  press(kCrateX + 10, kCrateY + 5);
  glide(kCrateX + 10, kCrateY + 5, 520, 420);
  ASSERT_EQ(handler.get_drag_controller().dragged_object(), crate);
  EXPECT_TRUE(crate->is_drag_hidden());
  // In the air: drawn at the pointer (with no grab offset its centre), not where it lay.
  const std::vector<uint32_t> carried = frame("draggable-board-carried.png");
  EXPECT_GT(changes(before, carried, 520, 420, 30), 1500) << "the crate under the pointer";
  EXPECT_GT(changes(before, carried, kCrateX, kCrateY, 30), 1500) << "the deck where it lay";
  EXPECT_EQ(count("begun"), 1);
  // Points relative to the draggable.
  EXPECT_EQ(last("begun", "x"), "10");
  EXPECT_EQ(last("begun", "y"), "5");

  glide(520, 420, kHatchX + 20, kHatchY - 10);
  release();
  EXPECT_FALSE(handler.get_drag_controller().is_dragging());
  EXPECT_FALSE(crate->is_drag_hidden());
  ASSERT_EQ(count("hatch_drops"), 1);
  EXPECT_EQ(last("hatch_drops", "obj"), "crate");
  EXPECT_EQ(last("hatch_drops", "x"), "20");
  EXPECT_EQ(last("hatch_drops", "y"), "-10");
  // Taken by another drop target of the scene: the crate's own leave is not run.
  EXPECT_EQ(count("crate_leaves"), 0);
  float x = 0, y = 0;
  crate_at(&x, &y);
  EXPECT_FLOAT_EQ(x, kHatchX);
  EXPECT_FLOAT_EQ(y, kHatchY);
  const std::vector<uint32_t> stowed = frame("draggable-board-stowed.png");
  // The crate's boards over the hatch's dark hold.
  const uint32_t c = stowed[size_t(kHatchY) * kW + size_t(kHatchX) + 20];
  EXPECT_GT(int((c >> 16) & 0xFF), int(c & 0xFF) + 20) << std::hex << c;
  EXPECT_EQ(changes(carried, stowed, kCrateX, kCrateY, 30), 0) << "bare deck where it lay, as while carried";
}

TEST_F(DraggableOnBoard, DropsElsewhereLeaveTheCrateWhereItLay) {
  drop_targets();
  struct drop_case {
    const char* what;
    float x, y;
    bool click_mode;
    const char* wanted;
    const char* diff_ent;
  } cases[] = {
      {"on the bare deck", 500, 250, false, "true", "false"},
      {"on the inventory bar, which takes anything but items without effect", 400, 720, false, "true", "true"},
      {"back where it lay", kCrateX, kCrateY, false, "true", "false"},
      {"picked with a click, put on the bare deck with a click", 500, 250, true, "true", "false"},
  };
  int leaves = 0;
  for (const drop_case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.click_mode) {
      press(kCrateX, kCrateY);
      release();
      glide(kCrateX, kCrateY, c.x, c.y);
      ASSERT_TRUE(handler.get_drag_controller().is_dragging());
      press(c.x, c.y);
      release();
    } else {
      press(kCrateX, kCrateY);
      glide(kCrateX, kCrateY, 450, 450);
      ASSERT_TRUE(handler.get_drag_controller().is_dragging());
      glide(450, 450, c.x, c.y);
      release();
    }
    frame();
    EXPECT_FALSE(handler.get_drag_controller().is_dragging());
    EXPECT_FALSE(crate->is_drag_hidden());
    ASSERT_EQ(count("crate_leaves"), ++leaves);
    EXPECT_EQ(last("crate_leaves", "wanted"), c.wanted);
    EXPECT_EQ(last("crate_leaves", "diff_ent"), c.diff_ent);
    EXPECT_EQ(count("hatch_drops"), 0);
    float x = 0, y = 0;
    crate_at(&x, &y);
    EXPECT_FLOAT_EQ(x, kCrateX);
    EXPECT_FLOAT_EQ(y, kCrateY);
    EXPECT_TRUE(crate->hit_test(kCrateX, kCrateY));
  }
}

TEST_F(DraggableOnBoard, ALockedCrateOrOneThatIsNoDropTargetIsNotCarried) {
  // Not yet a drop target of the scene layer (unless the scene's on_enter made it one).
  if (!b->scene_layer_entity().is_drop_target(crate)) {
    press(kCrateX, kCrateY);
    glide(kCrateX, kCrateY, 500, 250);
    EXPECT_FALSE(handler.get_drag_controller().is_dragging());
    release();
    EXPECT_EQ(count("begun"), 0) << "the crate was never asked";
  }
  drop_targets();
  script.DoLuaString("crate_locked = true");
  press(kCrateX, kCrateY);
  glide(kCrateX, kCrateY, 500, 250);
  EXPECT_FALSE(handler.get_drag_controller().is_dragging());
  EXPECT_FALSE(crate->is_drag_hidden());
  release();
  EXPECT_GE(count("begun"), 1) << "asked, and it named nothing";
  EXPECT_EQ(count("crate_leaves"), 0);
  // Unlocked, the same gesture carries it.
  script.DoLuaString("crate_locked = false");
  press(kCrateX, kCrateY);
  glide(kCrateX, kCrateY, 500, 250);
  EXPECT_EQ(handler.get_drag_controller().dragged_object(), crate);
  release();
}

}  // namespace
