// The inventory on the real board over the demo content, on the offscreen device at 1024 x 768,
// with mouse input injected into the game's mouse state and the entity handler of a game window:
// a click on the crank in the cabin flies it into the first slot of the bar (the flight lands,
// the slot shows it: board-inventory-crank.png); on the deck, the crank dragged onto the wheel
// is refused with one of the generic rejection texts and stays in the bar, dragged onto the
// winch it is used and the sail is set (board-inventory-sail.png); the wheel turns through its
// four states; a full bar refuses an item with the "inventory_full" text; deleting the scenes
// during a drag leaves nothing behind that points into them.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/game_globals.h"
#include "base/game_frame_time.h"
#include "base/game_mouse.h"
#include "base/game_random.h"
#include "base/game_script.h"
#include "base/path_helper.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "board/t5_board.h"
#include "core/base/random.h"
#include "core/file/fileindex.h"
#include "core/file/stringtable.h"
#include "core/script/script.h"
#include "entities/ent_handler.h"
#include "entities/mouse_state.h"
#include "objects/obj_item.h"
#include "objects/obj_switch.h"
#include "persist/pers_io.h"
#include "properties/datatype.h"
#include "support/board_device_fixture.h"
#include "support/memory_pers_io.h"

namespace {

using namespace QM50;

using board_test::kH;
using board_test::kW;
// The bar's slots as the game window's layout places them, and the first slot's centre.
constexpr int kBarLeft = 132, kBarTop = 676, kBarW = 760, kBarH = 92;
constexpr float kSlot0X = 179.5f, kSlot0Y = 722.0f;

TStringTable* gStrings = nullptr;
str strings_lookup(const str& id) { return gStrings ? gStrings->GetString(id) : id; }

class BoardInventory : public board_test::BoardDeviceTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenBoardFolders("board-inventory-test", "board-inventory"));
    ASSERT_TRUE(mStrings.Load(str("strings.xml")));
    gStrings = &mStrings;
    dt_set_text_lookup(strings_lookup);
    mouse_state::instance().reset();
    set_game_mouse_pos(0, 0);
    ASSERT_TRUE(script.DoFile("settings.lua"));
    ASSERT_TRUE(script.DoFile("scenes/items/scene.lua"));
    b = std::make_unique<t5_board>();
    b->set_pers_io(new memory_pers_io);
    b->set_entity_handler(&handler);
    b->init("game", "lv");
    // No game window here: the layout's rectangles are given as its layout gives them.
    b->inventory().set_rect(kBarLeft, kBarTop, kBarW, kBarH);
    b->scene_layer_entity().set_rect(0, 0, kW, kH);
    b->description().init(512, 636, 700, 60, nullptr);
  }
  void TearDown() override {
    b.reset();
    dt_set_text_lookup(nullptr);
    gStrings = nullptr;
    BoardDeviceTest::TearDown();
  }

  void frames(int n) {
    for (int i = 0; i < n; ++i) frame();
  }
  void click(float x, float y) {
    move(x, y);
    mouse_state::instance().press(0, x, y);
    frame();
    mouse_state::instance().release(0);
    frame();
  }
  // Press, move in steps and release: a press-and-move drag.
  void drag(float x0, float y0, float x1, float y1) {
    move(x0, y0);
    mouse_state::instance().press(0, x0, y0);
    frame();
    for (int i = 1; i <= 8; ++i) {
      move(x0 + (x1 - x0) * float(i) / 8.0f, y0 + (y1 - y0) * float(i) / 8.0f);
      frame();
    }
    mouse_state::instance().release(0);
    frame();
    frame();
  }
  int state() { return b->states().root_id(); }
  void enter(const char* name) {
    ASSERT_TRUE(b->start_game(name, true, true, false));
    for (int i = 0; i < 20 && !(b->get_current_scene() && state() == kStateGame); ++i) frame();
    ASSERT_STREQ(b->current_scene_name().c_str(), name);
  }
  // Pixels of the first slot's box that differ between two frames.
  static int slot_changes(const std::vector<uint32_t>& a, const std::vector<uint32_t>& c) {
    int n = 0;
    for (int y = kBarTop; y < kBarTop + kBarH; ++y)
      for (int x = kBarLeft; x < kBarLeft + 95; ++x)
        if (a[size_t(y) * kW + size_t(x)] != c[size_t(y) * kW + size_t(x)]) ++n;
    return n;
  }
  obj_item* crank() { return dynamic_cast<obj_item*>(b->items().find("crank")); }

  TStringTable mStrings;
};

