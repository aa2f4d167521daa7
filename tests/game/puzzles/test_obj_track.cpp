// The track puzzle built from a scene table by the real factory and loader: a network whose
// start segment 21 runs back into a junction to the pier (an exit) or into a siding (a dead
// end). The train crashes into a dead end, finishes through the exit, passes checkpoints by the
// Part's boundary rules, coasts to a stop, and the six script functions act on the live track
// only. Bad numbers from the scene, a save or a script stop the train or are skipped with a log
// line instead of reading outside the network.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/game_frame_time.h"
#include "base/game_script.h"
#include "base/key_input.h"
#include "base/script_math.h"
#include "puzzles/obj_track.h"
#include "puzzles/puzzle_kinds.h"
#include "support/play_fixture.h"

using play_test::play_scene;

namespace {

// Segment entry (Lua) with n points from (x0, y) one step apart along x.
std::string segment(const char* name, int n, float x0, float y, const std::string& lnk0, const std::string& lnk1,
                    int cur0, int cur1) {
  std::string s = "{ tramo = \"" + std::string(name) + "\", cur_lnk0 = " + std::to_string(cur0) +
                  ", cur_lnk1 = " + std::to_string(cur1) + ", points = {";
  for (int i = 0; i < n; ++i)
    s += "{x_rational = " + std::to_string(x0 + 10.0f * float(i)) + ", y_rational = " + std::to_string(y) + "},";
  return s + "}, lnk0 = {" + lnk0 + "}, lnk1 = {" + lnk1 + "} },\n";
}

// Segments 0..20 are short fillers; 21 (40 points) is where the train starts, running back to its
// start, whose links lead into 22 (the pier, an exit at its end) or 23 (a siding, dead at its
// end); 24 has one point only; 21's link 2 names a segment that does not exist.
std::string network(const std::string& extra_links = "") {
  std::string t = "track = {\n";
  for (int i = 0; i < 21; ++i) t += segment("", 2, 0, 10.0f * float(i), "", "", -1, -1);
  t += segment("", 40, 100, 300, "{id = 22, back = false}, {id = 23, back = false}, {id = 77, back = false}" + extra_links,
               "", -1, -1);
  t += segment("pier", 5, 100, 400, "{id = 21, back = false}", "{id = -1, back = false}", -1, 0);
  t += segment("siding", 5, 100, 500, "{id = 21, back = false}", "", -1, -1);
  t += segment("stub", 1, 0, 0, "", "", -1, -1);
  return t + "}";
}

// The train's saved state as the scene file carries it (the properties have no defaults): the
// train on segment 21, rear at 320 and front at 280, both moving back, engine speed 40.
const char* const kTrainState =
    ", tr_pos_rational = 320, tr_a_pos_rational = 280, tr_tramo = 21, tr_a_tramo = 21, tr_back = true, "
    "tr_a_back = true, engine_speed_rational = 40";

class Track : public ::testing::Test {
 protected:
  void SetUp() override {
    set_game_script(&scene.script());
    scene.add_kinds(puzzle_kinds());
    set_game_frame_time(0.05f);
  }
  void TearDown() override {
    set_game_frame_time(0.0f);
    set_game_script(nullptr);
  }
  void load(const std::string& props = "", bool with_train = true) {
    scene.run("crashes = 0; finishes = 0; checkpoints = 0");
    std::string lua = "level = {\n";
    if (with_train)
      lua += R"(
        { kind = "sprite", name = "part_train", active = false },
        { kind = "sprite", name = "train", active = false },
        { kind = "sprite", name = "train_shadow", active = false },)";
    lua += R"(
        { kind = "track", name = "rails", active = true,
          on_crash_fnc = function() crashes = crashes + 1 end,
          on_finish_fnc = function() finishes = finishes + 1 end,
          on_checkpoint_fnc = function() checkpoints = checkpoints + 1 end,
          )" + network() + kTrainState + (props.empty() ? "" : ", " + props) + " },\n}";
    scene.load(lua);
    track = scene.get<obj_track>("rails");
    ASSERT_NE(track, nullptr);
  }
  // Frames until the train stopped (at most limit); the frames run.
  int run_until_stopped(int limit = 400) {
    int n = 0;
    do {
      track->print();
      ++n;
    } while (n < limit && (track->speed() > 0.0f || track->enabled()));
    return n;
  }
  double global(const char* name) { return scene.number(name); }
  void unload() {
    for (const char* name : {"rails", "part_train", "train", "train_shadow"}) scene.destroy(name);
  }

  play_scene scene;
  obj_track* track = nullptr;
};

