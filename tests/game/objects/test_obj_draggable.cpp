// Draggables built from a scene table by the real factory and loader, with their scripts
// answering through the real drag messages: what a drag begin hands out (and from which realm),
// which drops are taken, what the source hears when a drag leaves it, and whole drags of a
// draggable carried by the drag controller from injected mouse input.

#include <gtest/gtest.h>

#include <lua.hpp>
#include <string>
#include <vector>

#include "base/game_script.h"
#include "entities/drag_controller.h"
#include "entities/mouse_state.h"
#include "messages/message_manager.h"
#include "messages/msg_sets.h"
#include "objects/obj_draggable.h"
#include "objects/obj_item.h"
#include "support/mouse_steps.h"
#include "support/msg_fixture.h"
#include "support/play_fixture.h"

using play_test::play_scene;

namespace {

// The crate hands out what the global "want" names (nothing when it is nil) and records the
// begin point; the tray takes everything but the lid and records what it was offered; both
// record how drags that started on them ended. "plain" has no callbacks at all.
const char* kScene = R"(
  want = nil
  begun, dropped, left = {}, {}, {}
  level = {
    { kind = "draggable", name = "crate", active = true, clickable = true,
      sprites = { { x_rational = 100, y_rational = 100, dx = 40, dy = 40 } },
      on_drag_begin_fnc = function()
        local i = {}
        msg_send("on_drag_begin_info", "crate", { info = i })
        begun[#begun + 1] = i
        if want then msg_send("on_drag_begin_return_obj", "crate", { obj = want }) end
      end,
      on_drag_leave_fnc = function()
        local i = {}
        msg_send("on_drag_leave_info", "crate", { info = i })
        left[#left + 1] = i
      end },
    { kind = "draggable", name = "tray", active = true, clickable = true,
      sprites = { { x_rational = 300, y_rational = 100, dx = 60, dy = 60 } },
      on_drag_end_fnc_text = "takes all but the lid",
      on_drag_end_fnc = function()
        local i = {}
        msg_send("on_drag_end_info", "tray", { info = i })
        dropped[#dropped + 1] = i
        if i.obj == "lid" then msg_send("on_drag_end_return_obj", "tray", { obj = false }) end
      end },
    { kind = "draggable", name = "plain", active = true,
      sprites = { { x_rational = 500, y_rational = 100, dx = 20, dy = 20 } } },
    { kind = "sprite", name = "lid", active = true, sprites = { { dx = 10, dy = 10 } } },
  })";

// An item of the game's item scene, which lives in a realm of its own.
const char* kItems = R"(level = { { kind = "item", name = "rope", sprites = { { dx = 10, dy = 10 } } } })";

class Draggable : public ::testing::Test {
 protected:
  void SetUp() override {
    mouse_state::instance().reset();
    set_game_script(&scene.script());
    start_messages(mngr, generic, board_set, false);
    mngr.set_registry(&scene.registry());
    msg_test::bind_msg_send(scene.script().GetState(), &mngr);
    scene.load(kItems, &items);
    scene.load(kScene);
    scene.registry().set_lookup_realm(&scene.realm());
    crate = scene.get<obj_draggable>("crate");
    tray = scene.get<obj_draggable>("tray");
    plain = scene.get<obj_draggable>("plain");
    ASSERT_TRUE(crate && tray && plain);
  }
  void TearDown() override {
    mouse_state::instance().reset();
    set_game_script(nullptr);
  }
  // A field of the n-th (1-based) record of a global list, as text.
  std::string field(const char* list, int n, const char* key) {
    scene.run(std::string("r = tostring((") + list + "[" + std::to_string(n) + "] or {})." + key + ")");
    return scene.script().GetGlobalString("r").c_str();
  }
  int count(const char* list) {
    scene.run(std::string("n = #") + list);
    return int(scene.number("n"));
  }

  entity items;
  play_scene scene;
  message_mngr_realm mngr;
  msg_generic_set generic;
  msg_board_set board_set;
  obj_draggable* crate = nullptr;
  obj_draggable* tray = nullptr;
  obj_draggable* plain = nullptr;
};

TEST_F(Draggable, TheSceneKindMakesADraggableSpriteThatMessagesReach) {
  EXPECT_EQ(crate->get_kind(), object::kKindDraggable);
  EXPECT_EQ(crate->get_class_name(), "obj_draggable");
  EXPECT_EQ(crate->get_kind_name(), "draggable");
  EXPECT_NE(dynamic_cast<obj_sprite*>(crate), nullptr);
  float x = 0, y = 0;
  crate->get_pos(&x, &y);
  EXPECT_FLOAT_EQ(x, 100);
  EXPECT_TRUE(crate->hit_test(110, 110));
  // Sprite and object messages pass the kind check on the way down to the draggable.
  scene.run("msg_send('pos_set', 'crate', {x = 120, y = 90})");
  crate->get_pos(&x, &y);
  EXPECT_FLOAT_EQ(x, 120);
  EXPECT_EQ(std::string(mngr.send("num_sprites?", "crate", nullptr).c_str()), "1");
  // The callbacks save with the sprite properties, under the names the scene file used.
  const std::string saved = scene.saved("tray", false);
  EXPECT_NE(saved.find("sprites = "), std::string::npos);
  EXPECT_NE(saved.find("on_drag_end_fnc_text = \"takes all but the lid\""), std::string::npos) << saved;
  EXPECT_EQ(scene.saved("crate", false).find("on_drag_"), std::string::npos)
      << "functions without source text write nothing";
}

TEST_F(Draggable, DragBeginHandsOutTheObjectTheScriptNamesInTheCurrentScene) {
  struct begin_case {
    const char* what;
    const char* draggable;
    const char* want;  // Lua expression for the global "want"
    const char* expect;  // name of the object handed out, null for none
  } cases[] = {
      {"itself", "crate", "'crate'", "crate"},
      {"another object of the scene", "crate", "'lid'", "lid"},
      {"an item from the item scene", "crate", "'rope'", "rope"},
      {"a name that is not in the scene", "crate", "'nowhere'", nullptr},
      {"an empty name", "crate", "''", nullptr},
      {"no answer at all", "crate", "nil", nullptr},
      {"no on_drag_begin", "plain", "'plain'", nullptr},
  };
  for (const begin_case& c : cases) {
    SCOPED_TRACE(c.what);
    scene.run(std::string("want = ") + c.want);
    float gx = 99, gy = 99;
    ent_2d* got = scene.get<obj_draggable>(c.draggable)->drag_begin(4, -3, &gx, &gy);
    if (c.expect) {
      ASSERT_NE(got, nullptr);
      EXPECT_EQ(static_cast<object*>(got)->get_name(), c.expect);
    } else {
      EXPECT_EQ(got, nullptr);
    }
    EXPECT_FLOAT_EQ(gx, 0) << "no offset unless one is given";
    EXPECT_FLOAT_EQ(gy, 0);
  }
  // The crate's script read the begin point each time.
  ASSERT_EQ(count("begun"), 6);
  EXPECT_EQ(field("begun", 6, "x"), "4");
  EXPECT_EQ(field("begun", 6, "y"), "-3");
  EXPECT_EQ(field("begun", 6, "dx"), "0");
  EXPECT_EQ(crate->drag_exchange().other, nullptr);
}

// A shift left in the exchange during on_drag_begin (as a kind built on the draggable sets it)
// becomes the grab offset; the next begin starts from none again.
TEST_F(Draggable, TheShiftLeftDuringDragBeginIsTheGrabOffset) {
  scene.load(R"(
    shifting = true
    level = { { kind = "draggable", name = "piece", active = true, sprites = { { dx = 4, dy = 4 } },
      on_drag_begin_fnc = function()
        if shifting then shift(-7, 5) end
        msg_send("on_drag_begin_return_obj", "piece", { obj = "piece" })
      end } })");
  auto* piece = scene.get<obj_draggable>("piece");
  ASSERT_NE(piece, nullptr);
  lua_State* L = scene.script().GetState();
  lua_pushlightuserdata(L, piece);
  lua_pushcclosure(
      L,
      [](lua_State* s) -> int {
        auto* d = static_cast<obj_draggable*>(lua_touserdata(s, lua_upvalueindex(1)));
        d->msg_drag().dx = float(lua_tonumber(s, 1));
        d->msg_drag().dy = float(lua_tonumber(s, 2));
        return 0;
      },
      1);
  lua_setglobal(L, "shift");
  float gx = 0, gy = 0;
  EXPECT_EQ(piece->drag_begin(1, 1, &gx, &gy), piece);
  EXPECT_FLOAT_EQ(gx, -7);
  EXPECT_FLOAT_EQ(gy, 5);
  scene.run("shifting = false");
  EXPECT_EQ(piece->drag_begin(1, 1, &gx, &gy), piece);
  EXPECT_FLOAT_EQ(gx, 0);
  EXPECT_FLOAT_EQ(gy, 0);
}

TEST_F(Draggable, DropsAreTakenUnlessTheScriptRefuses) {
  ent_2d stranger;  // an entity that is no game object
  struct drop_case {
    const char* what;
    obj_draggable* target;
    ent_2d* dragged;
    bool accepted;
    const char* obj;  // the name the script read, "nil" for none
  } cases[] = {
      {"the crate", tray, crate, true, "crate"},
      {"the lid, refused by the script", tray, scene.get("lid"), false, "lid"},
      {"an item from the item scene", tray, scene.registry().find(&items, "rope"), true, "rope"},
      {"an entity that is no object", tray, &stranger, true, "nil"},
      {"anything on a draggable without on_drag_end", plain, scene.get("lid"), true, nullptr},
  };
  int records = 0;
  for (const drop_case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.dragged, nullptr);
    EXPECT_EQ(c.target->drag_drop(c.dragged, 300, 200), c.accepted);
    if (!c.obj) continue;
    ++records;
    ASSERT_EQ(count("dropped"), records);
    EXPECT_EQ(field("dropped", records, "x"), "300");
    EXPECT_EQ(field("dropped", records, "y"), "200");
    EXPECT_EQ(field("dropped", records, "obj"), c.obj);
  }
  // A refusal holds for that drop only.
  EXPECT_TRUE(tray->drag_drop(crate, 1, 2));
}

TEST_F(Draggable, TheSourceHearsHowTheDragEnded) {
  const struct {
    bool accepted, elsewhere;
  } cases[] = {{true, true}, {false, true}, {false, false}, {true, false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    crate->drag_leave(crate, c.accepted, c.elsewhere);
    ++n;
    ASSERT_EQ(count("left"), n);
    EXPECT_EQ(field("left", n, "obj"), "crate");
    EXPECT_EQ(field("left", n, "wanted"), c.accepted ? "true" : "false");
    EXPECT_EQ(field("left", n, "diff_ent"), c.elsewhere ? "true" : "false");
  }
  // Nothing runs on a draggable without on_drag_leave.
  plain->drag_leave(crate, true, true);
  EXPECT_EQ(count("left"), n);
}

// The exchange keeps the dragged object after the drop; once it is destroyed, a later info
// message leaves "obj" unset instead of reading it.
TEST_F(Draggable, AnExchangedObjectThatIsDestroyedIsForgotten) {
  EXPECT_TRUE(tray->drag_drop(scene.get("lid"), 5, 6) == false);
  scene.destroy("lid");
  scene.run("late = {} msg_send('on_drag_end_info', 'tray', {info = late})");
  scene.run("r = tostring(late.obj) .. ',' .. tostring(late.x)");
  EXPECT_EQ(std::string(scene.script().GetGlobalString("r").c_str()), "nil,5");
  EXPECT_EQ(tray->drag_exchange().other, nullptr);
}

// The drag controller carrying the crate between the two draggables from injected mouse input
// (press, move, release; both detector styles), through the real mouse state.
class DraggableOnController : public Draggable {
 protected:
  void SetUp() override {
    Draggable::SetUp();
    controller.add_container(crate);
    controller.add_container(tray);
    controller.detector().mClick.mWasDown = false;
    scene.run("want = 'crate'");
  }
  // "p x y" press, "m x y" move, "r" release; one controller update after each.
  void play(const std::vector<std::string>& steps) {
    play_mouse_steps(steps, [this] { controller.update(); });
  }
  drag_controller controller;
};

TEST_F(DraggableOnController, DragsEndWhereTheyAreDropped) {
  struct drag_case {
    const char* what;
    std::vector<std::string> steps;
    int drops;         // records of the tray after the drag
    bool wanted, diff;  // what the crate heard
  } cases[] = {
      {"press, move and release on the tray", {"p 105 102", "m 125 102", "m 310 95", "r"}, 1, true, true},
      {"click to pick, click on the tray", {"p 105 102", "r", "m 310 95", "p 310 95", "r"}, 2, true, true},
      {"dropped on empty space", {"p 105 102", "m 125 102", "m 200 300", "r"}, 2, false, true},
      {"dropped back where it lay", {"p 105 102", "m 125 102", "m 104 100", "r"}, 2, false, true},
  };
  int leaves = 0;
  for (const drag_case& c : cases) {
    SCOPED_TRACE(c.what);
    play(c.steps);
    EXPECT_FALSE(controller.is_dragging());
    EXPECT_FALSE(crate->is_drag_hidden());
    EXPECT_EQ(count("dropped"), c.drops);
    ++leaves;
    ASSERT_EQ(count("left"), leaves);
    EXPECT_EQ(field("left", leaves, "wanted"), c.wanted ? "true" : "false");
    EXPECT_EQ(field("left", leaves, "diff_ent"), c.diff ? "true" : "false");
    EXPECT_EQ(field("left", leaves, "obj"), "crate");
  }
  // The tray read the drop point relative to itself, and the begin point was relative to the crate.
  EXPECT_EQ(field("dropped", 1, "x"), "10");
  EXPECT_EQ(field("dropped", 1, "y"), "-5");
  EXPECT_EQ(field("begun", 1, "x"), "5");
  EXPECT_EQ(field("begun", 1, "y"), "2");
}

TEST_F(DraggableOnController, WhileCarriedTheCrateIsNeitherHitNorDrawnInPlace) {
  play({"p 105 102", "m 125 102"});
  ASSERT_TRUE(controller.is_dragging());
  EXPECT_EQ(controller.dragged_object(), crate);
  EXPECT_TRUE(crate->is_drag_hidden());
  EXPECT_FALSE(crate->hit_test(105, 102));
  play({"m 310 95", "r"});
  EXPECT_TRUE(crate->hit_test(105, 102));
}

TEST_F(DraggableOnController, ADraggableThatHandsOutNothingStartsNoDrag) {
  scene.run("want = nil");
  play({"p 105 102", "m 125 102", "m 140 102"});
  EXPECT_FALSE(controller.is_dragging());
  EXPECT_FALSE(crate->is_drag_hidden());
  play({"r", "m 310 95"});
  EXPECT_EQ(count("left"), 0);
  EXPECT_EQ(count("dropped"), 0);
  // A small press and release on the draggable is no press-and-move drag (12 units or less),
  // it only picks in click mode.
  scene.run("want = 'crate'");
  play({"p 105 102", "m 117 102"});
  EXPECT_FALSE(controller.is_dragging());
  play({"r"});
  EXPECT_TRUE(controller.is_dragging()) << "the click picked it";
  controller.cancel();
  EXPECT_EQ(field("left", count("left"), "wanted"), "false");
  EXPECT_EQ(field("left", count("left"), "diff_ent"), "false");
}

}  // namespace
