// The helping shine on the real board over the demo: the manager the board makes from its
// registered maker, the demo's "misc/highlight/highlight_conf.lua", the cabin's candidates, the
// per-scene timing with the hard factor, and scenes without candidates or gone from the board.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "game/stats/stats_board_fixture.h"
#include "objects/object.h"
#include "ui/highlight_manager.h"

namespace {

class Highlight : public stats_test::StatsBoard {
 protected:
  void SetUp() override {
    StatsBoard::SetUp();
    register_highlight_manager();
  }
  highlight_manager* Shine() const { return Manager<highlight_manager>(); }
  static constexpr int kShinePixels = 200;
  // The pixels of the 64 x 64 patch around (x, y) that differ clearly between two frames.
  static int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, float x, float y) {
    int n = 0;
    for (int py = int(y) - 32; py < int(y) + 32; ++py)
      for (int px = int(x) - 32; px < int(x) + 32; ++px) {
        if (px < 0 || py < 0 || px >= kW || py >= kH) continue;
        const uint32_t p = a[size_t(py * kW + px)], q = b[size_t(py * kW + px)];
        for (int shift = 0; shift < 24; shift += 8)
          if (std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF)) > 40) {
            ++n;
            break;
          }
      }
    return n;
  }
  // Frames of the manager alone (the scene's own life does not matter here).
  void Run(highlight_manager& m, float seconds, float dt = 0.25f) {
    set_game_frame_time(dt);
    for (float t = 0; t < seconds; t += dt) m.update();
  }
};

TEST_F(Highlight, TheCabinShinesOnItsActiveObjectsWithoutNoShineAfterTheInitialTime) {
  ASSERT_NO_FATAL_FAILURE(StartGame("airship1"));
  highlight_manager* m = Shine();
  ASSERT_NE(m, nullptr);
  EXPECT_GT(m->shine().get_num_frames(), 1);
  const std::vector<object*>& list = b->get_current_scene()->objects();
  std::set<std::string> candidates;
  for (size_t i : m->targets()) candidates.insert(list[i]->get_name().c_str());
  EXPECT_TRUE(candidates.count("captains_letter"));
  EXPECT_TRUE(candidates.count("door_deck"));
  EXPECT_FALSE(candidates.count("lantern"));
  EXPECT_FALSE(candidates.count("cabin_background"));
  const float first = m->timer();
  EXPECT_GT(first, 1.0f);
  EXPECT_FALSE(m->shining());
  Run(*m, first - 0.5f);
  EXPECT_FALSE(m->shining());
  const std::vector<uint32_t> before = Shot(nullptr, 0.0f);
  Run(*m, 0.75f);
  ASSERT_TRUE(m->shining());
  bool on_candidate = false;
  for (object* o : list) {
    float x = 0, y = 0;
    o->get_pos(&x, &y);
    if (x == m->shine_x() && y == m->shine_y() && candidates.count(o->get_name().c_str()) && o->is_active()) on_candidate = true;
  }
  EXPECT_TRUE(on_candidate);
  EXPECT_GE(m->timer(), float(m->min_time()) - 1.0f);
  EXPECT_LT(m->timer(), float(m->max_time()));
  // Drawn over the scene: while the star opens, the patch around the object differs from the
  // same patch before the pick.
  int changed = 0;
  for (int i = 0; i < 10 && m->shining() && changed < kShinePixels; ++i)
    changed = std::max(changed, Differing(before, Shot("highlight_shine.png", 0.05f), m->shine_x(), m->shine_y()));
  EXPECT_GE(changed, kShinePixels);
  // It plays out, stops and disappears until the next pick.
  Run(*m, 5.0f, 0.1f);
  EXPECT_FALSE(m->shining());
}

