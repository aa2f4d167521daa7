// The telescope made by the real factory from a scene table, its sky read from a stars
// configuration script: constellations with their centres, the hide-cursor polygon, filling
// stars in the configured range (y up to "stars_x_max"), the guide matching within the
// tolerance and snapping the peephole, the peephole following the pointer inside the area, the
// "invisible" pointer and the twinkle. A constellation without stars, an empty filling range
// and a twinkle without a period divide by nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/game_frame_time.h"
#include "base/game_mouse.h"
#include "base/game_script.h"
#include "base/game_utils.h"
#include "base/path_helper.h"
#include "base/screen_size.h"
#include "board/cursor_manager.h"
#include "puzzles/obj_tele.h"
#include "puzzles/puzzle_kinds.h"
#include "support/play_fixture.h"
#include "support/temp_folder.h"

using play_test::play_scene;

namespace {

// Tests append further assignments to this script, and in Lua the later assignment to a global
// wins, so "filling_stars = 300" added at the end replaces the 0 here. That 0 keeps the sky to the
// five placed stars: three of the ship, two of the gull, none of the empty one.
const char* const kSky = R"(
rand_scale_min = 0.5
rand_scale_max = 1.0
alpha_min = 0.2
alpha_max = 1
alpha_time = 2
stars_conf = {
  { name = "ship", peephole_scale = 1.5, stars = { {300, 200}, {330, 210}, {360, 190} } },
  { name = "gull", stars = { {600, 400}, {620, 380} } },
  { name = "empty", stars = {} },
}
hide_cursor_area = { {100, 100}, {900, 100}, {900, 700}, {100, 700} }
filling_stars = 0
stars_x_min = 0
stars_x_max = 1024
stars_y_min = 0
tolerance_x = 6
tolerance_y = 6
peephole_default = ""
peephole_radius = 50
)";

// Members are destroyed in reverse order, so the scene and its telescope go before the temporary
// folder their configuration was read from. The scene owns the telescope; tele only borrows it and
// is stale from a scene.destroy("scope") until the next make().
class Tele : public ::testing::Test {
 protected:
  void SetUp() override {
    set_game_script(&scene.script());
    scene.add_kinds(puzzle_kinds());
    // A fixed seed makes the random star scales and positions the same on each run.
    seed_game_random_fixed(3);
    ASSERT_FALSE(folder.path().empty());
    dir = folder.path();
    // The path helper is shared by the whole process, so it is replaced by a fresh one before the
    // temporary folder gets its slot; slots of an earlier test can't answer for sky.lua.
    get_path_helper() = path_helper();
    get_path_helper().init();
    get_path_helper().set_slot(get_path_helper().add_slot(), QM50::str("::") + dir.string().c_str() + "/");
    set_game_cursor(&cursor);
    set_game_mouse_pos(0, 0);
    set_screen_size(1024, 768);
  }
  // The globals point at the cursor and the scene's script, which are members of this fixture.
  // They are cleared here because the fixture is destroyed right after TearDown and the pointers
  // would dangle.
  void TearDown() override {
    set_game_cursor(nullptr);
    get_path_helper() = path_helper();
    set_game_script(nullptr);
    set_game_frame_time(0.0f);
  }
  void make(const std::string& config, const std::string& props = "") {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the scene loads it.
    std::ofstream(dir / "sky.lua") << config;
    // The props come after the defaults in the same table, so a repeated key such as
    // area_x1_rational = 100 takes the place of the 0 given here.
    scene.load("level = { { kind = 'telescope', name = 'scope', active = true, stars = 'sky.lua', area_x1_rational = "
               "0, area_y1_rational = 0, area_x2_rational = 1024, area_y2_rational = 768" +
               props + " } }");
    tele = scene.get<obj_tele>("scope");
    ASSERT_NE(tele, nullptr);
  }

  TempFolder folder{"tele-test-"};
  std::filesystem::path dir;
  play_scene scene;
  tirel_cursor cursor;
  obj_tele* tele = nullptr;
};

