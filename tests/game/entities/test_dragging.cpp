// Drag detectors over scripted mouse input (tables of event sequences), the drag controller
// carrying an entity between containers in both styles, and the sample ring.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/game_frame_time.h"
#include "entities/drag_controller.h"
#include "entities/dragging.h"
#include "entities/ent_2d.h"
#include "entities/mouse_state.h"
#include "support/mouse_steps.h"

namespace {

// "p x y" press, "m x y" move, "r" release; every step is followed by one update.
void play(dragging_base& d, const std::vector<std::string>& steps) {
  play_mouse_steps(steps, [&d] { d.update(); });
}

class Dragging : public ::testing::Test {
 protected:
  void SetUp() override { mouse_state::instance().reset(); }
  void TearDown() override { mouse_state::instance().reset(); }
};

TEST_F(Dragging, DetectorsOverEventSequences) {
  struct detector_case {
    const char* what;
    int kind;  // 0 press and move, 1 clicking, 2 smart
    std::vector<std::string> steps;
    bool dragging, released;
    float start_x, start_y, offset_x, offset_y;
  } cases[] = {
      {"one unit is no drag", 0, {"p 10 10", "m 11 10", "m 11 11"}, false, false, 10, 10, 0, 0},
      {"two units drag", 0, {"p 10 10", "m 12 10"}, true, false, 10, 10, 2, 0},
      {"release ends the drag", 0, {"p 10 10", "m 15 14", "r"}, false, true, 10, 10, 5, 4},
      {"press and release in place", 0, {"p 10 10", "r"}, false, true, 10, 10, 0, 0},
      {"a click picks at the release point", 1, {"m 0 0", "p 10 10", "m 20 20", "r", "m 25 22"}, true, false, 20, 20, 5, 2},
      {"the next press puts down", 1, {"m 0 0", "p 10 10", "r", "m 30 30", "p 30 30"}, true, true, 10, 10, 20, 20},
      {"released lasts one update", 1, {"m 0 0", "p 10 10", "r", "p 30 30", "m 31 31"}, true, false, 10, 10, 21, 21},
      {"smart: twelve units are not enough", 2, {"p 10 10", "m 22 10"}, false, true, 0, 0, 0, 0},
      {"smart: thirteen start a drag", 2, {"p 10 10", "m 23 10", "m 24 10"}, true, false, 10, 10, 14, 0},
      {"smart: moving drag ends on release", 2, {"p 10 10", "m 40 10", "r"}, false, true, 10, 10, 30, 0},
      {"smart: a click picks", 2, {"m 0 0", "p 10 10", "r", "m 14 10"}, true, false, 10, 10, 4, 0},
      {"smart: a second click puts down", 2, {"m 0 0", "p 10 10", "r", "m 14 10", "p 14 10"}, true, true, 10, 10, 4, 0},
      // Clicks that go down and up between two updates (within one frame).
      {"a quick click picks at its point", 1, {"m 0 0", "c 10 10", "m 14 12"}, true, false, 10, 10, 4, 2},
      {"a quick click puts down", 1, {"m 0 0", "c 10 10", "m 30 30", "c 30 30"}, true, true, 10, 10, 20, 20},
      {"a held press then a quick click", 1, {"m 0 0", "p 10 10", "r", "c 30 30"}, true, true, 10, 10, 20, 20},
      {"smart: a quick click picks", 2, {"m 0 0", "c 10 10", "m 14 10"}, true, false, 10, 10, 4, 0},
      {"smart: a quick click puts down", 2, {"m 0 0", "c 10 10", "m 30 10", "c 30 10"}, true, true, 10, 10, 20, 0},
      // A release and the next press between two updates (within one frame): the drag ends where
      // the button came up, and the next press starts afresh.
      {"a release before the next press ends the drag", 0, {"p 10 10", "m 30 20", "rp 50 50"}, false, true, 10, 10, 20, 10},
      {"the next press drags on its own", 0, {"p 10 10", "m 30 20", "rp 50 50", "m 52 50", "m 57 50"}, true, false, 52, 50, 5, 0},
      {"smart: a release before the next press ends the drag", 2, {"p 10 10", "m 40 10", "rp 70 10"}, false, true, 10, 10, 30, 0},
      {"a click let go as the next press comes picks and puts down", 1, {"m 0 0", "p 10 10", "rp 30 30"}, true, true, 10, 10, 20, 20},
      {"a click moved before it is let go picks where it came up", 1, {"m 0 0", "p 10 10", "m 14 12", "rp 30 30"}, true, true, 14, 12, 16, 18},
      {"smart: a click let go as the next press comes picks and puts down", 2, {"m 0 0", "p 10 10", "rp 30 10"}, true, true, 10, 10, 20, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mouse_state::instance().reset();
    dragging move;
    dragging_clicking click;
    click.mWasDown = false;
    dragging_smart smart;
    smart.mClick.mWasDown = false;
    dragging_base& d = c.kind == 0 ? static_cast<dragging_base&>(move) : c.kind == 1 ? static_cast<dragging_base&>(click) : smart;
    play(d, c.steps);
    EXPECT_EQ(d.mDragging, c.dragging);
    EXPECT_EQ(d.mReleased, c.released);
    if (c.dragging || c.released) {
      EXPECT_FLOAT_EQ(d.mStartX, c.start_x);
      EXPECT_FLOAT_EQ(d.mStartY, c.start_y);
      EXPECT_FLOAT_EQ(d.mOffsetX, c.offset_x);
      EXPECT_FLOAT_EQ(d.mOffsetY, c.offset_y);
    }
  }
}

TEST_F(Dragging, HeldPressesAndDisabledInputStartNothing) {
  mouse_state& m = mouse_state::instance();
  m.move(10, 10);
  m.press(0, 10, 10);
  dragging_clicking click;  // the press was held before it existed
  click.update();
  m.release(0);
  click.update();
  EXPECT_FALSE(click.mDragging);

  // Quick clicks that are not this reader's: taken away by an open panel, or given to another
  // window (a message box over the game).
  dragging_clicking quick;
  quick.update();
  m.press(0, 10, 10);
  m.release(0);
  m.swallow(0);
  quick.update();
  EXPECT_FALSE(quick.mDragging);
  int reader = 0, other = 0;
  {
    mouse_state::reader_scope reading(&reader);
    m.press(0, 10, 10, &other);
    m.release(0);
    quick.update();
    EXPECT_FALSE(quick.mDragging);
  }
  quick.update();  // a click seen once is not seen again
  EXPECT_FALSE(quick.mDragging);

  m.mInputEnabled = false;
  m.press(0, 10, 10);
  dragging move;
  move.update();
  m.move(50, 50);
  move.update();
  EXPECT_FALSE(move.mDragging);
  EXPECT_FALSE(m.is_down(0));
  EXPECT_FALSE(m.take_click(0, nullptr, nullptr));
  m.mInputEnabled = true;
  float x = 0, y = 0;
  EXPECT_TRUE(m.take_click(0, &x, &y));
  EXPECT_FALSE(m.take_click(0, &x, &y));
  EXPECT_FLOAT_EQ(x, 10);
}

// A container of a fixed rectangle that hands out its item and records what it is told.
class box : public ent_2d {
 public:
  box(float x, float y, bool accepts) : mAccepts(accepts) {
    set_pos(x, y);
    set_size(40, 40);
  }
  ent_2d* drag_begin(float dx, float dy, float* gx, float* gy) override {
    mBeginAt = {dx, dy};
    if (!mItem) return nullptr;
    *gx = -dx;
    *gy = -dy;
    return mItem;
  }
  bool drag_drop(ent_2d* e, float dx, float dy) override {
    mDrops.push_back({dx, dy});
    mDropped = e;
    return mAccepts;
  }
  void drag_leave(ent_2d* e, bool accepted, bool moved) override {
    mLeaves.push_back({e, accepted, moved});
  }
  struct leave {
    ent_2d* e;
    bool accepted, moved;
  };
  ent_2d* mItem = nullptr;
  bool mAccepts;
  std::pair<float, float> mBeginAt{-1, -1};
  std::vector<std::pair<float, float>> mDrops;
  ent_2d* mDropped = nullptr;
  std::vector<leave> mLeaves;
};

class DragController : public Dragging {
 protected:
  void SetUp() override {
    Dragging::SetUp();
    item.set_size(10, 10);
    bar.mItem = &item;
    controller.add_container(&bar);
    controller.add_container(&scene);
    controller.detector().mClick.mWasDown = false;
  }
  void step(const std::vector<std::string>& steps) {
    struct adapter : dragging_base {
      drag_controller* c;
      void update() override { c->update(); }
    } a;
    a.c = &controller;
    play(a, steps);
  }
  // One drop, taken by the scene at (dx, dy) from its position; the bar heard it was taken
  // elsewhere, and the item shows again.
  void expect_one_drop_taken(float dx, float dy) {
    ASSERT_EQ(scene.mDrops.size(), 1u);
    EXPECT_FLOAT_EQ(scene.mDrops[0].first, dx);
    EXPECT_FLOAT_EQ(scene.mDrops[0].second, dy);
    ASSERT_EQ(bar.mLeaves.size(), 1u);
    EXPECT_TRUE(bar.mLeaves[0].accepted);
    EXPECT_TRUE(bar.mLeaves[0].moved);
    EXPECT_FALSE(item.is_drag_hidden());
  }
  ent_2d item;
  box bar{50, 50, false};     // covers 30..70
  box scene{150, 50, true};   // covers 130..170
  drag_controller controller;
};

TEST_F(DragController, PressMoveAndReleaseCarriesAnItemToATarget) {
  step({"p 55 52", "m 60 52", "m 80 60"});
  ASSERT_TRUE(controller.is_dragging());
  EXPECT_EQ(controller.dragged_object(), &item);
  EXPECT_FLOAT_EQ(bar.mBeginAt.first, 5);  // relative to the container's position
  EXPECT_FLOAT_EQ(bar.mBeginAt.second, 2);
  EXPECT_TRUE(item.is_drag_hidden());
  step({"m 155 45", "r"});
  EXPECT_FALSE(controller.is_dragging());
  expect_one_drop_taken(5, -5);
  EXPECT_FALSE(controller.detector().mDragging);
}

TEST_F(DragController, ADropLetGoAsTheNextPressComesIsTakenWhereItWasLetGo) {
  // Let go over the target and pressed again elsewhere within one frame: the drop is there.
  step({"p 55 52", "m 80 52", "m 155 45", "rp 300 300"});
  EXPECT_FALSE(controller.is_dragging());
  expect_one_drop_taken(5, -5);
  // That press, on no container, starts nothing.
  step({"m 340 300", "r"});
  EXPECT_FALSE(controller.is_dragging());
  // Pressed again on the bar's item, the next drag starts from there.
  step({"p 55 52", "m 80 52", "m 155 45", "rp 55 52", "m 58 52", "m 90 52"});
  ASSERT_TRUE(controller.is_dragging());
  EXPECT_EQ(controller.dragged_object(), &item);
  EXPECT_EQ(scene.mDrops.size(), 2u);
}

TEST_F(DragController, AClickLetGoAsTheNextPressComesCarriesTheItemThere) {
  // Pressed on the bar's item, then let go and pressed again on the target within one frame: the
  // item is picked where the click came up and put down on the target.
  step({"m 55 52", "p 55 52", "rp 150 50"});
  EXPECT_FALSE(controller.is_dragging());
  EXPECT_FLOAT_EQ(bar.mBeginAt.first, 5);
  EXPECT_FLOAT_EQ(bar.mBeginAt.second, 2);
  expect_one_drop_taken(0, 0);
  // The press that put it down, let go, picks nothing up.
  step({"r", "m 160 60"});
  EXPECT_FALSE(controller.is_dragging());
}

TEST_F(DragController, RefusedAndMissedDropsGoBackToTheSource) {
  struct drop_case {
    const char* what;
    float x, y;
    bool accepted, moved;
    size_t scene_drops;
  } cases[] = {
      {"dropped on nothing", 100, 200, false, true, 0},
      {"dropped back on the source", 40, 40, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    bar.mLeaves.clear();
    scene.mDrops.clear();
    step({"p 55 52", "m 80 52", "m " + std::to_string(c.x) + " " + std::to_string(c.y), "r"});
    ASSERT_EQ(bar.mLeaves.size(), 1u);
    EXPECT_EQ(bar.mLeaves[0].accepted, c.accepted);
    EXPECT_EQ(bar.mLeaves[0].moved, c.moved);
    EXPECT_EQ(scene.mDrops.size(), c.scene_drops);
    // Nothing starts again by itself afterwards.
    step({"m 90 90", "m 95 95"});
    EXPECT_FALSE(controller.is_dragging());
  }
  // A refusing target: the source hears accepted false, moved true.
  scene.mAccepts = false;
  bar.mLeaves.clear();
  step({"p 55 52", "m 80 52", "m 150 50", "r"});
  ASSERT_EQ(bar.mLeaves.size(), 1u);
  EXPECT_FALSE(bar.mLeaves[0].accepted);
  EXPECT_TRUE(bar.mLeaves[0].moved);
  EXPECT_EQ(scene.mDrops.size(), 1u);
}

TEST_F(DragController, ClickToPickClickToDropAndCancel) {
  step({"m 55 52", "p 55 52", "r"});
  ASSERT_TRUE(controller.is_dragging());
  EXPECT_EQ(controller.dragged_object(), &item);
  step({"m 150 50", "p 150 50"});
  EXPECT_FALSE(controller.is_dragging());
  ASSERT_EQ(bar.mLeaves.size(), 1u);
  EXPECT_TRUE(bar.mLeaves[0].accepted);
  step({"r"});

  // Quick clicks (down and up within one frame) pick and put down as well.
  bar.mLeaves.clear();
  scene.mDrops.clear();
  step({"c 55 52", "m 100 50"});
  ASSERT_TRUE(controller.is_dragging());
  EXPECT_EQ(controller.dragged_object(), &item);
  step({"m 150 50", "c 150 50"});
  EXPECT_FALSE(controller.is_dragging());
  EXPECT_EQ(scene.mDrops.size(), 1u);
  ASSERT_EQ(bar.mLeaves.size(), 1u);
  EXPECT_TRUE(bar.mLeaves[0].accepted);
  step({"m 160 60"});
  EXPECT_FALSE(controller.is_dragging());

  // A press on no container starts nothing.
  step({"p 300 300", "m 340 300", "r"});
  EXPECT_FALSE(controller.is_dragging());
  // An empty source hands out nothing.
  bar.mItem = nullptr;
  step({"p 55 52", "m 90 52"});
  EXPECT_FALSE(controller.is_dragging());
  step({"r"});
  bar.mItem = &item;

  step({"p 55 52", "m 90 52"});
  ASSERT_TRUE(controller.is_dragging());
  bar.mLeaves.clear();
  controller.cancel();
  ASSERT_EQ(bar.mLeaves.size(), 1u);
  EXPECT_FALSE(bar.mLeaves[0].accepted);
  EXPECT_FALSE(bar.mLeaves[0].moved);
  EXPECT_FALSE(item.is_drag_hidden());
  EXPECT_FALSE(controller.is_dragging());
  step({"r"});

  // A source that goes away mid-drag is never called again.
  step({"p 55 52", "m 90 52"});
  ASSERT_TRUE(controller.is_dragging());
  controller.forget(&bar);
  bar.mLeaves.clear();
  step({"m 150 50", "r"});
  EXPECT_TRUE(bar.mLeaves.empty());
  EXPECT_EQ(controller.dragged_object(), nullptr);
}

TEST(SampleRing, RecordsAtItsIntervalAndStepsBackFromTheNewest) {
  sample_ring ring;
  ring.set_size(4);
  ring.set_interval(0.1f);
  set_game_frame_time(0.05f);
  int data[10];
  for (int i = 0; i < 10; ++i) ring.add_sample(float(i), &data[i]);
  set_game_frame_time(0.0f);
  // Every second call stores (0.1 s apart): 1, 3, 5, 7, 9 over four slots.
  EXPECT_EQ(ring.count(), 3);
  EXPECT_FLOAT_EQ(ring.step_back().value, 9.0f);
  EXPECT_EQ(ring.step_back().data, &data[7]);
  EXPECT_FLOAT_EQ(ring.step_back().value, 5.0f);
  EXPECT_FLOAT_EQ(ring.step_back().value, 3.0f);
  EXPECT_FLOAT_EQ(ring.step_back().value, 9.0f);  // wraps
  ring.clear();
  EXPECT_EQ(ring.count(), 0);
  EXPECT_FLOAT_EQ(ring.get(99).value, 0.0f);
}

}  // namespace
