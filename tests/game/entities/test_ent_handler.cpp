// The entity handler's hover and click dispatch over layers, and the 2D entity's hit test,
// placement and colour rules.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "base/game_frame_time.h"
#include "base/game_mouse.h"
#include "entities/ent_2d.h"
#include "entities/ent_handler.h"
#include "entities/mouse_state.h"

namespace {

// Records hover, hover-end and click calls in one shared journal.
class recording_entity : public ent_2d {
 public:
  recording_entity(std::string tag, std::vector<std::string>* journal) : mTag(std::move(tag)), mJournal(journal) {}
  void on_hover() override { mJournal->push_back("hover " + mTag); }
  void on_hover_end() override { mJournal->push_back("end " + mTag); }
  void click(float dx, float dy) override {
    mJournal->push_back("click " + mTag + " " + std::to_string(int(std::lround(dx))) + "," +
                        std::to_string(int(std::lround(dy))));
  }
  std::string mTag;
  std::vector<std::string>* mJournal;
};

std::unique_ptr<recording_entity> make(const char* tag, std::vector<std::string>* j, float x, float y, int w, int h,
                                       bool clickable = true) {
  auto e = std::make_unique<recording_entity>(tag, j);
  e->set_pos(x, y);
  e->set_size(w, h);
  e->set_clickable(clickable);
  return e;
}

class EntHandler : public ::testing::Test {
 protected:
  void SetUp() override { mouse_state::instance().reset(); }
  void TearDown() override { mouse_state::instance().reset(); }

  // Moves the pointer, optionally clicks, runs one frame; returns the journal of that frame.
  std::vector<std::string> frame(float x, float y, bool click = false) {
    journal.clear();
    mouse_state::instance().move(x, y);
    if (click) {
      mouse_state::instance().press(0, x, y);
      mouse_state::instance().release(0);
    }
    handler.update();
    return journal;
  }

  std::vector<std::string> journal;
  ent_handler handler;
};

using J = std::vector<std::string>;

TEST_F(EntHandler, PointerPositionsAndTheirReceivers) {
  int32_t blocker = 0;
  allow_click_enth_val blocking(&blocker);
  const int scene = handler.add_layer(nullptr);
  const int inventory = handler.add_layer(nullptr);
  const int blocked = handler.add_layer(&blocking);
  EXPECT_EQ(scene, 0);
  EXPECT_EQ(inventory, 1);
  // Scene layer: A and B overlap (A added first); C is not clickable over D; E is drag-hidden.
  auto a = make("A", &journal, 100, 100, 40, 40);
  auto b = make("B", &journal, 120, 100, 40, 40);
  auto c = make("C", &journal, 300, 100, 40, 40, false);
  auto d = make("D", &journal, 300, 100, 20, 20);
  auto e = make("E", &journal, 500, 100, 40, 40);
  e->set_drag_hidden(true);
  // Inventory layer, added later: F over the right half of B.
  auto f = make("F", &journal, 140, 100, 10, 10);
  // The blocked layer: G, refused while the counter is above 0.
  auto g = make("G", &journal, 700, 100, 40, 40);
  EXPECT_EQ(handler.add(scene, a.get()), 0);
  EXPECT_EQ(handler.add(scene, b.get()), 1);
  handler.add(scene, c.get());
  handler.add(scene, d.get());
  handler.add(scene, e.get());
  handler.add(inventory, f.get());
  handler.add(blocked, g.get());
  EXPECT_EQ(handler.add(7, a.get()), -1);

  struct pointer_case {
    float x, y;
    bool click;
    J want;
  } cases[] = {
      {0, 0, false, {}},
      {90, 100, false, {"hover A"}},                        // A alone
      {110, 100, false, {"hover A"}},                       // A and B overlap: A, added first
      {132, 100, false, {"end A", "hover B"}},              // straight from A onto B
      {140, 100, true, {"end B", "hover F", "click F 0,0"}},// F's layer lies above
      {138, 115, false, {"end F", "hover B"}},
      {120, 120, true, {"end B", "hover A", "click A 20,20"}},  // A's border is inclusive
      {300, 100, true, {"end A", "hover D", "click D 0,0"}},// non-clickable C does not block D
      {315, 100, false, {"end D"}},                         // C alone is never hovered
      {500, 100, true, {}},                                 // drag-hidden E
      {700, 110, false, {"hover G"}},
  };
  for (const pointer_case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.x)) + "," + std::to_string(int(c.y)));
    EXPECT_EQ(frame(c.x, c.y, c.click), c.want);
  }
  // The allow-click counter above 0 refuses G: hover ends, clicks go nowhere.
  blocker = 1;
  EXPECT_EQ(frame(700, 110, true), (J{"end G"}));
  blocker = 0;
  EXPECT_EQ(frame(700, 110), (J{"hover G"}));
  EXPECT_EQ(frame(700, 110), (J{"hover G"}));  // every frame, not only on entry

  // Disabled: no hover-end for G, nothing at all; re-enabled starts with nothing hovered.
  handler.set_disabled(true);
  EXPECT_EQ(handler.get_hovered(), nullptr);
  EXPECT_EQ(frame(90, 100, true), J{});
  handler.set_disabled(false);
  // The click made while disabled was not taken; the first enabled frame delivers it.
  EXPECT_EQ(frame(90, 100), (J{"hover A", "click A -10,0"}));
}