TEST_F(BoardInventory, TheCrankFliesInAndIsUsedOnTheWinch) {
  EXPECT_EQ(b->inventory().max_slots(), 8);
  EXPECT_EQ(b->reject_text_count(), 5);
  enter("airship1");
  ASSERT_NE(crank(), nullptr);
  const std::vector<uint32_t> before = frame();

  // The click on the crank lying on the table: it flies into the first slot.
  click(392, 498);
  EXPECT_EQ(b->inventory().count(), 1);
  EXPECT_EQ(b->inventory().flights().running(), 1);
  EXPECT_EQ(b->inventory().item_at(0), nullptr) << "still flying";
  frames(3);
  frame("board-inventory-flight.png");
  frames(16);
  EXPECT_EQ(b->inventory().flights().running(), 0);
  ASSERT_EQ(b->inventory().item_at(0), crank());
  const std::vector<uint32_t> landed = frame("board-inventory-crank.png");
  EXPECT_GT(slot_changes(before, landed), 800) << "the first slot shows the crank";
  // Under the pointer the crank grows (inv_scale_fx) and shrinks back when the pointer leaves.
  move(kSlot0X, kSlot0Y);
  frames(2);
  const std::vector<uint32_t> hovered = frame("board-inventory-hover.png");
  move(600, 300);
  frames(2);
  EXPECT_GT(slot_changes(before, hovered), slot_changes(before, landed) + 300);
  EXPECT_EQ(slot_changes(before, frame()), slot_changes(before, landed));
  float rx = 0, ry = 0;
  crank()->get_scale(&rx, &ry);
  EXPECT_FLOAT_EQ(rx, 0.85f) << "drawing magnified leaves the resting scale";
  // The crank's brass at the slot's centre, warm against the dark cabin floor.
  const uint32_t c = landed[size_t(kSlot0Y) * kW + size_t(kSlot0X) - 8];
  EXPECT_GT(int((c >> 16) & 0xFF), int(c & 0xFF) + 40) << std::hex << c;

  // Up to the deck through the door.
  click(858, 420);
  for (int i = 0; i < 80 && !(state() == kStateGame && b->current_scene_name() == "airship2"); ++i) frame();
  ASSERT_STREQ(b->current_scene_name().c_str(), "airship2");
  scene* deck = b->get_current_scene();
  object* sail = b->registry()->find(deck, "sail");
  object* winch = b->registry()->find(deck, "winch");
  auto* wheel = dynamic_cast<obj_switch*>(b->registry()->find(deck, "wheel"));
  ASSERT_TRUE(sail && winch && wheel);
  EXPECT_FALSE(sail->is_active());
  frames(4);

  // The crank dragged onto the wheel: refused with a generic rejection, back in its slot.
  game_random().Seed(7);
  drag(kSlot0X, kSlot0Y, 880, 609);
  frames(2);
  frame("board-inventory-reject.png");
  EXPECT_EQ(state(), kStateGame);
  std::vector<str> rejects;
  for (int i = 0; i < 5; ++i) rejects.push_back(mStrings.GetString(str::Format("generic_reject%02i", i)));
  bool known = false;
  for (const str& t : rejects) known = known || t == b->last_description();
  EXPECT_TRUE(known) << b->last_description().c_str();
  EXPECT_EQ(wheel->get_state(), 0) << "the drop is no click on the wheel";
  EXPECT_EQ(b->inventory().item_at(0), crank());
  float sx = 0, sy = 0;
  crank()->get_scale(&sx, &sy);
  EXPECT_FLOAT_EQ(sx, 0.85f) << "at the bar's resting scale";
  EXPECT_FLOAT_EQ(crank()->get_alpha(), 1.0f);

  // Onto the winch: taken, the sail is set and the crank leaves the bar.
  drag(kSlot0X, kSlot0Y, 640, 585);
  frames(2);
  EXPECT_TRUE(sail->is_active());
  EXPECT_FALSE(winch->is_active());
  EXPECT_EQ(b->inventory().count(), 0);
  EXPECT_EQ(b->inventory().item_at(0), nullptr);
  EXPECT_EQ(state(), kStateGame);
  frames(20);
  const std::vector<uint32_t> set = frame("board-inventory-sail.png");
  // The canvas: pale paper where the storm sky was.
  const uint32_t canvas = set[size_t(300) * kW + 420];
  EXPECT_GT(int((canvas >> 8) & 0xFF), 150) << std::hex << canvas;

  // The wheel turns a quarter at each click, through its four states.
  std::vector<int> states;
  for (int i = 0; i < 4; ++i) {
    click(880, 609);
    frames(12);
    states.push_back(wheel->get_state());
    if (i == 0) frame("board-inventory-wheel.png");
  }
  EXPECT_EQ(states, (std::vector<int>{1, 2, 3, 0}));
}

TEST_F(BoardInventory, AFullBarRefusesAnItem) {
  enter("airship1");
  // Eight items of a test's own fill the bar.
  std::vector<std::unique_ptr<obj_item_2d>> items;
  for (int i = 0; i < 9; ++i) {
    items.push_back(std::make_unique<obj_item_2d>());
    items.back()->set_name(str::Format("thing%d", i));
    items.back()->set_board(b.get());
  }
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(b->add_item_to_inventory(items[size_t(i)].get(), 500, 300)) << i;
  EXPECT_EQ(b->inventory().count(), 8);
  // Full while they are still flying: the ninth, and the crank on the table, are refused.
  EXPECT_FALSE(b->add_item_to_inventory(items[8].get(), 500, 300));
  EXPECT_STREQ(b->last_description().c_str(), mStrings.GetString("inventory_full").c_str());
  click(392, 498);
  EXPECT_EQ(b->inventory().count(), 8);
  EXPECT_EQ(b->inventory().index_of(crank()), -1);
  frames(20);
  EXPECT_EQ(b->inventory().item_at(7), items[7].get());
  // The crank is still on the table and can be taken once there is room.
  EXPECT_TRUE(b->registry()->find(b->get_current_scene(), "crank_get")->is_active());
  b->inventory().remove_item(items[0].get());
  click(392, 498);
  EXPECT_EQ(b->inventory().count(), 8);
  EXPECT_EQ(b->inventory().index_of(crank()), 7);
}

