// The inventory bar and its item flights without a screen: the settings read from the game
// script's globals, the slot geometry (tables of points), the ring of sixteen flights (landing
// order, the seventeenth flight, removal while later items fly, objects deleted in flight) and
// picking and dropping through the bar's container operations.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/game_frame_time.h"
#include "base/game_script.h"
#include "board/inventory_manager.h"
#include "core/script/script.h"
#include "entities/mouse_state.h"
#include "objects/obj_item.h"
#include "objects/object.h"
#include "objects/object_board.h"

namespace {

using QM50::str;

// An object that counts its landings.
class landing_object : public object {
 public:
  void on_collected() override { ++collected; }
  int collected = 0;
};

// The board's side of the bar, recorded.
class fake_host : public inventory_host {
 public:
  bool inventory_drop_item(object* item, float x, float y) override {
    drops.push_back({item, x, y});
    return true;
  }
  void inventory_request_state(int32_t id) override { states.push_back(id); }
  bool inventory_clicks_blocked() const override { return blocked; }
  bool inventory_change_pending() const override { return change_pending; }
  game_sound* inventory_getting_sound() override { return nullptr; }

  struct drop {
    object* item;
    float x, y;
  };
  std::vector<drop> drops;
  std::vector<int32_t> states;
  bool blocked = false;
  bool change_pending = false;
};

// Eight slots 100 apart, 90 wide and 80 high, on a bar of 800 x 100 whose top-left is (100, 660).
inventory_settings bar_settings() {
  inventory_settings s;
  s.max_slots = 8;
  s.slot_pitch = 100.0f;
  s.slot_w = 90;
  s.slot_h = 80;
  s.grab_dx = 5.0f;
  s.grab_dy = -7.0f;
  s.magnify_range = 100.0f;
  s.magnify = 0.5f;
  s.resting_scale = 1.0f;
  s.held_alpha = 0.5f;
  s.held_scale_x = 2.0f;
  s.held_scale_y = 3.0f;
  return s;
}

class Inventory : public ::testing::Test {
 protected:
  void SetUp() override {
    mouse_state::instance().reset();
    bar.configure(&host, bar_settings(), 1.0f, str());
    bar.set_rect(100, 660, 800, 100);
    set_game_frame_time(0.25f);
  }
  void TearDown() override {
    set_game_frame_time(0.0f);
    mouse_state::instance().reset();
  }
  // A flight into slot n (counted as held) from (x, y).
  int32_t fly(object* o, int32_t slot, float x = 500.0f, float y = 300.0f) {
    inv_get_info r;
    r.item = o;
    r.start_x = x;
    r.start_y = y;
    r.slot = slot;
    r.counts_as_held = true;
    return bar.add_flight(r);
  }
  std::unique_ptr<landing_object> make(const char* name) {
    auto o = std::make_unique<landing_object>();
    o->set_name(name);
    return o;
  }