TEST_F(EntHandler, ClickMadeWhileDisabledWaitsForTheNextFrame) {
  const int layer = handler.add_layer(nullptr);
  auto a = make("A", &journal, 10, 10, 10, 10);
  handler.add(layer, a.get());
  handler.set_disabled(true);
  frame(10, 10, true);
  handler.set_disabled(false);
  // The mouse state still holds the click: the first enabled frame delivers it.
  EXPECT_EQ(frame(10, 10), (J{"hover A", "click A 0,0"}));
}

TEST_F(EntHandler, ClearingALayerForgetsItsHoveredEntity) {
  const int scene = handler.add_layer(nullptr);
  auto a = make("A", &journal, 10, 10, 10, 10);
  handler.add(scene, a.get());
  EXPECT_EQ(frame(10, 10), (J{"hover A"}));
  EXPECT_EQ(handler.get_hovered(), a.get());
  // The scene is deleted: its layer is cleared first, then its entities go.
  handler.clear_layer(scene);
  EXPECT_EQ(handler.get_hovered(), nullptr);
  a.reset();
  // No call reaches the deleted entity (ASan would report it).
  EXPECT_EQ(frame(20, 20, true), J{});
  auto b = make("B", &journal, 10, 10, 10, 10);
  handler.add(scene, b.get());
  EXPECT_EQ(frame(10, 10), (J{"hover B"}));
  handler.clear_layer(99);  // no such layer: nothing
}

// A removed layer goes with its hovered entity; the others keep their numbers and their order
// (the later above), and a new layer gets a number never given before, on top.
TEST_F(EntHandler, ARemovedLayerGoesAndTheOthersKeepTheirNumbers) {
  const int low = handler.add_layer(nullptr);
  const int middle = handler.add_layer(nullptr);
  const int high = handler.add_layer(nullptr);
  auto a = make("A", &journal, 10, 10, 10, 10);
  auto b = make("B", &journal, 10, 10, 10, 10);
  auto c = make("C", &journal, 10, 10, 10, 10);
  handler.add(low, a.get());
  handler.add(middle, b.get());
  EXPECT_EQ(frame(10, 10), (J{"hover B"}));
  handler.remove_layer(middle);
  EXPECT_EQ(handler.layer_count(), 2);
  EXPECT_EQ(handler.get_hovered(), nullptr);
  b.reset();
  EXPECT_EQ(handler.add(middle, c.get()), -1) << "the removed number names no layer";
  EXPECT_EQ(frame(10, 10), (J{"hover A"}));
  EXPECT_EQ(handler.add(high, c.get()), 0);
  EXPECT_EQ(frame(10, 10), (J{"end A", "hover C"})) << "the later layer is still above";
  const int next = handler.add_layer(nullptr);
  EXPECT_NE(next, middle);
  EXPECT_NE(next, high);
  auto d = make("D", &journal, 10, 10, 10, 10);
  handler.add(next, d.get());
  EXPECT_EQ(frame(10, 10), (J{"end C", "hover D"})) << "a new layer is on top";
  handler.remove_layer(99);  // no such layer: nothing
  EXPECT_EQ(handler.layer_count(), 3);
}