TEST_F(Track, TheTrainStartsOnSegment21AndTheJunctionsDecideCrashOrFinish) {
  struct route {
    const char* script;
    int crashes, finishes;
  };
  const route routes[] = {
      {"", 1, 0},                                                            // every end dead
      {"track_change_aguja('pier', true)", 0, 1},                            // into the pier and out
      {"track_change_aguja('siding', true)", 1, 0},                          // into the siding's dead end
      {"track_change_aguja('pier', true); track_change_aguja('pier', false)", 1, 0},
      {"track_change_aguja('siding', true); track_change_aguja('pier', true)", 0, 1},
  };
  for (const route& r : routes) {
    SCOPED_TRACE(r.script);
    load();
    ASSERT_EQ(track->segments().size(), 25u);
    EXPECT_EQ(track->junction("pier"), 22);
    EXPECT_EQ(track->front().segment, 21);
    EXPECT_FLOAT_EQ(track->rear().pos, 320.0f);
    EXPECT_FLOAT_EQ(track->front().pos, 280.0f);
    EXPECT_TRUE(track->rear().back && track->front().back);
    EXPECT_FALSE(track->enabled()) << "a new track stands still";
    scene.run(std::string(r.script) + "\ntrack_set_speed(2) track_enable(true)");
    EXPECT_FLOAT_EQ(track->engine_speed(), 240.0f);
    track->print();
    EXPECT_FLOAT_EQ(track->speed(), 240.0f) << "the engine speed at once";
    EXPECT_FLOAT_EQ(track->front().pos, 280.0f - 240.0f * 0.05f);
    run_until_stopped();
    EXPECT_EQ(global("crashes"), r.crashes);
    EXPECT_EQ(global("finishes"), r.finishes);
    EXPECT_FALSE(track->enabled());
    EXPECT_EQ(track->speed(), 0.0f);
    if (r.finishes) {
      // It stands at the end of the pier it ran out on: the last of its five points.
      EXPECT_EQ(track->front().segment, 22) << "the train stays where it finished";
      EXPECT_FLOAT_EQ(track->front().pos, 40.0f);
      EXPECT_FLOAT_EQ(track->front().x, 140.0f);
      EXPECT_FLOAT_EQ(track->front().y, 400.0f);
    } else {
      EXPECT_EQ(track->front().segment, 21) << "a crash puts the train back at its start";
      EXPECT_FLOAT_EQ(track->front().pos, 280.0f);
    }
    EXPECT_FALSE(track->train_object(0)->is_active()) << "part_train hides when the train stands";
    unload();
  }
}

// Frames of any length carry the train the same way: across the junction from segment 21 into
// the pier, its two parts stay its length (40) apart along the line, and it stands at the pier's
// end at its own length, on a slow machine (0.3 s frames, the longest the game gives) as on a
// fast one.
TEST_F(Track, LongFramesCarryTheTrainAsShortOnesDo) {
  for (float dt : {1.0f / 60.0f, 0.05f, 0.3f}) {
    SCOPED_TRACE(dt);
    load();
    set_game_frame_time(dt);
    scene.run("track_change_aguja('pier', true) track_set_speed(1) track_enable(true)");
    for (int n = 0; n < 400 && (track->speed() > 0.0f || track->enabled()); ++n) {
      track->print();
      const train_part& f = track->front();
      const train_part& r = track->rear();
      // Segment 21 is run back to 0, the pier forward from 0.
      const float apart = f.segment == r.segment ? std::fabs(r.pos - f.pos) : r.pos + f.pos;
      ASSERT_NEAR(apart, 40.0f, 1e-3f) << "frame " << n << ": front " << f.segment << "/" << f.pos << ", rear "
                                       << r.segment << "/" << r.pos;
    }
    EXPECT_EQ(global("finishes"), 1);
    EXPECT_EQ(track->front().segment, 22);
    EXPECT_FLOAT_EQ(track->front().x, 140.0f);
    EXPECT_EQ(track->rear().segment, 22);
    EXPECT_NEAR(track->rear().x, 100.0f, 1e-3f);
    EXPECT_NEAR(track->rear().y, 400.0f, 1e-3f);
    unload();
  }
}

TEST_F(Track, TheTrainIsDrawnBetweenItsPartsWhileItMoves) {
  load();
  scene.run("track_enable(true)");
  track->print();
  const train_part& f = track->front();
  const train_part& r = track->rear();
  // Points of segment 21 lie along x from 100, one step apart: position p is at x 100 + p.
  EXPECT_NEAR(f.x, 100.0f + f.pos, 1e-3f);
  EXPECT_NEAR(r.x, 100.0f + r.pos, 1e-3f);
  EXPECT_FLOAT_EQ(f.y, 300.0f);
  object* part = track->train_object(0);
  ASSERT_TRUE(part->is_active());
  float px = 0, py = 0;
  part->get_pos(&px, &py);
  EXPECT_FLOAT_EQ(px, f.x);
  EXPECT_FLOAT_EQ(py, f.y);
  EXPECT_FLOAT_EQ(track->train_object(1)->get_rotation(), math_arctg(f.x - r.x, f.y - r.y));
  EXPECT_FLOAT_EQ(track->train_object(2)->get_rotation(), math_arctg(f.x - r.x, f.y - r.y));
}

