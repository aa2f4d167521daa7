// The travel map built from a scene table by the puzzle kinds and driven by the map messages as
// scene scripts send them: areas added, enabled and hovered; trips that block clicks, fly for the
// path time, wait for the arrival timer and end in the scene change and the diary's current
// area; a trip pending in a save restarted; area numbers from scripts and saves checked; zoom,
// focus and view messages; a map without a size or tiles.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/game_frame_time.h"
#include "base/game_mouse.h"
#include "core/base/debuglog.h"
#include "core/script/scriptbinding.h"
#include "messages/message_manager.h"
#include "messages/msg_sets.h"
#include "persist/diary_progress.h"
#include "puzzles/obj_jigsaw.h"
#include "puzzles/obj_map.h"
#include "puzzles/puzzle_kinds.h"
#include "support/play_fixture.h"

using play_test::play_scene;

namespace {

// Scoped guard for the global frame time. The destructor puts it back to zero even when a failed
// ASSERT leaves the scope early, so no later code inherits the step.
struct frame_time {
  explicit frame_time(float dt) { set_game_frame_time(dt); }
  ~frame_time() { set_game_frame_time(0.0f); }
};

// A 400 x 300 frame centred at (500, 400) over no tiles; three areas, the first two overlapping.
std::string map_scene(const std::string& extra) {
  // The extra text is spliced in between two table fields, so it must be empty or end with a
  // comma, as in "flying_to = 1,". The areas are added by on_init_fnc through msg_send, which
  // therefore has to be registered before this scene is loaded.
  return R"(
    level = {
      { kind = "map", name = "chart", active = true, dx = 400, dy = 300, x_rational = 500, y_rational = 400,
        zoom_time_rational = 3, )" +
         extra + R"(
        on_init_fnc = function()
          msg_send("map_area_add", "chart", { area = { name = "airship", scene = "airship2", x = 100, y = 50, w = 81, h = 41 } })
          msg_send("map_area_add", "chart", { area = { name = "village", scene = "square", x = 150, y = 80, w = 100, h = 100 } })
          msg_send("map_area_add", "chart", { area = { name = "isle", scene = "isle", x = 600, y = 500, w = 20, h = 20 } })
        end },
      { kind = "dummy", name = "pin" },
    })";
}

// The members are public because MapSave builds fixtures of its own and reaches into them from
// outside. They are destroyed bottom up: the message manager goes before the scene whose registry
// it was given, and the diary goes last.
class Map : public ::testing::Test {
 public:
  void SetUp() override { load(""); }
  // Everything on_init_fnc needs comes first: the message sets, the registry, the msg_send binding
  // and the kinds. Only then is the scene loaded, after which the three areas exist.
  void load(const std::string& extra) {
    start_messages(mngr, generic, board_set, false);
    mngr.set_registry(&scene.registry());
    QM50::LuaRegisterMethod(scene.script().GetState(), "msg_send", &mngr, &message_mngr::send);
    scene.add_kinds(puzzle_kinds());
    diary.init();
    scene.load(map_scene(extra));
    map = scene.get<obj_map>("chart");
    ASSERT_NE(map, nullptr);
  }
  // Runs the expression into the Lua global "result" and reads that back as text, so numbers are
  // compared or parsed as strings. Each call overwrites the global.
  std::string lua(const std::string& expression) {
    scene.run("result = " + expression);
    return scene.script().GetGlobalString("result").c_str();
  }
  // Frames of update and print at dt until done or the seconds have passed; the seconds taken.
  template <class Done>
  float run_until(Done done, float seconds, float dt = 0.1f) {
    // The frame time holds only for this loop. The condition is tested before each frame, so one
    // already met takes 0 seconds; a result of at least the limit means it may never have been
    // met. A dt of zero would leave the limit without effect.
    frame_time t(dt);
    float elapsed = 0.0f;
    while (!done() && elapsed < seconds) {
      map->update();
      map->print();
      map->post_print();
      elapsed += dt;
    }
    return elapsed;
  }

  diary_progress diary;
  play_scene scene;
  message_mngr_realm mngr;
  msg_generic_set generic;
  msg_board_set board_set;
  obj_map* map = nullptr;
};