TEST(Ent2d, HitTestFollowsScaleAndRotation) {
  struct hit_case {
    const char* what;
    float sx, sy, rotation;
    float px, py;
    bool want;
  } cases[] = {
      {"inside", 1, 1, 0, 124, 110, true},
      {"right border", 1, 1, 0, 125, 100, true},
      {"past the border", 1, 1, 0, 125.5f, 100, false},
      {"scaled twice covers 50 right", 2, 2, 0, 149, 100, true},
      {"scaled twice, 20 down", 2, 2, 0, 100, 119, true},
      {"scaled twice, past", 2, 2, 0, 151, 100, false},
      {"quarter turn: tall", 1, 1, 1.5707964f, 100, 124, true},
      {"quarter turn: no longer wide", 1, 1, 1.5707964f, 124, 100, false},
      {"half scale", 0.5f, 0.5f, 0, 113, 100, false},
      {"scale 0: centre only", 0, 1, 0, 100, 100, true},
      {"scale 0: elsewhere", 0, 1, 0, 101, 100, false},
  };
  for (const hit_case& c : cases) {
    SCOPED_TRACE(c.what);
    ent_2d e;
    e.set_pos(100, 100);
    e.set_size(51, 21);  // integer halves: 25 and 10
    e.set_scale_xy(c.sx, c.sy);
    e.set_rotation(c.rotation);
    EXPECT_EQ(e.hit_test(c.px, c.py), c.want);
  }
  ent_2d zero;
  zero.set_pos(5, 5);
  EXPECT_TRUE(zero.hit_test(5, 5));
  EXPECT_FALSE(zero.hit_test(5.5f, 5));
}

TEST(Ent2d, PlacementAndColourRules) {
  ent_2d e;
  EXPECT_EQ(e.get_kind(), 2);
  EXPECT_EQ(e.get_class_name(), "entity_2d");
  EXPECT_EQ(e.get_pointer_id(), 1);
  EXPECT_FALSE(e.is_clickable());
  e.set_color(0xFFFFFF);
  EXPECT_EQ(e.get_color().x, 0.99609375f);
  EXPECT_EQ(e.get_color().w, 1.0f);
  e.set_color(0x800000);
  EXPECT_EQ(e.get_color().x, 0.5f);
  EXPECT_EQ(e.get_color().y, 0.0f);
  e.set_size(100, 40);
  e.set_scale(2);
  e.set_corner_pos(10, 20);
  float x = 0, y = 0;
  e.get_pos(&x, &y);
  EXPECT_EQ(x, 110.0f);
  EXPECT_EQ(y, 60.0f);
  e.get_corner(&x, &y);
  EXPECT_EQ(x, 10.0f);
  EXPECT_EQ(y, 20.0f);
  int32_t w = 0;
  e.get_size(&w, nullptr);
  EXPECT_EQ(w, 100);
  // to_local maps into the entity frame and back.
  e.set_rotation(0.5f);
  float px = 130, py = 70;
  e.to_local(&px, &py, true);
  // 20, 10 from the centre (110, 60), turned back by 0.5 and halved.
  EXPECT_NEAR(px, 110.0f + (20.0f * std::cos(0.5f) + 10.0f * std::sin(0.5f)) / 2.0f, 1e-3f);
  EXPECT_NEAR(py, 60.0f + (10.0f * std::cos(0.5f) - 20.0f * std::sin(0.5f)) / 2.0f, 1e-3f);
  e.to_local(&px, &py, false);
  EXPECT_NEAR(px, 130.0f, 1e-3f);
  EXPECT_NEAR(py, 70.0f, 1e-3f);
  ent_2d plain;
  EXPECT_EQ(plain.drag_begin(1, 2, nullptr, nullptr), &plain);
  EXPECT_FALSE(plain.drag_drop(&e, 0, 0));
}