// Standing (a new track, a saved one at the pier, one that coasted to a stop) the train is
// drawn between its parts as it is while it runs, only without the engine's lamp.
TEST_F(Track, TheTrainIsDrawnWhereItStands) {
  struct standing {
    const char* props;
    float front_x, front_y, rear_x, rear_y;
  };
  const standing cases[] = {
      {"", 380.0f, 300.0f, 420.0f, 300.0f},  // its start: 280 and 320 on segment 21
      {"tr_tramo = 22, tr_a_tramo = 22, tr_pos_rational = 0, tr_a_pos_rational = 40, tr_back = false, "
       "tr_a_back = false",
       140.0f, 400.0f, 100.0f, 400.0f},  // saved at the end of the pier
      {"tr_tramo = 22, tr_a_tramo = 22, tr_pos_rational = 10, tr_a_pos_rational = 900", 140.0f, 400.0f, 110.0f,
       400.0f},  // a saved position past the end is held at the end
  };
  for (const standing& c : cases) {
    SCOPED_TRACE(c.props);
    load(c.props);
    track->print();
    ASSERT_FALSE(track->enabled());
    ASSERT_EQ(track->speed(), 0.0f);
    EXPECT_FLOAT_EQ(track->front().x, c.front_x);
    EXPECT_FLOAT_EQ(track->front().y, c.front_y);
    EXPECT_FLOAT_EQ(track->rear().x, c.rear_x);
    EXPECT_FLOAT_EQ(track->rear().y, c.rear_y);
    const float angle = math_arctg(c.front_x - c.rear_x, c.front_y - c.rear_y);
    EXPECT_FLOAT_EQ(track->train_object(1)->get_rotation(), angle) << "the train is drawn turned along the line";
    EXPECT_FLOAT_EQ(track->train_object(2)->get_rotation(), angle) << "and its shadow";
    EXPECT_FALSE(track->train_object(0)->is_active()) << "no lamp while it stands";
    unload();
  }
}

TEST_F(Track, CheckpointsFireAtTheNewPositionNotThePreviousOne) {
  load();
  // Engine 100 and frames of 0.1 s: ten units a frame, from 280 down.
  set_game_frame_time(0.1f);
  scene.run("track_set_checkpoints{{21, 280}, {21, 270}, {22, 1}, {21, 265}, {21, 255}}; track_set_speed(0.6); "
            "track_enable(true)");
  scene.run("cp = track_get_checkpoint()");
  EXPECT_EQ(global("cp"), 0) << "nothing passed in a new game";
  track->print();
  scene.run("cp = track_get_checkpoint()");
  EXPECT_EQ(global("cp"), 2) << "270 is the new position; 280 was the previous one";
  EXPECT_EQ(global("checkpoints"), 1);
  track->print();  // 270 -> 260: 265 passes
  scene.run("cp = track_get_checkpoint()");
  EXPECT_EQ(global("cp"), 4);
  EXPECT_EQ(global("checkpoints"), 2);
  // Coasting: 80 units/s for this frame carries the front from 260 past 255.
  scene.run("track_enable(false)");
  track->print();
  EXPECT_EQ(global("checkpoints"), 3) << "checkpoints fire while the train coasts";
}

TEST_F(Track, ADisabledTrainCoastsToAStop) {
  load();
  scene.run("track_enable(false)");
  track->set_current_speed(120.0f);
  set_game_frame_time(0.1f);
  const float expected[] = {100.0f, 80.0f, 60.0f, 40.0f, 20.0f, 0.0f};
  for (float e : expected) {
    track->print();
    EXPECT_NEAR(track->speed(), e, 1e-3f);
  }
  EXPECT_FALSE(track->train_object(0)->is_active());
}

TEST_F(Track, SpeedAndSegmentEnds) {
  load("last_checkpoint = 7");
  scene.run("cp = track_get_checkpoint()");
  EXPECT_EQ(global("cp"), 7) << "the loaded number";
  struct {
    double v;
    float engine;
  } speeds[] = {{0.5, 90.0f}, {0.0, 40.0f}, {-0.4, 0.0f}};
  for (auto& s : speeds) {
    scene.run("track_set_speed(" + std::to_string(s.v) + ")");
    EXPECT_FLOAT_EQ(track->engine_speed(), s.engine) << s.v;
  }
  // Forward on the 5-point pier: 35 stays on it, 40 passes through its active end link (the exit).
  struct {
    float pos;
    bool stays;
  } ends[] = {{35.0f, true}, {40.0f, false}};
  for (auto& e : ends) {
    train_part p;
    p.segment = 22;
    p.pos = e.pos;
    track->set_current_speed(0.0f);
    EXPECT_EQ(track->advance(p, 0.05f), e.stays) << e.pos;
  }
  EXPECT_EQ(global("finishes"), 1);
}

