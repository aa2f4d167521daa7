// Grids built from scene tables and steered by their messages as scene scripts send them: items
// put into slots by a use at a point (refused outside a slot, on a blocked or a filled one, with
// no use left or no admitted pair), the script's on_put choosing among pairs and objects, clicks
// taking the pair's item back into the inventory (not with a full bar), alignment in the slot
// and the slots following the grid when it moves.

#include <gtest/gtest.h>

#include <string>

#include "core/script/scriptbinding.h"
#include "messages/message_manager.h"
#include "messages/msg_sets.h"
#include "objects/obj_grid.h"
#include "objects/obj_item.h"
#include "support/play_fixture.h"

using play_test::play_scene;

namespace {

// Three slots: two side by side below (10,20)-(41,30) and (41,20)-(71,30), one on top; crates
// a and b go with the items of the same letter, crate c also with item a.
constexpr const char* kScene = R"(
  puts = 0
  refuse_first = false
  choose = ""
  info = {}
  level = {
    { kind = "item", name = "item_a", uses = 1 },
    { kind = "item", name = "item_b", uses = 2 },
    { kind = "item", name = "spent", uses = 0 },
    { kind = "dummy", name = "crate_a" },
    { kind = "dummy", name = "crate_b" },
    { kind = "dummy", name = "crate_c" },
    { kind = "dummy", name = "lamp" },
    { kind = "grid", name = "stack", active = true,
      on_put_fnc = function()
        puts = puts + 1
        msg_send("grid_react_get", "stack", { info = info })
        if refuse_first and info.obj == "crate_a" then msg_send("grid_react_allow", "stack", { allow_cmd = false }) end
        if choose ~= "" then msg_send("grid_react_choose_obj", "stack", { obj = choose }) end
      end,
      on_get_fnc = function() gets = (gets or 0) + 1 end,
      on_click_fnc = function() clicks = (clicks or 0) + 1 end,
      slots = {
        { x_rational = 10, y_rational = 20, dx = 31, dy = 10 },
        { x_rational = 41, y_rational = 20, dx = 30, dy = 10, align = "left", valign = "bottom" },
        { x_rational = 10, y_rational = 0, dx = 60, dy = 20, align = "none", valign = "top", shift_x_rational = 5 },
      } },
  }
  level.pairs = function()
    msg_send("grid_add_pair", "stack", { obj = "crate_a", item = "item_a" })
    msg_send("grid_add_pair", "stack", { obj = "crate_b", item = "item_b" })
    msg_send("grid_add_pair", "stack", { obj = "crate_c", item = "item_a" })
    msg_send("grid_add_pair", "stack", { obj = "lamp", item = "spent" })
  end
)";

class Grid : public ::testing::Test {
 protected:
  void SetUp() override {
    start_messages(mngr, generic, board_set, false);
    mngr.set_registry(&scene.registry());
    QM50::LuaRegisterMethod(scene.script().GetState(), "msg_send", &mngr, &message_mngr::send);
    scene.load(kScene);
    scene.run("level.pairs()");
    grid = scene.get<obj_grid>("stack");
    ASSERT_NE(grid, nullptr);
    for (const char* crate : {"crate_a", "crate_b", "crate_c", "lamp"}) scene.get(crate)->set_size(8, 6);
    scene.get("crate_a")->set_pos(500, 500);
  }
  std::string lua(const std::string& expression) {
    scene.run("result = " + expression);
    return scene.script().GetGlobalString("result").c_str();
  }
  obj_item* item(const char* name) { return scene.get<obj_item>(name); }

  play_scene scene;
  message_mngr_realm mngr;
  msg_generic_set generic;
  msg_board_set board_set;
  obj_grid* grid = nullptr;
};