TEST_F(BoardInventory, DeletingTheScenesDuringADragLeavesNoPointerIntoThem) {
  enter("airship1");
  click(392, 498);
  frames(20);
  ASSERT_EQ(b->inventory().item_at(0), crank());
  // A click-to-pick drag: the crank hangs under the pointer.
  click(kSlot0X, kSlot0Y);
  move(400, 300);
  frames(2);
  ASSERT_EQ(handler.get_drag_controller().dragged_object(), crank());
  EXPECT_EQ(state(), kStateDragging);
  b->delete_all_scenes();
  EXPECT_EQ(b->scene_layer_entity().get_scene(), nullptr);
  frames(2);
  // The drop finds no scene: refused, the crank stays in the bar.
  click(400, 300);
  frames(2);
  EXPECT_EQ(b->inventory().item_at(0), crank());
  EXPECT_FALSE(handler.get_drag_controller().is_dragging());
}

TEST_F(BoardInventory, ASaveLandsTheFlightsFirst) {
  enter("airship1");
  click(392, 498);
  ASSERT_EQ(b->inventory().flights().running(), 1);
  EXPECT_EQ(b->inventory().item_at(0), nullptr);
  b->save_now();
  EXPECT_EQ(b->inventory().flights().running(), 0);
  EXPECT_EQ(b->inventory().item_at(0), crank());
}

TEST_F(BoardInventory, TheRightButtonSendsAHeldItemBack) {
  enter("airship1");
  click(392, 498);
  frames(20);
  ASSERT_EQ(b->inventory().item_at(0), crank());
  click(kSlot0X, kSlot0Y);
  move(400, 300);
  frames(2);
  ASSERT_EQ(state(), kStateDragging);
  float sx = 0, sy = 0;
  crank()->get_scale(&sx, &sy);
  EXPECT_FLOAT_EQ(sx, 0.85f * 1.15f) << "held at item_scale_x";
  mouse_state::instance().press(1, 400, 300);
  frame();
  mouse_state::instance().release(1);
  frames(2);
  EXPECT_EQ(state(), kStateGame);
  EXPECT_FALSE(handler.get_drag_controller().is_dragging());
  EXPECT_EQ(b->inventory().flights().running(), 1) << "it flies back to its slot";
  EXPECT_EQ(b->inventory().count(), 1) << "and is not counted twice";
  frames(16);
  EXPECT_EQ(b->inventory().flights().running(), 0);
  EXPECT_EQ(b->inventory().item_at(0), crank());
  crank()->get_scale(&sx, &sy);
  EXPECT_FLOAT_EQ(sx, 0.85f);
  EXPECT_FLOAT_EQ(crank()->get_alpha(), 1.0f);
}

TEST_F(BoardInventory, TheSceneLayerUsesItemsAndCarriesDropTargets) {
  enter("airship2");
  ent_scene& layer = b->scene_layer_entity();
  float lx = 0, ly = 0;
  layer.get_pos(&lx, &ly);
  // An item on empty deck is refused; a plain object dropped there is taken.
  EXPECT_FALSE(layer.drag_drop(crank(), 100 - lx, 650 - ly));
  object plain;
  EXPECT_TRUE(layer.drag_drop(&plain, 100 - lx, 650 - ly));
  // Only drop targets are carried, and only while clicks are allowed.
  float gx = 0, gy = 0;
  EXPECT_EQ(layer.drag_begin(880 - lx, 609 - ly, &gx, &gy), nullptr);
  layer.add_drop_target("wheel");
  object* wheel = b->registry()->find(b->get_current_scene(), "wheel");
  b->block_clicks(true);
  EXPECT_EQ(layer.drag_begin(880 - lx, 609 - ly, &gx, &gy), nullptr);
  b->block_clicks(false);
  EXPECT_EQ(layer.drag_begin(880 - lx, 609 - ly, &gx, &gy), wheel);
  EXPECT_EQ(layer.last_pressed(), wheel);
  // A refused item gets its look back.
  crank()->set_scale_xy(2, 2);
  crank()->set_alpha(0.5f);
  layer.drag_leave(crank(), false, true);
  float sx = 0, sy = 0;
  crank()->get_scale(&sx, &sy);
  EXPECT_FLOAT_EQ(sx, 1.0f);
  EXPECT_FLOAT_EQ(crank()->get_alpha(), 1.0f);
  // Leaving the scene forgets the pressed object.
  b->delete_all_scenes();
  EXPECT_EQ(layer.last_pressed(), nullptr);
}

}  // namespace