TEST_F(Tele, TheSkyComesFromItsConfiguration) {
  make(kSky);
  EXPECT_EQ(tele->get_kind(), obj_tele::kKindTele);
  EXPECT_STREQ(tele->get_class_name().c_str(), "obj_teles");
  ASSERT_EQ(tele->sky().size(), 5u);
  ASSERT_EQ(tele->constellations().size(), 3u);
  const tele_constellation& ship = *tele->constellations().at("ship");
  // The ship's stars have x 300, 330, 360 and y 200, 210, 190, which puts the centre at (330,
  // 200).
  EXPECT_FLOAT_EQ(ship.centre_x, 330.0f);
  EXPECT_FLOAT_EQ(ship.centre_y, 200.0f);
  EXPECT_FLOAT_EQ(ship.peephole_scale, 1.5f);
  EXPECT_FLOAT_EQ(tele->constellations().at("gull")->peephole_scale, 1.0f) << "the default";
  for (const auto& s : tele->sky()) {
    EXPECT_GE(s->scale, 0.5f);
    EXPECT_LT(s->scale, 1.0f);
  }
  EXPECT_EQ(tele->hide_area().size(), 4u);
  EXPECT_EQ(tele->tolerance_x(), 6);
  EXPECT_EQ(tele->peephole_radius(), 50);
  EXPECT_TRUE(tele->following());
  // The view starts in the middle of the area: 1024 / 2 and 768 / 2.
  EXPECT_FLOAT_EQ(tele->view_x(), 512.0f);
  EXPECT_FLOAT_EQ(tele->view_y(), 384.0f);
}

TEST_F(Tele, TheGuideMatchesWithinTheToleranceAndSnaps) {
  make(kSky, ", cur_cons_name = 'ship'");
  ASSERT_NE(tele->current(), nullptr) << "the saved name is selected at init";
  // Offsets from the ship's centre. The tolerance of 6 is inclusive and holds for each axis by
  // itself: (5, -6) matches, while 7 on one axis fails even with 0 on the other.
  struct {
    float dx, dy;
    bool matches;
  } views[] = {{0, 0, true}, {5, -6, true}, {7, 0, false}, {0, -7, false}, {-40, 10, false}};
  for (auto& v : views) {
    SCOPED_TRACE(std::to_string(v.dx) + ", " + std::to_string(v.dy));
    // A match switches following off, so it is turned on again for each row; otherwise the check
    // after a miss would see the previous row's state.
    tele->msg_set_follow_mouse(true);
    tele->set_view(330.0f + v.dx, 200.0f + v.dy);
    const int32_t count = tele->match(false);
    if (v.matches) {
      EXPECT_EQ(count, 3);
    }
    EXPECT_EQ(tele->msg_is_matching(), v.matches);
    EXPECT_EQ(tele->following(), !v.matches) << "a match stops following";
    if (v.matches) {
      // The match moves the view onto the centre: from (335, 194) in the second row to (330, 200).
      EXPECT_FLOAT_EQ(tele->view_x(), 330.0f);
      EXPECT_FLOAT_EQ(tele->view_y(), 200.0f);
      EXPECT_EQ(cursor.selected_id(), 1) << "the system pointer is back";
    }
  }
  // An unknown name clears the selection and the peephole's scale.
  tele->msg_set_constellation("kraken");
  EXPECT_EQ(tele->current(), nullptr);
  EXPECT_STREQ(tele->current_name().c_str(), "");
  tele->match(false);
  EXPECT_FALSE(tele->msg_is_matching());
  float sx = 0, sy = 0;
  const_cast<ent_texture&>(tele->peephole()).get_scale(&sx, &sy);
  // The ship's scale of 1.5 must not outlive its selection.
  EXPECT_FLOAT_EQ(sx, 1.0f);
}

TEST_F(Tele, AConstellationWithoutStarsNeverMatches) {
  make(kSky, ", cur_cons_name = 'empty'");
  const tele_constellation& e = *tele->constellations().at("empty");
  EXPECT_EQ(e.centre_x, 0.0f);
  EXPECT_EQ(e.centre_y, 0.0f);
  // The view lies exactly on the empty constellation's centre, so distance alone would make a
  // match; having no stars must prevent it.
  tele->set_view(0, 0);
  EXPECT_EQ(tele->match(false), 0);
  EXPECT_FALSE(tele->matching());
  EXPECT_TRUE(tele->following());
}