TEST_F(Grid, SlotsAnswerTheirCentresAndPointsByNumber) {
  EXPECT_EQ(grid->get_kind(), object::kKindGrid);
  EXPECT_STREQ(grid->get_class_name().c_str(), "obj_grid");
  ASSERT_EQ(grid->slots().size(), 3u);
  EXPECT_STREQ(grid->slots()[0]->align.c_str(), "center") << "the default alignment";
  EXPECT_EQ(grid->slots()[2]->index, 2);
  EXPECT_EQ(lua(R"(msg_send("grid_slot_x?", "stack", { slot = 1 }))"), "25.000000");
  EXPECT_EQ(lua(R"(msg_send("grid_slot_y?", "stack", { slot = 1 }))"), "25.000000");
  struct point_case {
    float x, y;
    const char* slot;
  };
  const point_case cases[] = {
      {41.0f, 30.0f, "1"},   // the first slot's lower right corner: edges belong to it
      {41.5f, 30.0f, "2"},   // past it, in the next one
      {71.0f, 20.0f, "2"},   // the second's upper right corner, shared with nothing
      {71.5f, 25.0f, "0"},   // right of every slot
      {10.0f, 0.0f, "3"},    // the top slot's corner
      {9.9f, 10.0f, "0"},    // left of the top slot
  };
  for (const point_case& c : cases)
    EXPECT_EQ(lua("msg_send('grid_slot?', 'stack', { x = " + std::to_string(c.x) +
                  ", y = " + std::to_string(c.y) + " })"),
              c.slot)
        << c.x << ", " << c.y;
  // Slot numbers outside the grid do nothing.
  EXPECT_EQ(lua(R"(msg_send("grid_slot_x?", "stack", { slot = 4 }))"), "25.000000") << "the last reply stays";
  EXPECT_EQ(lua(R"(msg_send("grid_slot_x?", "stack", { slot = 0 }))"), "25.000000");
  EXPECT_EQ(lua(R"(msg_send("grid_obj?", "stack", { slot = 1 }))"), "") << "an empty slot";

  scene.run(R"(msg_send("grid_slot_add", "stack", { slot_conf = { x = 100, y = 100, dx = 9.7, dy = 4 } }))");
  ASSERT_EQ(grid->slots().size(), 4u);
  EXPECT_EQ(grid->slots()[3]->dx, 9) << "sizes are truncated";
  EXPECT_EQ(grid->slots()[3]->index, 3);
  EXPECT_EQ(lua(R"(msg_send("grid_slot?", "stack", { x = 105, y = 102 }))"), "4");
}

TEST_F(Grid, AUseAtAPointPutsThePairOrIsRefused) {
  struct put_case {
    const char* what;
    const char* item;
    float x, y;
    bool block_first;  // slot 1 blocked before the use
    bool fill_first;   // slot 1 filled before the use
    bool put;
    const char* slot1_obj;
  };
  const put_case cases[] = {
      {"into slot 1", "item_a", 20, 25, false, false, true, "crate_a"},
      {"outside every slot", "item_a", 200, 200, false, false, false, ""},
      {"on a blocked slot", "item_a", 20, 25, true, false, false, ""},
      {"on a filled slot", "item_b", 20, 25, false, true, false, "crate_a"},
      {"an item without uses", "spent", 20, 25, false, false, false, ""},
      {"an item of no pair", "item_b", 20, 25, false, false, true, "crate_b"},
  };
  for (const put_case& c : cases) {
    SCOPED_TRACE(c.what);
    scene.run(R"(msg_send("grid_reset", "stack", {}))");
    item("item_a")->restore_uses();
    item("item_b")->restore_uses();
    if (c.block_first) scene.run(R"(msg_send("grid_slot_block", "stack", { slot = 1, block_cmd = true }))");
    if (c.fill_first) {
      ASSERT_TRUE(grid->use_item(item("item_a"), 20, 25));
    }
    const size_t rejections = scene.board().mDescriptions.size();
    obj_item* it = item(c.item);
    const int32_t uses = it->get_current_uses();
    EXPECT_EQ(grid->use_item(it, c.x, c.y), c.put);
    EXPECT_EQ(it->get_current_uses(), c.put ? uses - 1 : uses) << "a use is spent only by a put";
    EXPECT_EQ(scene.board().mDescriptions.size(), rejections + (c.put ? 0u : 1u)) << "a refusal shows a rejection";
    EXPECT_EQ(lua(R"(msg_send("grid_obj?", "stack", { slot = 1 }))"), c.slot1_obj);
    EXPECT_TRUE(grid->is_putting());
  }
  // Put and placed: the object is active, marked placed and centred in the slot.
  object* crate = scene.get("crate_b");
  EXPECT_TRUE(crate->is_active());
  EXPECT_TRUE(crate->is_placed());
  float x = 0, y = 0;
  crate->get_pos(&x, &y);
  EXPECT_FLOAT_EQ(x, 25.0f);
  EXPECT_FLOAT_EQ(y, 25.0f);
  EXPECT_EQ(lua(R"(msg_send("grid_item?", "stack", { slot = 1 }))"), "item_b");
  // After a reset the slots are still there, empty, and their objects deactivated.
  scene.run(R"(msg_send("grid_reset", "stack", {}))");
  EXPECT_EQ(grid->slots().size(), 3u);
  EXPECT_EQ(lua(R"(msg_send("grid_obj?", "stack", { slot = 1 }))"), "");
  EXPECT_FALSE(crate->is_active());
  EXPECT_FALSE(crate->is_placed());
}