TEST(Ent2d, ClickCallsTheAttachedCallback) {
  struct recorder : ent_2d_generic_on_click {
    void on_click(float dx, float dy) override {
      ++calls;
      x = dx;
      y = dy;
    }
    int calls = 0;
    float x = 0, y = 0;
  } cb;
  ent_2d e;
  e.click(1, 2);  // none attached: nothing
  e.set_on_click(&cb);
  e.click(3, -4);
  EXPECT_EQ(cb.calls, 1);
  EXPECT_EQ(cb.x, 3.0f);
  EXPECT_EQ(cb.y, -4.0f);
}

}  // namespace

// An open popup (the objectives chart) takes the next click: one on an entity of its own layer
// goes to that entity, one anywhere else closes the popup and reaches nothing (neither a click
// nor a press the drag controller would see); with the popup closed clicks reach the scene again.
TEST_F(EntHandler, AnOpenPopupClosesOnAClickOutsideItAndThatClickDoesNothingElse) {
  const int scene = handler.add_layer(nullptr);
  const int panel_layer = handler.add_layer(nullptr);
  auto door = make("door", &journal, 100, 100, 40, 40);
  auto panel = make("panel", &journal, 300, 100, 80, 80);
  handler.add(scene, door.get());
  handler.add(panel_layer, panel.get());
  int closed = 0;
  handler.open_popup(panel_layer, [&] { ++closed; });
  EXPECT_EQ(frame(300, 100, true), (J{"hover panel", "click panel 0,0"})) << "a click on the panel is the panel's";
  EXPECT_EQ(closed, 0);
  journal.clear();
  mouse_state::instance().move(100, 100);
  mouse_state::instance().press(0, 100, 100);
  handler.update();
  EXPECT_EQ(closed, 1) << "a click outside closes it";
  EXPECT_EQ(journal, (J{"end panel", "hover door"})) << "and does not reach the door";
  EXPECT_FALSE(mouse_state::instance().is_down(0)) << "the held press is nobody's until released";
  mouse_state::instance().release(0);
  EXPECT_FALSE(handler.popup_open());
  EXPECT_EQ(frame(100, 100, true), (J{"hover door", "click door 0,0"})) << "closed, the scene takes clicks again";
  // Closed by its owner, it takes no click.
  handler.open_popup(panel_layer, [&] { ++closed; });
  handler.close_popup(panel_layer);
  EXPECT_EQ(frame(100, 100, true), (J{"hover door", "click door 0,0"}));
  EXPECT_EQ(closed, 1);
}

// A press delivered to another window (a message box over the game) is none of the game
// window's clicks while the game window reads its input, and stays for the window it was given to.
TEST_F(EntHandler, APressGivenToAnotherWindowIsNotThisWindowsClick) {
  const int scene = handler.add_layer(nullptr);
  auto door = make("door", &journal, 100, 100, 40, 40);
  handler.add(scene, door.get());
  int game_window = 0, message_box = 0;
  mouse_state::instance().move(100, 100);
  mouse_state::instance().press(0, 100, 100, &message_box);
  {
    mouse_state::reader_scope reading(&game_window);
    journal.clear();
    handler.update();
    EXPECT_EQ(journal, (J{"hover door"}));
    EXPECT_FALSE(mouse_state::instance().is_down(0));
  }
  {
    mouse_state::reader_scope reading(&message_box);
    EXPECT_TRUE(mouse_state::instance().is_down(0));
    EXPECT_TRUE(mouse_state::instance().take_click(0, nullptr, nullptr)) << "the box's own click is still there";
  }
  mouse_state::instance().release(0);
  // The game window's own press is its click.
  mouse_state::instance().press(0, 100, 100, &game_window);
  mouse_state::instance().release(0);
  mouse_state::reader_scope reading(&game_window);
  journal.clear();
  handler.update();
  EXPECT_EQ(journal, (J{"hover door", "click door 0,0"}));
}