TEST(PuzzleKinds, TheBuiltKindsAreMadeWithTheirKindIdsAndClassNames) {
  object_factory factory;
  factory.register_table(puzzle_kinds());
  struct kind_case {
    const char* kind;
    bool built;
    int32_t id;
    const char* class_name;
  };
  // Four of the kinds share id 10, and three of those the class name "object" in this table, so
  // neither value is enough to identify a kind; the factory's key string is.
  const kind_case cases[] = {
      {"map", true, 33, "obj_map"},          {"jigsaw", true, 34, "obj_jigsaw"},
      {"jigsaw_piece", true, 10, "object"},  {"note", true, 30, "obj_note"},
      {"coded", true, 31, "obj_coded"},      {"telescope", true, 36, "obj_teles"},
      {"track", true, 10, "object"},         {"lightning", true, 10, "object"},
      {"mana", true, 28, "obj_mana"},        {"power", true, 29, "obj_power"},
  };
  for (const kind_case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(factory.has_kind(c.kind), c.built);
    // The factory hands over a raw pointer that the caller owns, hence the unique_ptr.
    std::unique_ptr<object> o(factory.create(c.kind));
    if (!c.built) {
      EXPECT_EQ(o, nullptr);
      continue;
    }
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->get_kind(), c.id);
    EXPECT_STREQ(o->get_class_name().c_str(), c.class_name);
  }
}

TEST_F(Map, AreasAreAddedDisabledAndHoveredOnlyWhileEnabled) {
  ASSERT_EQ(map->areas().size(), 3u);
  const map_area& a = *map->areas()[0];
  EXPECT_STREQ(a.name.c_str(), "airship");
  EXPECT_STREQ(a.scene.c_str(), "airship2");
  // The width of 81 halves to 40, giving 100 + 40 = 140 and not 140.5; likewise 41 halves to 20,
  // giving 50 + 20 = 70.
  EXPECT_FLOAT_EQ(a.cx, 140.0f) << "the centre halves the width as an integer";
  EXPECT_FLOAT_EQ(a.cy, 70.0f);
  EXPECT_EQ(a.enabled, 0);
  // Zoom level 0 with the view at the world's origin: screen = world + frame corner (300, 250).
  map->view().set_world(1024.0f, 768.0f);
  map->view().set_zoom(0.0f);
  map->view().set_view_pos(0.0f, 0.0f);
  // Scripts count areas from 1, so a_idx 2 is areas()[1], the village.
  scene.run(R"(msg_send("map_area_enable", "chart", { a_idx = 2, enable_cmd = true }))");
  struct hover_case {
    float wx, wy;  // a world point under the pointer
    const char* hovered;
  };
  // The village covers x 150 to 250 and y 80 to 180 with the far edges left out: 249.9 hits, 250
  // misses. The point (120, 60) lies in the airship, which is still disabled and so is not
  // hovered.
  const hover_case before[] = {{120, 60, ""}, {160, 90, "village"}, {249.9f, 179.9f, "village"}, {250, 100, ""}};
  for (const hover_case& c : before) {
    set_game_mouse_pos(c.wx + 300.0f, c.wy + 250.0f);
    map->update();
    EXPECT_STREQ(map->hovered().c_str(), c.hovered) << c.wx << ", " << c.wy;
  }
  scene.run(R"(msg_send("map_area_enable", "chart", { a_idx = 1, enable_cmd = true }))");
  // The airship covers x 100 to 181 and y 50 to 91, overlapping the village from (150, 80). At
  // (181, 70) the pointer is just past the airship and above the village, so nothing is hovered.
  // The last row must stay on the airship, because the highlight check below reads the state it
  // leaves.
  const hover_case after[] = {{120, 60, "airship"}, {160, 85, "village"}, {181, 70, ""}, {181, 85, "village"},
                              {180.9f, 85, "village"}, {149, 85, "airship"}};
  for (const hover_case& c : after) {
    set_game_mouse_pos(c.wx + 300.0f, c.wy + 250.0f);
    map->update();
    EXPECT_STREQ(map->hovered().c_str(), c.hovered) << c.wx << ", " << c.wy << ": the last area in order wins";
  }
  // The highlight stands on the hovered area's centre.
  float hx = 0, hy = 0;
  map->highlight().get_pos(&hx, &hy);
  EXPECT_FLOAT_EQ(hx, 140.0f + 300.0f);
  EXPECT_FLOAT_EQ(hy, 70.0f + 250.0f);
  // The pointer is global state and is moved back so that the next test doesn't start over an
  // area.
  set_game_mouse_pos(0, 0);
}

