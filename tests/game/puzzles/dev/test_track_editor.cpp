// The track editor of developer builds on a track made by the real factory and loader: keys
// step between segments (wrapping at both ends), join a segment to the end of another, start
// new segments already joined to the last one, empty a segment and add points one step toward
// the pointer (Control keeps the line horizontal or vertical); the table it writes loads back as
// the same network. Bad keys and numbers (a segment that does not exist, an empty segment, the
// pointer on the last point, a track without segments) change nothing and read nothing outside
// the network.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/game_frame_time.h"
#include "base/game_script.h"
#include "base/key_input.h"
#include "entities/mouse_state.h"
#include "puzzles/obj_track.h"
#include "puzzles/puzzle_kinds.h"
#include "support/play_fixture.h"

using play_test::play_scene;

namespace {

constexpr uint32_t kControl = 136;

// n points from (x0, y) one step apart along x.
std::string segment(int n, float x0, float y, const std::string& lnk1 = "") {
  std::string s = "{ points = {";
  for (int i = 0; i < n; ++i)
    s += "{x_rational = " + std::to_string(x0 + 10.0f * float(i)) + ", y_rational = " + std::to_string(y) + "},";
  return s + "}, lnk0 = {}, lnk1 = {" + lnk1 + "} },\n";
}

// Ten segments of three points each, 0..9, on rows 100, 110, ...; segment 7 ends at (220, 170).
std::string network() {
  std::string t = "track = {\n";
  for (int i = 0; i < 10; ++i) t += segment(3, 200, 100.0f + 10.0f * float(i), i == 7 ? "{id = 3, back = true}" : "");
  return t + "}";
}

class TrackEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    set_game_script(&scene.script());
    scene.add_kinds(puzzle_kinds());
    set_game_frame_time(0.05f);
  }
  void TearDown() override {
    set_game_frame_time(0.0f);
    set_game_script(nullptr);
    for (uint32_t k = 0; k < 256; ++k) game_key_input().take_key(k, 0);
  }
  obj_track* load(const char* name, const std::string& track) {
    scene.load(std::string("level = { { kind = \"track\", name = \"") + name + "\", active = true, " + track + " } }");
    return scene.get<obj_track>(name);
  }
  // Switches the editor on as a developer does: "E" while the track prints.
  obj_track* edit(const std::string& track = network()) {
    obj_track* t = load("rails", track);
    EXPECT_NE(t, nullptr);
    if (!t) return nullptr;
    game_key_input().key_down(obj_track::kEditorKey, 0);
    t->print();
    EXPECT_TRUE(t->editor_on());
    EXPECT_TRUE(t->click_area().is_clickable());
    return t;
  }
  // One frame with the keys pressed (one press each, taken by the editor).
  void keys(obj_track* t, const std::string& pressed) {
    for (char c : pressed) {
      game_key_input().key_down(uint32_t(c), 0);
      t->editor_frame();
    }
  }
  // The pointer over the click area at (x, y), with "W" pressed when asked.
  void hover(obj_track* t, float x, float y, bool w, bool control = false) {
    mouse_state::instance().move(x, y);
    if (control) game_key_input().key_down(kControl, 0);
    if (w) game_key_input().key_down('W', 0);
    t->editor_hover();
    if (control) game_key_input().key_up(kControl);
  }
  static const track_segment& seg(obj_track* t, int n) { return *t->segments()[size_t(n)]; }

  play_scene scene;
};

TEST_F(TrackEditor, SegmentKeysWrapAndTheStatusTellsTheSegment) {
  obj_track* t = edit();
  ASSERT_NE(t, nullptr);
  struct step {
    const char* pressed;
    int current;
  } steps[] = {{"1", 9}, {"2", 0}, {"2", 1}, {"1", 0}, {"11", 8}, {"222", 1}};
  for (const step& s : steps) {
    SCOPED_TRACE(s.pressed);
    keys(t, s.pressed);
    EXPECT_EQ(t->current_segment(), s.current);
    EXPECT_EQ(t->status().c_str(), "-- Editing --\n\nTramo: " + std::to_string(s.current) + "\n");
  }
  keys(t, "E");
  EXPECT_FALSE(t->editor_on()) << "E ends editing";
  EXPECT_FALSE(t->click_area().is_clickable()) << "and hides the click area";
}