TEST_F(Grid, OnPutSeesTheSlotAndMayRefuseAPairOrChooseTheObject) {
  scene.run("refuse_first = true");
  ASSERT_TRUE(grid->use_item(item("item_a"), 50, 25));
  EXPECT_EQ(scene.number("puts"), 2.0) << "the second pair of the item was tried after the first was refused";
  EXPECT_EQ(lua("info.slot"), "2");
  EXPECT_EQ(lua("info.obj"), "crate_c");
  EXPECT_EQ(lua("info.item"), "item_a");
  EXPECT_EQ(lua(R"(msg_send("grid_obj?", "stack", { slot = 2 }))"), "crate_c");
  float x = 0, y = 0;
  scene.get("crate_c")->get_pos(&x, &y);
  EXPECT_FLOAT_EQ(x, 45.0f) << "left: the slot's left edge plus half the object";
  EXPECT_FLOAT_EQ(y, 27.0f) << "bottom: the slot's bottom edge less half the object";

  scene.run(R"(refuse_first = false choose = "lamp")");
  ASSERT_TRUE(grid->use_item(item("item_b"), 20, 25));
  EXPECT_EQ(lua(R"(msg_send("grid_obj?", "stack", { slot = 1 }))"), "lamp");
  EXPECT_EQ(lua(R"(msg_send("grid_item?", "stack", { slot = 1 }))"), "item_b");
  scene.get("crate_b")->get_pos(&x, &y);
  EXPECT_FLOAT_EQ(x, 0.0f) << "the pair's own object stays where it was";
  EXPECT_FALSE(scene.get("crate_b")->is_active());
  EXPECT_TRUE(scene.get("lamp")->is_active());

  // The script can put by message as well; a refused pair puts nothing.
  scene.run(R"(choose = "" refuse_first = true)");
  item("item_a")->restore_uses();
  EXPECT_EQ(lua(R"(msg_send("grid_put_item?", "stack", { slot = 3, item = "item_a" }))"), "true");
  EXPECT_EQ(lua(R"(msg_send("grid_obj?", "stack", { slot = 3 }))"), "crate_c");
  scene.get("crate_c")->get_pos(&x, &y);
  EXPECT_FLOAT_EQ(x, 45.0f + 5.0f) << "none keeps the object's own x, then the shift";
  EXPECT_FLOAT_EQ(y, 3.0f) << "top: the slot's top edge plus half the object";
  // Outside a put there is no reaction: react_get leaves the table alone.
  scene.run(R"(other = {} msg_send("grid_react_get", "stack", { info = other }))");
  EXPECT_EQ(lua("tostring(other.slot)"), "nil") << "the last put's slot is not current any more";
  EXPECT_EQ(grid->current_slot(), nullptr);
}

