// The story's ending is earned on the game's board with the demo content: on the deck the engine
// telegraph refuses to take off, saying what is missing, until the sail is set, the binnacle
// holds the compass and the sea chart from the village and the wheel has set the course by
// them, and the captain's three pages are found (the storm breaks at the next visit); then it
// takes off, and the take-off shows over the deck. Each step is done with the real objects: the
// crank and the village's items used on the winch and the binnacle, the wheel turned by clicks.

#include <gtest/gtest.h>

#include <string>

#include "objects/obj_button.h"
#include "objects/obj_item.h"
#include "objects/obj_switch.h"
#include "objects/obj_usable.h"
#include "stats_board_fixture.h"

namespace stats_test {
namespace {

class StoryRoute : public StatsBoard {
 public:
  object* Deck(const char* name) { return b->get_current_scene()->find(name); }
  // A click on the telegraph, and what it says.
  std::string Telegraph() {
    Lua("description_clean()");
    auto* helm = dynamic_cast<obj_button*>(Deck("helm"));
    if (!helm) return "no telegraph";
    helm->click(0, 0);
    Frame();
    return Description();
  }
  // The item (taken into the inventory first) used on the deck's object.
  bool Use(const char* item_name, const char* target) {
    object* item = b->items().find(item_name);
    auto* usable = dynamic_cast<obj_usable*>(Deck(target));
    if (!item || !usable) return false;
    b->add_item_to_inventory(item, 512, 384);
    FramesUntil([&] { return b->inventory().flights().running() == 0; });
    const bool used = usable->use_item(item, 0, 0);
    FramesUntil([&] { return false; }, 20);
    return used;
  }
  // Clicks on the wheel until it points the bow into the wind (its third quarter).
  void TurnWheelIntoTheWind() {
    auto* wheel = dynamic_cast<obj_switch*>(Deck("wheel"));
    ASSERT_TRUE(wheel);
    for (int turn = 0; turn < 4 && wheel->get_state() != 2; ++turn) {
      wheel->click(0, 0);
      FramesUntil([&] { return !wheel->is_rotating(); });
      Frame();
    }
    ASSERT_EQ(wheel->get_state(), 2);
  }
};

TEST_F(StoryRoute, TheTakeOffIsRefusedUntilTheSailTheCourseAndTheStormAllowIt) {
  ASSERT_NO_FATAL_FAILURE(StartGame());
  ASSERT_NO_FATAL_FAILURE(ChangeTo("airship2"));
  const std::string not_ready = Text("airship2_helm_not_ready");
  EXPECT_EQ(Telegraph(), not_ready) << "nothing done yet";

  ASSERT_TRUE(Use("crank", "winch"));
  EXPECT_TRUE(FramesUntil([&] { return LuaString("lv_g.sail_set") == "true"; }));
  const std::string no_course = Text("airship2_helm_no_course");
  EXPECT_EQ(Telegraph(), no_course) << "the sail set, no course";

  // Without chart and compass the wheel turns to no course.
  ASSERT_NO_FATAL_FAILURE(TurnWheelIntoTheWind());
  EXPECT_EQ(Description(), Text("airship2_wheel_no_chart"));
  EXPECT_FALSE(Progress()->task("set_course")->is_done());
  EXPECT_FALSE(Skip()->armed()) << "no skip for a wheel that cannot hold a course";
  EXPECT_EQ(Telegraph(), no_course) << "the wheel into the wind without chart and compass";

  // The binnacle takes the compass, then the chart; the wheel already points the right way.
  ASSERT_TRUE(Use("compass", "binnacle"));
  EXPECT_EQ(Description(), Text("airship2_binnacle_compass"));
  EXPECT_TRUE(Deck("binnacle")->is_active()) << "it waits for the chart";
  EXPECT_TRUE(Deck("binnacle_compass")->is_active());
  EXPECT_EQ(Telegraph(), no_course) << "the compass alone";
  ASSERT_TRUE(Use("sea_chart", "binnacle"));
  EXPECT_TRUE(Deck("binnacle_chart")->is_active());
  EXPECT_TRUE(Progress()->task("set_course")->is_done()) << "chart and compass with the wheel in the wind";
  EXPECT_EQ(LuaString("lv_g.course_set"), "true");

  // The storm holds while pages are missing, even after another visit.
  Lua("lv_g.pages = 2");
  ASSERT_NO_FATAL_FAILURE(ChangeTo("airship1"));
  ASSERT_NO_FATAL_FAILURE(ChangeTo("airship2"));
  EXPECT_TRUE(Deck("rain")->is_active());
  EXPECT_EQ(Telegraph(), Text("airship2_helm_storm"));
  EXPECT_FALSE(Deck("takeoff_sky")->is_active());

  // The third page found: at the next visit the storm breaks and the telegraph takes off.
  Lua("lv_g.pages = 3");
  ASSERT_NO_FATAL_FAILURE(ChangeTo("airship1"));
  ASSERT_NO_FATAL_FAILURE(ChangeTo("airship2"));
  EXPECT_EQ(Description(), Text("airship2_storm_clears"));
  EXPECT_FALSE(Deck("rain")->is_active());
  EXPECT_TRUE(Deck("clear_sky")->is_active());
  // Last, the harbour master must have been asked where the captain went.
  EXPECT_EQ(Telegraph(), Text("airship2_helm_master"));
  EXPECT_FALSE(Deck("takeoff_sky")->is_active());
  Lua("lv_g.met_master = true");
  EXPECT_EQ(Telegraph(), Text("airship2_takeoff"));
  EXPECT_TRUE(Deck("takeoff_sky")->is_active());
  EXPECT_TRUE(Deck("takeoff_ship")->is_active());
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Deck("takeoff_ship")->get_pos(&x0, &y0);
  FramesUntil([&] { return false; }, 20);
  Deck("takeoff_ship")->get_pos(&x1, &y1);
  EXPECT_LT(y1, y0) << "the airship rises";
}

}  // namespace
}  // namespace stats_test