TEST_F(TrackEditor, ThreeAndTwoDigitsJoinTheCurrentSegmentToTheEndOfAnother) {
  obj_track* t = edit();
  ASSERT_NE(t, nullptr);
  keys(t, "22");  // segment 2
  keys(t, "3");
  EXPECT_TRUE(t->link_mode());
  keys(t, "0");
  EXPECT_TRUE(t->link_mode()) << "one digit typed";
  EXPECT_NE(t->status().Find(QM50::str("Link mode: 0")), -1);
  keys(t, "7");
  EXPECT_FALSE(t->link_mode()) << "two digits end link mode";
  const track_segment& two = seg(t, 2);
  ASSERT_EQ(two.points.size(), 4u);
  EXPECT_FLOAT_EQ(two.points.back().x, 220.0f) << "segment 7's last point";
  EXPECT_FLOAT_EQ(two.points.back().y, 170.0f);
  ASSERT_FALSE(seg(t, 7).end.links.empty());
  EXPECT_EQ(seg(t, 7).end.links.front()->id, 2) << "segment 7's first end link leads to the current segment";

  // Numbers that name no segment, and an empty segment, join nothing.
  keys(t, "D");
  ASSERT_TRUE(seg(t, 2).points.empty());
  keys(t, "2");  // segment 3, untouched
  for (const char* typed : {"342", "302"}) {
    SCOPED_TRACE(typed);
    const size_t before = seg(t, 3).points.size();
    keys(t, typed);
    EXPECT_FALSE(t->link_mode());
    EXPECT_EQ(seg(t, 3).points.size(), before);
  }
  EXPECT_EQ(seg(t, 7).end.links.front()->id, 2) << "the refused joins change no link";
}

TEST_F(TrackEditor, WAddsOneStepTowardThePointerAndControlKeepsTheLineStraight) {
  obj_track* t = edit();
  ASSERT_NE(t, nullptr);
  // Segment 0 ends at (220, 100).
  struct add_case {
    float px, py;
    bool control;
    float x, y;  // the point added
  } cases[] = {
      {250.0f, 95.0f, true, 230.0f, 100.0f},   // 30 right, 5 up, Control: onto the horizontal
      {230.0f, 60.0f, true, 230.0f, 90.0f},    // mostly up, Control: onto the vertical
      {260.0f, 130.0f, false, 236.0f, 98.0f},  // (30, 40) from (230, 90): one step of length 10
  };
  for (const add_case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.px << "," << c.py);
    const size_t before = seg(t, 0).points.size();
    hover(t, c.px, c.py, true, c.control);
    ASSERT_EQ(seg(t, 0).points.size(), before + 1);
    EXPECT_NEAR(seg(t, 0).points.back().x, c.x, 1e-4);
    EXPECT_NEAR(seg(t, 0).points.back().y, c.y, 1e-4);
  }
  // The pointer right on the last point has no direction: nothing is added, nothing is NaN.
  const track_point last = seg(t, 0).points.back();
  hover(t, last.x, last.y, true);
  EXPECT_EQ(seg(t, 0).points.size(), 6u);
  EXPECT_TRUE(std::isfinite(seg(t, 0).points.back().x));
  // Without "W" the pointer is only followed.
  hover(t, 400.0f, 300.0f, false);
  EXPECT_EQ(seg(t, 0).points.size(), 6u);
  EXPECT_FLOAT_EQ(t->pointer_x(), 400.0f);
  // An emptied segment gets no point from "W" until a join gives it a first one.
  keys(t, "D");
  hover(t, 300.0f, 300.0f, true);
  EXPECT_TRUE(seg(t, 0).points.empty());
  keys(t, "305");
  ASSERT_EQ(seg(t, 0).points.size(), 1u);
  hover(t, 300.0f, 150.0f, true);
  EXPECT_EQ(seg(t, 0).points.size(), 2u);
}