TEST_F(Map, ATripBlocksFliesWaitsAndEndsInTheSceneChangeAndTheCurrentArea) {
  // The diary's current area decides where a trip starts, so it has to be set before the travel
  // message.
  diary.set_current_area("village");
  // To the area it is in: nothing at all.
  scene.run(R"(msg_send("map_travel", "chart", { a_idx = 2 }))");
  EXPECT_FALSE(map->trip_running());
  EXPECT_FALSE(map->blocks_clicks());
  EXPECT_EQ(map->flying_to(), -1);
  EXPECT_FALSE(map->zoom_effect().is_playing());

  scene.run(R"(msg_send("map_travel", "chart", { a_idx = 1 }))");
  EXPECT_TRUE(map->trip_running());
  EXPECT_TRUE(map->blocks_clicks());
  // The message's a_idx counts from 1 but flying_to counts from 0, with -1 for no trip.
  EXPECT_EQ(map->flying_to(), 0);
  EXPECT_STREQ(map->target_name().c_str(), "airship");
  EXPECT_FALSE(map->device().get_hflip()) << "flying left";
  // The village's centre is 150 + 100 / 2 = 200. The airship's 140 is to the left of it, so the
  // device is not flipped.
  EXPECT_FLOAT_EQ(map->path_effect().mOrgX, 200.0f) << "from the village's centre";
  EXPECT_FLOAT_EQ(map->path_effect().mDestX, 140.0f);
  EXPECT_TRUE(map->zoom_effect().is_playing());
  EXPECT_FLOAT_EQ(map->zoom_effect().mDestX, 0.0f);

  // A trip has two stages. This one ends when the flight does; the tolerance of 0.15 s leaves room
  // for one extra frame of 0.1 s.
  const float flight = run_until([&] { return !map->trip_running(); }, 10.0f);
  EXPECT_NEAR(flight, 4.0f, 0.15f) << "the path time";
  // Having landed, the map still blocks clicks and has not asked for a scene. Both change only
  // when the arrival timer runs out.
  EXPECT_TRUE(map->arrival_pending());
  EXPECT_TRUE(map->blocks_clicks());
  EXPECT_TRUE(scene.board().mScenes.empty());
  EXPECT_GT(map->trail_count(), 0);
  const float wait = run_until([&] { return !map->arrival_pending(); }, 10.0f);
  EXPECT_NEAR(wait, 2.0f, 0.15f) << "the arrival timer";
  EXPECT_FALSE(map->blocks_clicks());
  EXPECT_EQ(map->flying_to(), -1);
  ASSERT_EQ(scene.board().mScenes.size(), 1u);
  EXPECT_EQ(scene.board().mScenes[0].scene, "airship2");
  EXPECT_TRUE(scene.board().mScenes[0].free_current) << "the loaded scenes are unloaded";
  EXPECT_STREQ(diary.current_area().c_str(), "airship");
  EXPECT_STREQ(map->cur_area().c_str(), "airship");
  EXPECT_NE(scene.saved("chart", true).find("cur_area = \"airship\""), std::string::npos) << scene.saved("chart", true);

  // Without a current area a trip starts from the first area, and flies right.
  diary.set_current_area("");
  scene.run(R"(msg_send("map_travel", "chart", { a_idx = 3 }))");
  EXPECT_FLOAT_EQ(map->path_effect().mOrgX, 140.0f);
  // The isle's centre is 600 + 20 / 2 = 610, to the right of 140, so the device is flipped.
  EXPECT_TRUE(map->device().get_hflip());
}

