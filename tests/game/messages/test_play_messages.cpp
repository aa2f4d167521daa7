// Scene scripts steering items, usables, gets, switches and doors through "msg_send": the board's
// message sets registered in their order into the board's manager, targets found in the
// registry's current scene, objects built from a scene table by the real factory. The usable
// messages are sent from inside the usable's own on_use, as scenes do.

#include <gtest/gtest.h>

#include <string>

#include "base/game_frame_time.h"
#include "core/script/scriptbinding.h"
#include "messages/message_manager.h"
#include "messages/msg_sets.h"
#include "objects/obj_door.h"
#include "objects/obj_get.h"
#include "objects/obj_item.h"
#include "objects/obj_switch.h"
#include "objects/obj_usable.h"
#include "support/play_fixture.h"

using play_test::play_scene;

namespace {

class PlayMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    start_messages(mngr, generic, board_set, false);
    mngr.set_registry(&scene.registry());
    QM50::LuaRegisterMethod(scene.script().GetState(), "msg_send", &mngr, &message_mngr::send);
    scene.load(R"(
      mode = ""
      level = {
        { kind = "item", name = "key", uses = 3 },
        { kind = "usable", name = "chest", active = true, used_by_objlst = "key", activates_obj = "lid",
          on_use_fnc = function()
            used_by = msg_send("usable_used_by?", "chest", {})
            left = msg_send("uses?", "key", {})
            if mode == "deny" then
              msg_send("usable_allow_use", "chest", { allow = false })
              msg_send("usable_reject", "chest", { reject = false })
            elseif mode == "keep" then
              msg_send("usable_no_deactivate", "chest", {})
            end
          end },
        { kind = "dummy", name = "lid" },
        { kind = "get", name = "key_get", active = true, item_obj = "key", regetable = false },
        { kind = "switch", name = "wheel", active = true, rot_divisions = 3 },
        { kind = "door", name = "hatch", active = true, scene = "deck" },
      })");
  }
  std::string lua(const std::string& expression) {
    scene.run("result = " + expression);
    return scene.script().GetGlobalString("result").c_str();
  }

  play_scene scene;
  message_mngr_realm mngr;
  msg_generic_set generic;
  msg_board_set board_set;
};

TEST_F(PlayMessages, OnUseDecidesTheUseThroughUsableMessages) {
  auto* chest = scene.get<obj_usable>("chest");
  auto* key = scene.get<obj_item>("key");
  EXPECT_EQ(lua(R"(msg_send("usable_used_by?", "chest", {}))"), "") << "not used yet";

  scene.run(R"(mode = "deny")");
  EXPECT_TRUE(chest->use_item(key, 0, 0)) << "consumed without a use or a rejection";
  EXPECT_STREQ(scene.script().GetGlobalString("used_by").c_str(), "key");
  EXPECT_EQ(lua(R"(msg_send("uses?", "key", {}))"), "3");
  EXPECT_TRUE(chest->is_active());
  EXPECT_TRUE(scene.board().mDescriptions.empty());

  scene.run(R"(mode = "keep")");
  EXPECT_TRUE(chest->use_item(key, 0, 0));
  EXPECT_STREQ(scene.script().GetGlobalString("left").c_str(), "3") << "on_use runs before the use is spent";
  EXPECT_EQ(lua(R"(msg_send("uses?", "key", {}))"), "2");
  EXPECT_TRUE(chest->is_active());
  EXPECT_TRUE(scene.get("lid")->is_active());

  scene.run(R"(mode = "")");
  EXPECT_TRUE(chest->use_item(key, 0, 0));
  EXPECT_FALSE(chest->is_active()) << "deactivated after the use";
}

TEST_F(PlayMessages, ItemUsesGetReturnSwitchStateAndDoorScene) {
  struct {
    const char* send;
    const char* query;
    const char* want;
  } cases[] = {
      {R"(msg_send("make_use", "key", {}) msg_send("make_use", "key", {}))", R"(msg_send("uses?", "key", {}))", "1"},
      {R"(msg_send("restore_uses", "key", {}))", R"(msg_send("uses?", "key", {}))", "3"},
      {R"(msg_send("add_use", "key", {}))", R"(msg_send("uses?", "key", {}))", "4"},
      {R"(msg_send("set_uses", "key", { uses = -2 }) msg_send("make_use", "key", {}))", R"(msg_send("uses?", "key", {}))",
       "-2"},
      {R"(msg_send("state_set", "wheel", { state = 2 }) msg_send("spin_arrive", "wheel", {}))",
       R"(msg_send("state?", "wheel", {}))", "2"},
      // Not a switch: skipped, empty answer.
      {"", R"(msg_send("state?", "hatch", {}))", ""},
  };
  for (const auto& c : cases) {
    scene.run(c.send);
    EXPECT_EQ(lua(c.query), c.want) << c.send;
  }
  auto* wheel = scene.get<obj_switch>("wheel");
  // Two thirds forward is one third back: the spin arrived the shorter way.
  EXPECT_NEAR(wheel->get_rotation(), -obj_switch::kTwoPi / 3, 1e-4);
  set_game_frame_time(0.0f);
  wheel->update();
  EXPECT_FALSE(wheel->is_rotating());

  // Angles folded into the circle, the current state's shown at once.
  scene.run(R"(msg_send("angles_set", "wheel", { angles = { 0, 7, -1 } }))");
  ASSERT_EQ(wheel->get_angles().size(), 3u);
  EXPECT_NEAR(wheel->get_angles()[1], 7.0f - obj_switch::kTwoPi, 1e-5);
  EXPECT_NEAR(wheel->get_rotation(), -1.0f, 1e-5);

  // The item's own rejection texts answer a wrong use when the usable has none.
  scene.run(R"(msg_send("add_item_reject", "key", { text = "it does not fit" }))");
  scene.get<obj_usable>("chest")->used_by().set_names("nothing");
  EXPECT_FALSE(scene.get("chest")->use_item(scene.get("key"), 0, 0));
  EXPECT_EQ(scene.board().mDescriptions.back(), "it does not fit");

  // A taken get comes back on the scene.
  auto* get = scene.get<obj_get>("key_get");
  get->click(0, 0);
  EXPECT_FALSE(get->is_active());
  scene.run(R"(msg_send("hard_return", "key_get", {}))");
  EXPECT_TRUE(get->is_active());

  scene.run(R"(msg_send("door_set_scene", "hatch", { scene = "harbour" }))");
  scene.get("hatch")->click(0, 0);
  ASSERT_EQ(scene.board().mScenes.size(), 1u);
  EXPECT_EQ(scene.board().mScenes[0].scene, "harbour");
}

}  // namespace