TEST_F(TrackEditor, ANewSegmentStartsWhereTheLastEndsAndItsLinkIsTheOneTheTrainReads) {
  obj_track* t = edit();
  ASSERT_NE(t, nullptr);
  keys(t, "A");
  ASSERT_EQ(t->segments().size(), 11u);
  EXPECT_EQ(t->current_segment(), 10);
  const track_segment& made = seg(t, 10);
  ASSERT_EQ(made.points.size(), 1u) << "joined to the end of segment 9";
  EXPECT_FLOAT_EQ(made.points.front().x, 220.0f);
  EXPECT_FLOAT_EQ(made.points.front().y, 190.0f);
  ASSERT_EQ(made.end.links.size(), 1u) << "the new segment has its one end link";
  EXPECT_EQ(made.end.links.front()->id, 0);
  EXPECT_FALSE(made.end.links.front()->back);
  EXPECT_EQ(made.end.active, 0);
  EXPECT_TRUE(made.start.links.empty());
  EXPECT_EQ(seg(t, 9).end.links.front()->id, 10) << "segment 9 leads into it";
  hover(t, 220.0f, 250.0f, true);
  EXPECT_EQ(made.points.size(), 2u);
}

TEST_F(TrackEditor, TheWrittenTableLoadsBackAsTheSameNetwork) {
  obj_track* t = edit();
  ASSERT_NE(t, nullptr);
  keys(t, "A");
  hover(t, 220.0f, 260.0f, true);
  keys(t, "1");
  keys(t, "D");  // segment 9 emptied
  const std::string text = t->track_table_text(2).c_str();
  ASSERT_EQ(text.rfind("\t\ttrack = {", 0), 0u) << text.substr(0, 80);
  obj_track* copy = load("copy", text);
  ASSERT_NE(copy, nullptr) << text;
  ASSERT_EQ(copy->segments().size(), t->segments().size());
  for (size_t i = 0; i < t->segments().size(); ++i) {
    SCOPED_TRACE(i);
    const track_segment& a = seg(t, int(i));
    const track_segment& b = seg(copy, int(i));
    ASSERT_EQ(a.points.size(), b.points.size());
    for (size_t j = 0; j < a.points.size(); ++j) {
      EXPECT_NEAR(a.points[j].x, b.points[j].x, 1e-3);
      EXPECT_NEAR(a.points[j].y, b.points[j].y, 1e-3);
    }
    ASSERT_EQ(a.end.links.size(), b.end.links.size());
    for (size_t k = 0; k < a.end.links.size(); ++k) {
      EXPECT_EQ(a.end.links[k]->id, b.end.links[k]->id);
      EXPECT_EQ(a.end.links[k]->back, b.end.links[k]->back);
    }
    EXPECT_EQ(a.end.active, b.end.active);
    EXPECT_EQ(a.start.active, b.start.active);
  }
}

TEST_F(TrackEditor, ATrackWithoutSegmentsTakesEveryKeyWithoutReadingOutside) {
  obj_track* t = edit("track = {}");
  ASSERT_NE(t, nullptr);
  keys(t, "12D378");
  hover(t, 300.0f, 300.0f, true, true);
  EXPECT_EQ(t->current_segment(), 0);
  EXPECT_TRUE(t->segments().empty());
  keys(t, "A");
  ASSERT_EQ(t->segments().size(), 1u) << "a first segment, with nothing to join to";
  EXPECT_TRUE(seg(t, 0).points.empty());
  EXPECT_FALSE(t->link_mode());
}

TEST_F(TrackEditor, WhileEditingTheTrainStandsStill) {
  obj_track* t = load("rails", network() + ", tr_tramo = 0, tr_a_tramo = 0, engine_speed_rational = 40");
  ASSERT_NE(t, nullptr);
  scene.run("track_enable(true)");
  game_key_input().key_down(obj_track::kEditorKey, 0);
  t->print();
  ASSERT_TRUE(t->editor_on());
  const float rear = t->rear().pos, front = t->front().pos;
  for (int i = 0; i < 5; ++i) t->print();
  EXPECT_EQ(t->rear().pos, rear);
  EXPECT_EQ(t->front().pos, front);
}

}  // namespace