TEST_F(Map, AreaNumbersOutsideTheMapAreRefused) {
  struct refused_case {
    const char* lua;
  };
  // With three areas the valid numbers are 1 to 3, so 0 and 4 are the nearest wrong values on
  // either side.
  const refused_case cases[] = {
      {R"(msg_send("map_travel", "chart", { a_idx = 0 }))"},
      {R"(msg_send("map_travel", "chart", { a_idx = 4 }))"},
      {R"(msg_send("map_travel", "chart", { a_idx = -7 }))"},
      {R"(msg_send("map_area_enable", "chart", { a_idx = 4, enable_cmd = true }))"},
      {R"(msg_send("map_area_enable", "chart", { a_idx = 0, enable_cmd = true }))"},
  };
  for (const refused_case& c : cases) {
    SCOPED_TRACE(c.lua);
    scene.run(c.lua);
    EXPECT_FALSE(map->trip_running());
    EXPECT_FALSE(map->blocks_clicks());
    EXPECT_EQ(map->flying_to(), -1);
    // A refused enable must not land on a neighbouring area either, so all the flags are checked.
    for (const auto& a : map->areas()) EXPECT_EQ(a->enabled, 0);
  }
}

TEST(MapSave, APendingTripIsRestartedAndABadOneDropped) {
  struct pending_case {
    const char* flying_to;
    bool trip;
    int32_t after;
  };
  // The saved number counts from 0: 1 is the village, and 3 is already one past the last area. A
  // number that names no area ends up as -1, the same as no trip.
  const pending_case cases[] = {{"1", true, 1}, {"-1", false, -1}, {"3", false, -1}, {"99", false, -1}};
  for (const pending_case& c : cases) {
    SCOPED_TRACE(c.flying_to);
    // The fixture is built by hand to get a fresh map for each row. TestBody is pure virtual in
    // the base and needs a body here; the framework doesn't run SetUp on this object, so load is
    // called once, with the row's own text.
    struct pending_map : Map {
      void TestBody() override {}
    } t;
    t.load(std::string("flying_to = ") + c.flying_to + ",");
    EXPECT_FALSE(t.map->trip_running()) << "nothing starts before the script asks";
    t.scene.run(R"(msg_send("map_check_pending_trip", "chart", {}))");
    EXPECT_EQ(t.map->trip_running(), c.trip);
    EXPECT_EQ(t.map->flying_to(), c.after);
    if (c.trip) {
      EXPECT_STREQ(t.map->target_name().c_str(), "village");
    }
  }
}

TEST_F(Map, ZoomFocusAndViewMessages) {
  // The setter gives nothing back, which reads as an empty string; the getter's number arrives as
  // text with six decimals.
  EXPECT_EQ(lua(R"(msg_send("map_zoom_set", "chart", { z = 2 }))"), "");
  EXPECT_EQ(lua(R"(msg_send("map_zoom_get", "chart", {}))"), "2.000000");
  EXPECT_TRUE(std::isfinite(map->view().get_scale_factor()));

  // Focusing works in two steps: the map zooms out to level 1 while it pans to the point, and when
  // that is done the zoom turns round towards level 0. The zoom_pending flag covers the first
  // step.
  scene.run(R"(msg_send("map_focus_at", "chart", { x = 300, y = 200 }))");
  EXPECT_TRUE(map->zoom_pending());
  EXPECT_TRUE(map->pan_effect().is_playing());
  EXPECT_FLOAT_EQ(map->pan_effect().mDestX, 300.0f);
  EXPECT_FLOAT_EQ(map->zoom_effect().mDestX, 1.0f);
  EXPECT_FLOAT_EQ(map->zoom_effect().get_speed(), 1.0f / 1.5f) << "half the zoom time of 3 s";
  EXPECT_FALSE(map->zoom_effect().mAccelerate);
  run_until([&] { return !map->zoom_pending(); }, 5.0f);
  EXPECT_FALSE(map->zoom_pending());
  EXPECT_FLOAT_EQ(map->zoom_effect().mDestX, 0.0f) << "then it zooms back in";
  EXPECT_TRUE(map->zoom_effect().mAccelerate);

  // world_to_screen fills the table in: the world origin under the current view.
  scene.run(R"(msg_send("frame_pos_set", "chart", { x = 0, y = 0 }) p = { x = 0, y = 0 }
               msg_send("map_world_to_screen", "chart", { tab = p }))");
  float fx = 0, fy = 0, vx = 0, vy = 0;
  map->view().get_frame_offset(&fx, &fy);
  map->view().get_view_pos(&vx, &vy);
  const float s = map->view().get_scale_factor();
  // For the world origin the general formula, frame + (world - view) * scale, shrinks to frame -
  // view * scale. The value comes back through text, hence the tolerance.
  EXPECT_NEAR(std::stof(lua("p.x")), fx - vx * s, 1e-3);
  EXPECT_NEAR(std::stof(lua("p.y")), fy - vy * s, 1e-3);
  EXPECT_FLOAT_EQ(fx, 300.0f);
  EXPECT_FLOAT_EQ(fy, 250.0f);
}