TEST_F(Grid, AClickOnAFilledSlotTakesTheItemBackUnlessTheBarIsFull) {
  ASSERT_TRUE(grid->use_item(item("item_b"), 20, 25));
  object* crate = scene.get("crate_b");
  ASSERT_TRUE(crate->is_active());

  scene.board().mRoom = false;
  grid->click(20, 25);
  EXPECT_EQ(scene.board().mFullRequesters, 1);
  EXPECT_EQ(lua(R"(msg_send("grid_obj?", "stack", { slot = 1 }))"), "crate_b") << "the slot stays filled";
  EXPECT_EQ(scene.number("clicks"), 0.0) << "on_click does not run";
  EXPECT_EQ(scene.number("gets"), 0.0);

  scene.board().mRoom = true;
  grid->click(20, 25);
  EXPECT_EQ(scene.number("gets"), 1.0);
  EXPECT_EQ(scene.number("clicks"), 1.0);
  ASSERT_EQ(scene.board().mGets.size(), 1u);
  EXPECT_EQ(scene.board().mGets[0].item, "item_b");
  EXPECT_FLOAT_EQ(scene.board().mGets[0].x, 25.0f) << "it flies from the slot's centre";
  EXPECT_FLOAT_EQ(scene.board().mGets[0].y, 25.0f);
  EXPECT_EQ(lua(R"(msg_send("grid_obj?", "stack", { slot = 1 }))"), "");
  EXPECT_FALSE(crate->is_active());
  EXPECT_FALSE(crate->is_placed());

  // An empty or blocked slot gives nothing back; the click is the object's all the same.
  grid->click(20, 25);
  EXPECT_EQ(scene.number("gets"), 1.0);
  EXPECT_EQ(scene.number("clicks"), 2.0);
}

TEST_F(Grid, PaintLeavesPlacedObjectsAsTheyAre) {
  scene.run(R"(msg_send("grid_paint_set", "stack", { paint_set = true }))");
  ASSERT_TRUE(grid->use_item(item("item_b"), 20, 25));
  EXPECT_FALSE(scene.get("crate_b")->is_active());
  EXPECT_TRUE(scene.get("crate_b")->is_placed());
  // The grid's own activation reaches what it holds.
  grid->set_active(false);
  grid->set_active(true);
  EXPECT_TRUE(scene.get("crate_b")->is_active());
}

TEST_F(Grid, MovingTheGridMovesItsSlotsAndRealignsWhatTheyHold) {
  ASSERT_TRUE(grid->use_item(item("item_b"), 20, 25));
  ASSERT_TRUE(grid->use_item(item("item_a"), 50, 25));  // crate_a, left and bottom
  // The grid has no sprite: it stands at (0, 0), so the whole new position is the move.
  grid->set_pos(100, 50);
  EXPECT_FLOAT_EQ(grid->slots()[0]->x, 110.0f);
  EXPECT_FLOAT_EQ(grid->slots()[0]->y, 70.0f);
  EXPECT_FLOAT_EQ(grid->slots()[2]->y, 50.0f);
  struct held_case {
    const char* name;
    float x, y;
  };
  const held_case cases[] = {
      {"crate_b", 125, 75},  // centred in slot 1
      {"crate_a", 145, 77},  // left and bottom in slot 2
  };
  for (const held_case& c : cases) {
    float x = 0, y = 0;
    scene.get(c.name)->get_pos(&x, &y);
    EXPECT_FLOAT_EQ(x, c.x) << c.name;
    EXPECT_FLOAT_EQ(y, c.y) << c.name;
  }
  EXPECT_EQ(lua("msg_send('grid_slot?', 'stack', { x = 130, y = 75 })"), "1");
}

}  // namespace