TEST_F(Track, BadNumbersAreRefusedNotFollowed) {
  load();
  // An unknown junction switches nothing (segment 0 above all).
  scene.run("track_change_aguja('nowhere', true); track_change_aguja(nil, true); track_change_aguja('', false)");
  for (const auto& s : track->segments()) EXPECT_TRUE(s->start.active == -1 || s->index == 22) << s->index;
  // Checkpoint entries naming no segment, or with no position, are skipped.
  scene.run("track_set_checkpoints{{-1, 5}, {99, 5}, {1.5, 5}, {'x', 5}, {3}, {0, 0/0}, {3, 12}}");
  size_t total = 0;
  for (const auto& s : track->segments()) total += s->checkpoints.size();
  EXPECT_EQ(total, 1u);
  EXPECT_EQ(track->segments()[3]->checkpoints.at(0).number, 7);
  // A link to a segment that does not exist, or to one with a single point, crashes the train.
  track->segments()[21]->start.active = 2;
  scene.run("track_enable(true)");
  run_until_stopped();
  EXPECT_EQ(global("crashes"), 1);
  track->segments()[21]->start.links.push_back(std::make_unique<track_link>());
  track->segments()[21]->start.links.back()->id = 24;
  track->segments()[21]->start.active = 3;
  scene.run("track_enable(true)");
  run_until_stopped();
  EXPECT_EQ(global("crashes"), 2);
}

TEST_F(Track, ASavedSegmentOutsideTheNetworkStopsTheTrain) {
  for (const char* props : {"tr_tramo = 99, tr_a_tramo = 99", "tr_tramo = 24, tr_a_tramo = 24", "tr_tramo = -3"}) {
    SCOPED_TRACE(props);
    load(props);
    scene.run("track_enable(true)");
    track->print();
    EXPECT_FALSE(track->enabled());
    EXPECT_EQ(track->speed(), 0.0f);
    EXPECT_EQ(global("crashes"), 0) << "no crash: the train never ran";
    // The script's reset puts it back on its start.
    scene.run("track_reset()");
    track->print();
    EXPECT_GT(track->speed(), 0.0f);
    unload();
  }
}

TEST_F(Track, WithoutTrainObjectsTheTrackStillRuns) {
  load("", false);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(track->train_object(i), nullptr);
  scene.run("track_change_aguja('pier', true); track_set_speed(3); track_enable(true)");
  run_until_stopped();
  EXPECT_EQ(global("finishes"), 1);
}

TEST_F(Track, TheFunctionsActOnTheLiveTrackOnly) {
  scene.run("crashes = 0; finishes = 0; checkpoints = 0");
  scene.load("level = { { kind = 'track', name = 'a', last_checkpoint = 1, " + network() + " } }");
  scene.load("level = { { kind = 'track', name = 'b', last_checkpoint = 2, " + network() + " } }");
  scene.run("cp = track_get_checkpoint()");
  EXPECT_EQ(global("cp"), 2) << "the track made last holds the functions";
  scene.destroy("a");
  scene.run("cp = track_get_checkpoint()");
  EXPECT_EQ(global("cp"), 2) << "destroying another track leaves them to the live one";
  scene.destroy("b");
  scene.run(
      "ok = pcall(function() track_enable(true); track_reset(); track_set_speed(1); track_change_aguja('pier', true); "
      "track_set_checkpoints{{21, 3}} end); cp = track_get_checkpoint()");
  scene.run("ok = ok and 1 or 0");
  EXPECT_EQ(global("ok"), 1) << "calls after the track went raise no error";
  EXPECT_EQ(global("cp"), 0) << "and act on nothing";
}

#ifndef KS_DEVELOPER_BUILD
TEST_F(Track, TheEditorKeyDoesNothingInARelease) {
  load();
  game_key_input().key_down(obj_track::kEditorKey, 0);
  scene.run("track_enable(true)");
  track->print();
  EXPECT_FALSE(track->editor_on());
  EXPECT_GT(track->speed(), 0.0f) << "the train runs on";
  game_key_input().key_up(obj_track::kEditorKey);
  game_key_input().take_key(obj_track::kEditorKey, 0);
}
#endif

}  // namespace