TEST_F(Highlight, EachScenesTimingWithTheHardFactor) {
  ASSERT_NO_FATAL_FAILURE(StartGame("airship1"));
  highlight_manager* m = Shine();
  ASSERT_NE(m, nullptr);
  struct Case {
    const char* table;
    bool hard;
    float timer;
    int min, max;
  } cases[] = {
      {"highlight = { airship1 = { initial_time = 30, min_time = 8, max_time = 16, hard_factor = 1.5 } }", false, 30, 8, 16},
      {"highlight = { airship1 = { initial_time = 30, min_time = 8, max_time = 16, hard_factor = 1.5 } }", true, 45, 8, 16},
      {"highlight = { airship1 = { initial_time = 30, min_time = 8, max_time = 16, hard_factor = 2 } }", true, 60, 16, 32},
      {"highlight = { airship1 = { min_time = 5 } }", true, 60, 5, 20},
      {"highlight = { deck = { initial_time = 1 } }", false, 60, 10, 20},
      {"highlight = nil", true, 60, 10, 20},
      {"highlight = { airship1 = { initial_time = 0/0, min_time = -4, max_time = 1e12, hard_factor = 0/0 } }", true, 60, 0, 86400},
  };
  for (const Case& c : cases) {
    Lua(c.table);
    m->set_hard_mode(c.hard);
    m->load_config("airship1");
    EXPECT_FLOAT_EQ(m->timer(), c.timer) << c.table << " hard " << c.hard;
    EXPECT_EQ(m->min_time(), c.min) << c.table << " hard " << c.hard;
    EXPECT_EQ(m->max_time(), c.max) << c.table << " hard " << c.hard;
  }
}

TEST_F(Highlight, EqualPausesAreExactAndAPickAtTheLeftEdgeIsNotDrawn) {
  ASSERT_NO_FATAL_FAILURE(StartGame("airship1"));
  highlight_manager* m = Shine();
  Lua("highlight = { airship1 = { initial_time = 1, min_time = 3, max_time = 3 } }");
  m->scene_entered(b->get_current_scene());
  for (int i = 0; i < 4; ++i) {
    m->pick_target();
    EXPECT_FLOAT_EQ(m->timer(), 3.0f);
  }
  // Every candidate at x = 0: picked, not drawn.
  for (size_t i : m->targets()) {
    object* o = b->get_current_scene()->objects()[i];
    float x = 0, y = 0;
    o->get_pos(&x, &y);
    o->set_pos(0.0f, 100.0f);
  }
  m->pick_target();
  EXPECT_FLOAT_EQ(m->shine_x(), 0.0f);
  EXPECT_FLOAT_EQ(m->shine_y(), 100.0f);
  EXPECT_FALSE(m->shining());
}

TEST_F(Highlight, NoCandidatesNoSceneAndADeletedSceneGiveNoShineAndNoHarm) {
  ASSERT_NO_FATAL_FAILURE(StartGame("airship1"));
  highlight_manager* m = Shine();
  // A scene whose objects all carry no_shine (here: none at all) never shines.
  scene* bare = b->create_scene("bare_room");
  m->scene_entered(bare);
  EXPECT_TRUE(m->targets().empty());
  Run(*m, 200.0f, 0.5f);
  EXPECT_FALSE(m->shining());
  EXPECT_GE(m->timer(), 0.0f);  // each pick waits again

  // A null scene clears the candidates; picks then do nothing and the timer stays expired.
  m->scene_entered(nullptr);
  EXPECT_TRUE(m->targets().empty());
  Run(*m, 100.0f, 0.5f);
  EXPECT_LE(m->timer(), 0.0f);
  EXPECT_FALSE(m->shining());

  // The board deletes the scene the manager looked at: nothing is left to reach.
  m->scene_entered(b->get_current_scene());
  ASSERT_FALSE(m->targets().empty());
  b->delete_scene("airship1");
  m->pick_target();
  EXPECT_FALSE(m->shining());
  EXPECT_FLOAT_EQ(m->shine_x(), -10.0f);
}

}  // namespace