TEST_F(Map, LinkedObjectsFollowTheView) {
  object* pin = scene.get("pin");
  scene.run(R"(msg_send("link_object_ext", "chart", { obj = "pin", x = 140, y = 70 }))");
  map->view().set_world(1024.0f, 768.0f);
  map->view().set_zoom(0.0f);
  map->view().set_view_pos(0.0f, 0.0f);
  // Printing is what moves the linked object: 140 + 300 = 440 and 70 + 250 = 320.
  map->print();
  float x = 0, y = 0;
  pin->get_pos(&x, &y);
  EXPECT_FLOAT_EQ(x, 440.0f);
  EXPECT_FLOAT_EQ(y, 320.0f);
  // A linked object that goes first is forgotten, not touched.
  scene.destroy("pin");
  // The entry stays in the list after the object is destroyed. Its expired alive reference shows
  // that the object has gone, so the list's size says nothing about how many objects still exist.
  ASSERT_EQ(map->view().linked_objects().size(), 1u);
  EXPECT_TRUE(map->view().linked_objects()[0].tracked);
  EXPECT_TRUE(map->view().linked_objects()[0].alive.expired()) << "the map knows it has gone";
  // Moving the view gives the linked entry a new place, so both calls below have to get past the
  // dead object without using it.
  map->view().set_view_pos(100.0f, 50.0f);
  map->print();
  map->view().place_linked_objects();
}

TEST_F(Map, DraggingPansTheViewByTheOffsetAtTheViewsScale) {
  map->view().set_world(1024.0f, 768.0f);
  map->view().set_zoom(0.0f);
  map->view().set_view_pos(0.0f, 0.0f);
  // The view moves against the drag: 40 to the left shows the world 40 further right. Each call
  // passes the whole offset since the drag began, so the second gives 80 and 30, not 120 and 50.
  map->simple_drag(-40.0f, -20.0f, false);
  map->simple_drag(-80.0f, -30.0f, false);
  float vx = 1, vy = 1;
  map->view().get_view_pos(&vx, &vy);
  EXPECT_FLOAT_EQ(vx, 80.0f) << "the offset from where the drag began, not added up";
  EXPECT_FLOAT_EQ(vy, 30.0f);
  // The true flag ends the drag. Its zero offset is not applied, or the view would jump back to
  // where the drag started.
  map->simple_drag(0.0f, 0.0f, true);
  // The next drag starts from there; zoomed out, an offset moves the view further.
  map->view().set_zoom(0.5f);
  map->view().set_view_pos(0.0f, 0.0f);
  map->simple_drag(-10.0f, -10.0f, false);
  map->view().get_view_pos(&vx, &vy);
  EXPECT_LT(map->view().get_scale_factor(), 1.0f);
  // Screen pixels are divided by the scale to get world units, so below a scale of 1 the view
  // moves by more than 10.
  EXPECT_NEAR(vx, 10.0f / map->view().get_scale_factor(), 1e-3);
  // Its end leaves the view where the drag took it; the next drag starts from there.
  map->simple_drag(0.0f, 0.0f, true);
  float ex = 0, ey = 0;
  map->view().get_view_pos(&ex, &ey);
  EXPECT_FLOAT_EQ(ex, vx);
  EXPECT_FLOAT_EQ(ey, vy);
  map->simple_drag(-5.0f, 0.0f, false);
  map->view().get_view_pos(&ex, &ey);
  EXPECT_NEAR(ex, vx + 5.0f / map->view().get_scale_factor(), 1e-3);
  map->simple_drag(0.0f, 0.0f, true);
}

}  // namespace