TEST_F(Tele, TheViewFollowsThePointerWhileThePeepholeStaysInTheArea) {
  make(kSky);
  tele->print();
  EXPECT_FALSE(tele->pointer_hidden()) << "after init the flag is down though the pointer is invisible";
  // This cursor has no configuration: "invisible" falls back to the system pointer (the
  // running game's test checks the invisible pointer the content gives).
  EXPECT_EQ(cursor.selected_id(), 1);
  // The rows run in order and each starts from the view the previous one left: the last expects
  // (120, 500) because a pointer outside the polygon moves nothing.
  struct {
    float px, py;
    float vx, vy;
    bool hidden;
  } moves[] = {
      {50, 50, 512, 384, false},    // outside the polygon: nothing follows, nothing is restored
      {400, 300, 400, 300, true},   // inside: the view follows
      {120, 500, 120, 500, true},   // 70 from the area's left edge, radius 50: both axes
      {950, 300, 120, 500, false},  // outside again: the system pointer
  };
  for (auto& m : moves) {
    SCOPED_TRACE(std::to_string(m.px) + ", " + std::to_string(m.py));
    set_game_mouse_pos(m.px, m.py);
    tele->update();
    EXPECT_FLOAT_EQ(tele->view_x(), m.vx);
    EXPECT_FLOAT_EQ(tele->view_y(), m.vy);
    EXPECT_EQ(tele->pointer_hidden(), m.hidden);
  }
  EXPECT_EQ(cursor.selected_id(), 1);
}

TEST_F(Tele, ThePeepholeSlidesAlongTheAreasBorder) {
  make(kSky, ", area_x1_rational = 100, area_y1_rational = 100, area_x2_rational = 900, area_y2_rational = 700");
  set_game_mouse_pos(400, 300);
  tele->update();
  set_game_mouse_pos(120, 500);
  tele->update();
  // With the pointer at x 120 and a radius of 50 the circle would reach 70, beyond the left edge
  // at 100, so x keeps 400. On y it would span 450 to 550, within 100 to 700. Each axis is decided
  // separately.
  EXPECT_FLOAT_EQ(tele->view_x(), 400.0f) << "x stops: the circle would leave the area";
  EXPECT_FLOAT_EQ(tele->view_y(), 500.0f) << "y follows";
}

TEST_F(Tele, FillingStarsFollowTheConfiguredRange) {
  std::string cfg = kSky;
  cfg += "filling_stars = 300\nstars_x_min = 10\nstars_x_max = 100\nstars_y_min = 40\n";
  make(cfg);
  ASSERT_EQ(tele->sky().size(), 305u);
  // The placed stars come first in the sky, so the filling stars begin at index 5.
  for (size_t i = 5; i < tele->sky().size(); ++i) {
    const tele_star& s = *tele->sky()[i];
    EXPECT_GE(s.x, 10.0f);
    EXPECT_LT(s.x, 100.0f);
    EXPECT_GE(s.y, 40.0f);
    EXPECT_LT(s.y, 100.0f) << "y's upper bound is stars_x_max";
  }
  // The old telescope goes first, since make() loads another under the same name.
  scene.destroy("scope");
  // Empty ranges put the stars at their minimum.
  cfg = kSky;
  // Here x has a range of zero width, and y a reversed one, from 80 down to stars_x_max at 50.
  cfg += "filling_stars = 20\nstars_x_min = 50\nstars_x_max = 50\nstars_y_min = 80\n";
  make(cfg);
  for (size_t i = 5; i < tele->sky().size(); ++i) {
    EXPECT_EQ(tele->sky()[i]->x, 50.0f);
    EXPECT_EQ(tele->sky()[i]->y, 80.0f);
  }
}

TEST_F(Tele, TheStarsTwinkleOverTheirPeriod) {
  make(kSky);
  // Steps of 0.5 s in a period of 2 s sample the quarter, the half and three quarters. Alpha runs
  // between 0.2 and 1, so it is 0.2 + 0.8 / 2 = 0.6 on the way up, 1 at the half and 0.6 again on
  // the way down.
  const float expected[] = {0.6f, 1.0f, 0.6f};
  for (float e : expected) EXPECT_NEAR(tele->twinkle(0.5f), e, 1e-5f);
  scene.destroy("scope");
  std::string cfg = kSky;
  cfg += "alpha_time = 0\n";
  make(cfg);
  for (int i = 0; i < 3; ++i) {
    const float a = tele->twinkle(0.5f);
    EXPECT_TRUE(std::isfinite(a));
    // With no period the stars stay at alpha_max.
    EXPECT_FLOAT_EQ(a, 1.0f);
  }
}

// Loads its own scene instead of calling make(), so no stars script is named; drawing and matching
// must cope with an empty sky and no selected constellation.
TEST_F(Tele, WithoutAConfigurationTheSkyIsEmptyAndThePeepholeFollows) {
  scene.load("level = { { kind = 'telescope', name = 'bare', active = true } }");
  obj_tele* bare = scene.get<obj_tele>("bare");
  ASSERT_NE(bare, nullptr);
  EXPECT_TRUE(bare->sky().empty());
  bare->print();
  EXPECT_EQ(bare->match(false), 0);
}

}  // namespace