  fake_host host;
  inventory_manager bar;
};

TEST(InventorySettings, ReadFromTheGameScriptsGlobals) {
  struct settings_case {
    const char* script;
    inventory_settings expect;
  } cases[] = {
      {"", inventory_settings{}},
      {"inv_max_slots = 7 inv_slot_x = 100.5 inv_slot_w = 92 inv_slot_h = 88 item_mouse_dx = 10 item_mouse_dy = -4 "
       "inv_scale_fx_dx = 110 inv_scale_fx = 0.25 inv_scale_still = 0.9 item_alpha = 0.8 item_scale_x = 1.15 "
       "item_scale_y = 1.2",
       inventory_settings{7, 100.5f, 92, 88, 10.0f, -4.0f, 110.0f, 0.25f, 0.9f, 0.8f, 1.15f, 1.2f}},
      // Whole-number keys are truncated; an absent key reads as 0.
      {"inv_max_slots = 6.9 inv_slot_w = 40.7 item_alpha = 1", inventory_settings{6, 0, 40, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    QM50::TScript script;
    script.DoLuaString(c.script);
    const inventory_settings s = inventory_settings::from_script(&script);
    EXPECT_EQ(s.max_slots, c.expect.max_slots);
    EXPECT_FLOAT_EQ(s.slot_pitch, c.expect.slot_pitch);
    EXPECT_EQ(s.slot_w, c.expect.slot_w);
    EXPECT_EQ(s.slot_h, c.expect.slot_h);
    EXPECT_FLOAT_EQ(s.grab_dx, c.expect.grab_dx);
    EXPECT_FLOAT_EQ(s.grab_dy, c.expect.grab_dy);
    EXPECT_FLOAT_EQ(s.magnify_range, c.expect.magnify_range);
    EXPECT_FLOAT_EQ(s.magnify, c.expect.magnify);
    EXPECT_FLOAT_EQ(s.resting_scale, c.expect.resting_scale);
    EXPECT_FLOAT_EQ(s.held_alpha, c.expect.held_alpha);
    EXPECT_FLOAT_EQ(s.held_scale_x, c.expect.held_scale_x);
    EXPECT_FLOAT_EQ(s.held_scale_y, c.expect.held_scale_y);
  }
  // The flight settings come from the same script, and the shipped settings name a trail that exists.
  QM50::TScript script;
  script.DoLuaString("getting_time = 0.7 getting_system = 'misc/getting/getting.lua'");
  set_game_script(&script);
  item_flights flights;
  flights.read_settings(nullptr, nullptr);
  set_game_script(nullptr);
  EXPECT_FLOAT_EQ(flights.flight_time(), 0.7f);
  EXPECT_STREQ(flights.particle_file().c_str(), "misc/getting/getting.lua");
}

TEST_F(Inventory, SlotsUnderPoints) {
  struct slot_case {
    float x, y;
    int32_t slot;
  } cases[] = {
      {100, 660, 0},    // the bar's top-left corner
      {189.9f, 700, 0}, // the last column of slot 0
      {190, 700, -1},   // the gap after it
      {199.9f, 700, -1},
      {200, 700, 1},
      {899, 700, -1},   // the gap of the last slot
      {850, 740, 7},    // the last slot, at the bottom of its clickable height
      {850, 740.5f, -1},
      {150, 659.5f, -1}, // above the bar
      {99.5f, 700, -1},  // left of it
      {950, 700, -1},    // beyond the last slot
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    EXPECT_EQ(bar.slot_at(c.x, c.y), c.slot);
  }
  float x = 0, y = 0;
  bar.slot_position(0, &x, &y);
  EXPECT_FLOAT_EQ(x, 150.0f);
  EXPECT_FLOAT_EQ(y, 710.0f);
  bar.slot_position(3, &x, &y);
  EXPECT_FLOAT_EQ(x, 450.0f);
  // An odd size halves toward zero: the edges lie a whole half size from the centre.
  bar.set_size(801, 101);
  bar.set_pos(500, 710);
  EXPECT_EQ(bar.slot_at(100, 660), 0);
  EXPECT_EQ(bar.slot_at(99.9f, 700), -1);
  // Without a pitch there are no slots (and no division by zero).
  inventory_settings none = bar_settings();
  none.slot_pitch = 0.5f;
  bar.configure(&host, none, 1.0f, str());
  EXPECT_EQ(bar.slot_at(150, 700), -1);
}

TEST_F(Inventory, FlightsLandInOrderAndAtTheirSlots) {
  auto a = make("a"), b = make("b");
  EXPECT_EQ(fly(a.get(), 0), 0);
  EXPECT_EQ(fly(b.get(), 1, 100, 100), 1);
  EXPECT_EQ(bar.count(), 2);
  EXPECT_EQ(bar.index_of(b.get()), 1) << "a flying item answers with its target slot";
  EXPECT_EQ(bar.flights().running(), 2);
  // Half way: a decelerating flight has covered three quarters of its way.
  bar.update();
  bar.update();
  float x = 0, y = 0;
  a->get_pos(&x, &y);
  EXPECT_NEAR(x, 500.0f + (150.0f - 500.0f) * 0.75f, 0.01f);
  EXPECT_NEAR(y, 300.0f + (710.0f - 300.0f) * 0.75f, 0.01f);
  EXPECT_NEAR(a->get_alpha(), 0.5f, 1e-5f);
  EXPECT_EQ(a->collected, 0);
  bar.update();
  bar.update();
  EXPECT_EQ(a->collected, 1);
  EXPECT_EQ(b->collected, 1);
  EXPECT_EQ(bar.flights().running(), 0);
  b->get_pos(&x, &y);
  EXPECT_FLOAT_EQ(x, 250.0f);
  EXPECT_FLOAT_EQ(y, 710.0f);
  EXPECT_FLOAT_EQ(b->get_alpha(), 1.0f);
}

TEST_F(Inventory, SixteenFlightsRunAndTheSeventeenthLandsTheFirst) {
  std::vector<std::unique_ptr<landing_object>> objects;
  for (int i = 0; i < 17; ++i) objects.push_back(make("o"));
  for (int i = 0; i < 16; ++i) fly(objects[size_t(i)].get(), 0);
  EXPECT_EQ(bar.flights().running(), 16);
  for (const auto& o : objects) EXPECT_EQ(o->collected, 0);
  EXPECT_EQ(fly(objects[16].get(), 0), 0) << "the first record is used again";
  EXPECT_EQ(objects[0]->collected, 1);
  EXPECT_EQ(objects[1]->collected, 0);
  EXPECT_EQ(bar.flights().running(), 16);
  bar.finish_flights();
  for (const auto& o : objects) EXPECT_EQ(o->collected, 1);
  EXPECT_EQ(bar.flights().running(), 0);
}

TEST_F(Inventory, RemovingAnItemMovesLaterFlightsOneSlotLeft) {
  auto a = make("a"), b = make("b"), c = make("c");
  fly(a.get(), 0);
  bar.finish_flights();
  bar.add_item(a.get());
  fly(b.get(), 1);
  fly(c.get(), 2);
  EXPECT_EQ(bar.count(), 3);
  EXPECT_TRUE(bar.remove_item(a.get()));
  EXPECT_FALSE(bar.remove_item(a.get()));
  EXPECT_EQ(bar.count(), 2);
  EXPECT_EQ(bar.index_of(b.get()), 0);
  EXPECT_EQ(bar.index_of(c.get()), 1);
  bar.finish_flights();
  float x = 0, y = 0;
  c->get_pos(&x, &y);
  EXPECT_FLOAT_EQ(x, 250.0f) << "c lands in slot 1";
}

TEST_F(Inventory, AnObjectDeletedInFlightIsNeverTouched) {
  auto a = make("a");
  auto b = make("b");
  fly(a.get(), 0);
  fly(b.get(), 1);
  bar.add_item(b.get());
  a.reset();
  bar.update();
  bar.print_at(500, 710);
  bar.finish_flights();
  EXPECT_EQ(b->collected, 1);
  EXPECT_EQ(bar.flights().running(), 0);
  // A listed object that goes leaves its slot.
  b.reset();
  bar.update();
  EXPECT_EQ(bar.item_at(0), nullptr);
}

// Items land in the bar through their board, as in the game.
class bar_board : public object_board {
 public:
  explicit bar_board(inventory_manager* bar) : mBar(bar) {}
  void inventory_add_item(object* o) override { mBar->add_item(o); }

 private:
  inventory_manager* mBar;
};

TEST_F(Inventory, PickingAndDroppingThroughTheBar) {
  bar_board board(&bar);
  obj_item_2d crank, rope;
  crank.set_name("crank");
  rope.set_name("rope");
  crank.set_board(&board);
  rope.set_board(&board);
  // The rope is in slot 0, the crank flies into slot 1. Slot centres are (150 + 100 n, 710) on
  // the screen, (-350 + 100 n, 0) from the bar's centre.
  bar.add_item(&rope);
  bar.recount();
  fly(&crank, 1);
  float gx = 1, gy = 1;
  // In the gap, on an empty slot, on a slot an item is still flying to, or while clicks are
  // blocked: nothing is picked.
  EXPECT_EQ(bar.drag_begin(-305, 0, &gx, &gy), nullptr);
  EXPECT_FLOAT_EQ(gx, 0.0f);
  EXPECT_EQ(bar.drag_begin(-150, 0, &gx, &gy), nullptr);
  EXPECT_EQ(bar.drag_begin(-250, 0, &gx, &gy), nullptr);
  host.blocked = true;
  EXPECT_EQ(bar.drag_begin(-350, 0, &gx, &gy), nullptr);
  host.blocked = false;
  // With the right button held neither.
  mouse_state::instance().press(1, 150, 710);
  EXPECT_EQ(bar.drag_begin(-350, 0, &gx, &gy), nullptr);
  mouse_state::instance().release(1);
  EXPECT_TRUE(host.states.empty());

  // The rope flies back to its slot: picking it lands every flight first, the crank's too.
  inv_get_info back;
  back.item = &rope;
  back.start_x = 600;
  back.start_y = 400;
  bar.add_flight(back);
  EXPECT_EQ(bar.count(), 2) << "a flight back does not count again";
  EXPECT_EQ(bar.drag_begin(-350, 0, &gx, &gy), &rope);
  EXPECT_EQ(bar.flights().running(), 0);
  EXPECT_EQ(bar.item_at(1), &crank);
  EXPECT_FLOAT_EQ(gx, 5.0f);
  EXPECT_FLOAT_EQ(gy, -7.0f);
  float sx = 0, sy = 0;
  rope.get_scale(&sx, &sy);
  EXPECT_FLOAT_EQ(sx, 2.0f);
  EXPECT_FLOAT_EQ(sy, 3.0f);
  EXPECT_FLOAT_EQ(rope.get_alpha(), 0.5f);
  EXPECT_EQ(host.states, (std::vector<int32_t>{5}));
  EXPECT_EQ(bar.held_item(), &rope);

  // Dropped on the crank's slot: sent back to its own slot from the drop point, game state.
  EXPECT_TRUE(bar.drag_drop(&rope, -250, 0));
  ASSERT_EQ(host.drops.size(), 1u);
  EXPECT_EQ(host.drops[0].item, &rope);
  EXPECT_FLOAT_EQ(host.drops[0].x, 250.0f);
  EXPECT_FLOAT_EQ(host.drops[0].y, 710.0f);
  EXPECT_EQ(host.states, (std::vector<int32_t>{5, 1}));
  // Anything that is no item is taken without effect.
  object plain;
  EXPECT_TRUE(bar.drag_drop(&plain, -250, 0));
  EXPECT_EQ(host.drops.size(), 1u);

  // Leaving state dragging gives the item its look back, once.
  bar.restore_held_item();
  rope.get_scale(&sx, &sy);
  EXPECT_FLOAT_EQ(sx, 1.0f);
  EXPECT_FLOAT_EQ(sy, 1.0f);
  EXPECT_FLOAT_EQ(rope.get_alpha(), 1.0f);
  EXPECT_EQ(bar.held_item(), nullptr);
  bar.restore_held_item();
  rope.get_scale(&sx, &sy);
  EXPECT_FLOAT_EQ(sx, 1.0f);

  // A drag that ends on another container asks for the game state, unless a scene change is pending.
  host.states.clear();
  bar.drag_leave(&crank, false, true);
  bar.drag_leave(&crank, true, false);
  host.change_pending = true;
  bar.drag_leave(&crank, false, true);
  EXPECT_EQ(host.states, (std::vector<int32_t>{1}));
}

}  // namespace