namespace {

// What is open over the scene keeps the scene's hover to itself (no tooltip, pointer or
// highlight comes from beneath it): a window over the handler's (a message box), an open popup
// (the objectives chart), an open panel on the scene's own layer (a lock) or on a layer above
// it (a note's break). A click still reaches what lies under the pointer where nothing else takes
// it (the chest beside the lock closes it again), and what lies above the open thing hovers.
TEST_F(EntHandler, WhatIsOpenOverTheSceneKeepsItsHoverToItself) {
  enum open_thing { kNothing, kLock, kNote, kChart, kBox };
  struct hover_case {
    const char* what;
    open_thing open;
    float x, y;
    J hover, click;  // the journal of a frame with the pointer there, then of a click there
  } cases[] = {
      {"nothing open: the door", kNothing, 100, 100, {"hover door"}, {"hover door", "click door 0,0"}},
      {"nothing open: the item", kNothing, 100, 300, {"hover item"}, {"hover item", "click item 0,0"}},
      {"lock: the door beside it", kLock, 100, 100, {}, {"click door 0,0"}},
      {"lock: the item in the bar", kLock, 100, 300, {"hover item"}, {"hover item", "click item 0,0"}},
      {"lock: the lock itself", kLock, 300, 100, {"hover lock"}, {"hover lock", "click lock 0,0"}},
      {"note: the door beneath", kNote, 100, 100, {"hover note"}, {"hover note", "click note -100,0"}},
      {"note: the item beneath", kNote, 100, 300, {}, {"click item 0,0"}},
      {"note: the button above", kNote, 400, 300, {"hover button"}, {"hover button", "click button 0,0"}},
      {"chart: the door", kChart, 100, 100, {}, {}},
      {"chart: the button beside it", kChart, 400, 300, {}, {}},
      {"chart: the chart itself", kChart, 500, 100, {"hover chart"}, {"hover chart", "click chart 0,0"}},
      {"box: the door", kBox, 100, 100, {}, {}},
      {"box: the button", kBox, 400, 300, {}, {}},
  };
  for (const hover_case& c : cases) {
    SCOPED_TRACE(c.what);
    mouse_state::instance().reset();
    ent_handler h;
    const int scene = h.add_layer(nullptr), bar = h.add_layer(nullptr), breaks = h.add_layer(nullptr),
              hud = h.add_layer(nullptr), chart_layer = h.add_layer(nullptr);
    // The lock is listed after the door; the note's break covers the scene's area (not the bar).
    auto door = make("door", &journal, 100, 100, 40, 40);
    auto lock = make("lock", &journal, 300, 100, 100, 100, c.open == kLock);
    lock->set_panel(true);
    auto item = make("item", &journal, 100, 300, 40, 40);
    auto note = make("note", &journal, 200, 100, 400, 160, c.open == kNote);
    note->set_panel(true);
    auto button = make("button", &journal, 400, 300, 40, 40);
    auto chart = make("chart", &journal, 500, 100, 60, 60, c.open == kChart);
    h.add(scene, door.get());
    h.add(scene, lock.get());
    h.add(bar, item.get());
    h.add(breaks, note.get());
    h.add(hud, button.get());
    h.add(chart_layer, chart.get());
    if (c.open == kChart) h.open_popup(chart_layer, [] {});
    h.set_covered(c.open == kBox);
    journal.clear();
    mouse_state::instance().move(c.x, c.y);
    h.update();
    EXPECT_EQ(journal, c.hover) << "hover";
    EXPECT_EQ(h.get_hovered() != nullptr, !c.hover.empty());
    // Only on the open thing's own entities (or what lies above it) a click is not outside it.
    if (c.open == kChart && c.hover.empty()) continue;
    journal.clear();
    mouse_state::instance().press(0, c.x, c.y);
    mouse_state::instance().release(0);
    h.update();
    EXPECT_EQ(journal, c.click) << "click";
  }
  mouse_state::instance().reset();
}

}  // namespace
