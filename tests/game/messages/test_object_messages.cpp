// Messages to the objects of a scene built from its Lua table, found through the object registry
// in the current scene as the board's manager finds them: entity, object and sprite messages on
// real objects, the kind check against real classes, and the item, usable, switch, door,
// animation, drag, grid and puzzle families on objects that implement their receivers.

#include <gtest/gtest.h>

#include <cmath>
#include <lua.hpp>
#include <memory>
#include <string>
#include <vector>

#include "base/game_script.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "effects/ent_texture_tirel.h"
#include "messages/message_manager.h"
#include "messages/msg_sets.h"
#include "objects/msg_targets.h"
#include "objects/obj_sprite.h"
#include "objects/object.h"
#include "objects/object_board.h"
#include "objects/object_factory.h"
#include "objects/object_loader.h"
#include "objects/object_registry.h"
#include "objects/sprite_manager.h"
#include "properties/object_link.h"
#include "support/file_tree.h"
#include "support/msg_fixture.h"

using QM50::str;

namespace {

// An object of a family's kind that records what the messages ask of it.
template <int32_t Kind>
class probe : public object {
 public:
  // Writes the kind, class name and name straight into the object. The kind check goes by the
  // kind, the log shows the class name, and the registry finds the object by its name.
  probe(const char* name, const char* class_name) {
    mKind = Kind;
    mClassName = class_name;
    mName = name;
  }
};

// Derives from two bases: the object side is what the registry finds and the kind check tests, the
// target side receives the calls. A message needs both, as the impostor further down shows.
class fake_item : public probe<object::kKindItem>, public msg_item_target {
 public:
  explicit fake_item(const char* name) : probe(name, "obj_item") {}
  // Spends a use only while some are left, so 0 and negative counts stay as they are: -2 is still
  // -2 after make_use.
  void msg_spend_use() override {
    if (uses > 0) --uses;
  }
  void msg_restore_uses() override { uses = declared; }
  int32_t msg_get_current_uses() override { return uses; }
  void msg_set_current_uses(int32_t u) override { uses = u; }
  void msg_add_reject_text(const str& t) override { rejects.push_back(t.c_str()); }
  // declared is what a restore goes back to; uses is the running count that the messages change.
  int32_t declared = 3, uses = 3;
  std::vector<std::string> rejects;
};

class fake_usable : public probe<object::kKindUsable>, public msg_usable_target {
 public:
  fake_usable() : probe("chest", "obj_usable") {}
  void msg_set_use_allowed(bool a) override { allow = a; }
  void msg_set_reject_allowed(bool r) override { reject = r; }
  void msg_set_deactivate_after_use(bool d) override { deactivate = d; }
  str msg_used_by_name() override { return used_by; }
  // All three start as true, so the test can see each message switch its own flag off.
  bool allow = true, reject = true, deactivate = true;
  str used_by;
};

class fake_switch : public probe<object::kKindSwitch>, public msg_switch_target {
 public:
  fake_switch() : probe("wheel", "obj_switch") {}
  int32_t msg_get_state() override { return state; }
  void msg_set_state(int32_t s) override { state = s; }
  void msg_spin_arrive() override { ++arrivals; }
  // Tells the message how many angles to read from the script's table, however many entries that
  // table has.
  int32_t msg_rot_divisions() override { return divisions; }
  // Adds to the end instead of replacing, so two tables sent with three divisions leave six
  // angles.
  void msg_append_angles(const std::vector<float>& a) override { angles.insert(angles.end(), a.begin(), a.end()); }
  int32_t state = 0, divisions = 3, arrivals = 0;
  std::vector<float> angles;
};

class fake_door : public probe<object::kKindDoor>, public msg_door_target {
 public:
  fake_door() : probe("hatch", "obj_door") {}
  void msg_set_scene(const str& s) override { scene = s.c_str(); }
  std::string scene;
};

class fake_draggable : public probe<object::kKindDraggable>, public msg_draggable_target {
 public:
  fake_draggable() : probe("tray", "obj_draggable") {}
  // Hands out a reference, so the messages read and write the very exchange the test fills in and
  // checks.
  msg_drag_exchange& msg_drag() override { return drag; }
  msg_drag_exchange drag;
};

class fake_animation : public probe<object::kKindAnimationObj>, public msg_animation_target {
 public:
  fake_animation() : probe("smoke", "obj_animation") {}
  void msg_set_speed(float s) override { speed = s; }
  void msg_set_play(bool p) override { playing = p; }
  void msg_set_backward(bool b) override { backward = b; }
  bool msg_get_backward() override { return backward; }
  void msg_rewind() override { ++rewinds; }
  // Joins the two parts with a dot so that one comparison covers both: puff and png become
  // puff.png.
  void msg_load_gfx(const str& f, const str& e) override { gfx = std::string(f.c_str()) + "." + e.c_str(); }
  float speed = 0;
  bool playing = false, backward = false;
  int rewinds = 0;
  std::string gfx;
};

class fake_grid : public probe<object::kKindGrid>, public msg_grid_target {
 public:
  fake_grid() : probe("board", "obj_grid") {}
  // A slot is the rectangle the script configured plus what lies in it; an empty name means that
  // nothing does.
  struct slot {
    msg_grid_slot conf;
    std::string obj, item;
    bool blocked = false;
  };
  void msg_add_pair(const object_link& o, const object_link& i) override {
    pairs.push_back(std::string(o.get_name().c_str()) + "+" + i.get_name().c_str());
  }
  int32_t msg_slot_count() override { return static_cast<int32_t>(slots.size()); }
  // Slot numbers count from 0 here, while scripts count from 1. The at() access throws for a
  // number outside the list, so a message that passed one on unchecked would not go unnoticed.
  void msg_slot_rect(int32_t n, float* x, float* y, int32_t* dx, int32_t* dy) override {
    const msg_grid_slot& s = slots.at(static_cast<size_t>(n)).conf;
    *x = s.x, *y = s.y, *dx = s.dx, *dy = s.dy;
  }
  str msg_slot_object_name(int32_t n) override { return slots.at(static_cast<size_t>(n)).obj.c_str(); }
  str msg_slot_item_name(int32_t n) override { return slots.at(static_cast<size_t>(n)).item.c_str(); }
  // A null item empties the slot and answers false; otherwise the item's name is stored and the
  // answer is true.
  bool msg_put_item(object* item, int32_t n) override {
    slots.at(static_cast<size_t>(n)).item = item ? item->get_name().c_str() : "";
    return item != nullptr;
  }
  void msg_clear_slot(int32_t n) override { slots.at(static_cast<size_t>(n)).item.clear(); }
  void msg_set_slot_blocked(int32_t n, bool b) override { slots.at(static_cast<size_t>(n)).blocked = b; }
  void msg_add_slot(const msg_grid_slot& s) override { slots.push_back({s, "", "", false}); }
  // Clears the contents of each slot but keeps its rectangle and its blocked flag.
  void msg_reset() override {
    for (slot& s : slots) s.obj.clear(), s.item.clear();
  }
  // Without a reaction it returns false and leaves the outputs untouched, so a caller must look at
  // the result before using them.
  bool msg_reaction(int32_t* n, str* o, str* i) override {
    if (reaction_slot < 0) return false;
    *n = reaction_slot, *o = "lid", *i = "key";
    return true;
  }
  void msg_react_allow(bool a) override { allow = a; }
  void msg_react_choose(const str& o) override { chosen = o.c_str(); }
  void msg_react_shift(float x, float y) override { shift_x = x, shift_y = y; }
  void msg_set_paint(bool p) override { paint = p; }
  std::vector<slot> slots;
  std::vector<std::string> pairs;
  // The 0-based slot of the reaction in progress; any negative value means there is none.
  int32_t reaction_slot = -1;
  bool allow = true, paint = false;
  std::string chosen;
  float shift_x = 0, shift_y = 0;
};

class fake_map : public probe<33>, public msg_map_target {
 public:
  fake_map() : probe("chart", "obj_map") {}
  void msg_set_zoom(float z) override { zoom = z; }
  float msg_get_zoom() override { return zoom; }
  void msg_set_view_pos(float, float) override {}
  void msg_view_reset() override { zoom = 1; }
  void msg_link_object(const object_link& o) override { linked = o.get_name().c_str(); }
  void msg_link_object_ext(const object_link& o, float, float) override { linked = o.get_name().c_str(); }
  void msg_area_add(QM50::TLuaTable*) override { ++areas; }
  void msg_area_enable(int32_t, bool) override {}
  void msg_focus_at(float, float) override {}
  // Treats the two axes differently, so swapped coordinates would show: (3, 4) becomes (6, 5).
  void msg_world_to_screen(float x, float y, float* sx, float* sy) override { *sx = x * 2, *sy = y + 1; }
  void msg_travel(int32_t a) override { trip = a; }
  void msg_set_signal(float, float) override {}
  void msg_check_pending_trip() override {}
  float zoom = 1;
  int areas = 0, trip = 0;
  std::string linked;
};

class fake_tele : public probe<36>, public msg_tele_target {
 public:
  fake_tele() : probe("scope", "obj_teles") {}
  void msg_set_follow_mouse(bool f) override { follow = f; }
  // Only the name "plough" counts as a match; any other name sets matching back to false.
  void msg_set_constellation(const str& n) override { matching = n == "plough"; }
  bool msg_is_matching() override { return matching; }
  bool follow = false, matching = false;
};

// Combines two kinds of target in one scene: objects the loader builds from a Lua table, and the
// probes above, which are registered by hand. Messages reach both by name through the same
// registry.
class ObjectMessages : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    script = std::make_unique<QM50::TScript>();
    set_game_script(script.get());
    msg_test::bind_msg_send(script->GetState(), &mngr);
    // Started outside developer mode, so a send to a wrong kind is skipped and logged; the one
    // test that needs the fatal check turns it on itself.
    start_messages(mngr, generic, board_set, false);
    mngr.set_registry(&registry);
    // The factory has to know the object kinds before the loader can create the objects named in
    // the level table.
    factory.register_table(object_kinds());

    // Three objects: a plain one, one with three sprites at 10, 20 and 30, and one with a click
    // function. That function counts its calls and asks for the click position while the click is
    // still being handled.
    script->DoLuaString(
        "level = {"
        " {kind = 'dummy', name = 'box'},"
        " {kind = 'sprite', name = 'pic', active = true,"
        "  sprites = {{x_rational = 10, y_rational = 10}, {x_rational = 20, y_rational = 20}, {x_rational = 30, "
        "y_rational = 30}}},"
        " {kind = 'dummy', name = 'lamp', on_click_fnc = function() clicks = (clicks or 0) + 1"
        "    clicked_at = msg_send('click_x?', 'lamp', {}) .. ',' .. msg_send('click_y?', 'lamp', {}) end},"
        "}");
    std::unique_ptr<QM50::TLuaTable> level(script->GetGlobalTable("level"));
    object_loader loader(factory, registry, &objects_board);
    // Works in two steps on the same table: create makes the objects within the scene, and init
    // then goes over the finished list.
    objects = loader.create(*level, &scene);
    loader.init(objects, *level);
    for (object* o :
         std::initializer_list<object*>{&item, &usable, &wheel, &hatch, &tray, &smoke, &grid, &chart, &scope}) {
      // The probes do not come from the loader, so they get their scene and their registry entry
      // here. Without either step a lookup by name in this scene could not be expected to find
      // them.
      o->set_realm(&scene);
      registry.add(&scene, o);
    }
  }
  void TearDown() override {
    // The lamp was given a Lua function, so the loaded objects are dropped before the script is.
    objects.clear();
    set_game_script(nullptr);
    script.reset();
    FileTreeTest::TearDown();
  }
  std::string Lua(const std::string& expression) {
    script->DoLuaString(("result = " + expression).c_str());
    return script->GetGlobalString("result").c_str();
  }
  // Looks within the test's scene only, since the registry keys objects by scene as well as by
  // name.
  object* Find(const char* name) { return registry.find(&scene, name); }

  std::unique_ptr<QM50::TScript> script;
  message_mngr_realm mngr;
  msg_generic_set generic;
  msg_board_set board_set;
  object_registry registry;
  object_factory factory;
  object_board objects_board;
  msg_test::kind_entity scene{9, "ent_scene", "square"};
  std::vector<loaded_object> objects;
  fake_item item{"key"};
  fake_usable usable;
  fake_switch wheel;
  fake_door hatch;
  fake_draggable tray;
  fake_animation smoke;
  fake_grid grid;
  fake_map chart;
  fake_tele scope;
};

TEST_F(ObjectMessages, EntityAndObjectMessagesOnSceneObjects) {
  ASSERT_NE(Find("box"), nullptr);
  EXPECT_EQ(Lua("msg_send('x?', 'box', {})"), "0.000000");
  script->DoLuaString("msg_send('pos_set', 'box', {x = 100})");
  EXPECT_EQ(Lua("msg_send('x?', 'box', {})"), "100.000000");
  EXPECT_EQ(Lua("msg_send('y?', 'box', {})"), "0.000000");

  EXPECT_EQ(Lua("msg_send('active?', 'box', {})"), "false");
  script->DoLuaString("msg_send('activate', 'box', {activate = true})");
  EXPECT_EQ(Lua("msg_send('active?', 'box', {})"), "true");
  EXPECT_TRUE(Find("box")->is_active());

  EXPECT_EQ(Lua("msg_send('free?', 'box', {})"), "");
  script->DoLuaString("msg_send('free_set', 'box', {free = 'north door'})");
  EXPECT_EQ(Lua("msg_send('free?', 'box', {})"), "north door");

  EXPECT_EQ(Lua("msg_send('click_x?', 'lamp', {})"), "0.000000") << "no click yet";
  // The click is sent relative to the object: 200 + 5 gives 205 and 100 - 6 gives 94.
  script->DoLuaString("msg_send('pos_set', 'lamp', {x = 200, y = 100}) msg_send('click', 'lamp', {x = 5, y = -6})");
  EXPECT_EQ(script->GetGlobalNumber("clicks"), 1.0) << "the click runs on_click";
  EXPECT_EQ(std::string(script->GetGlobalString("clicked_at").c_str()), "205.000000,94.000000")
      << "the click position is absolute and readable from on_click";

  EXPECT_EQ(Lua("msg_send('use?', 'box', {item = 'key', x = 1, y = 2})"), "false") << "a plain object rejects items";
  // dx starts at 9 in the script's table and comes back as 0, so the message overwrites it. The
  // text is dx, dy and finished written one after the other.
  EXPECT_EQ(Lua("(function() local t = {dx = 9} msg_send('simple_drag_nfo', 'box', {tab = t})"
                " return tostring(t.dx) .. tostring(t.dy) .. tostring(t.finished) end)()"),
            "00false");
  EXPECT_EQ(Lua("msg_send('simple_drag_nfo', 'box', {})"), "") << "without its table it does nothing";
}

TEST_F(ObjectMessages, SpriteMessagesChooseAmongTheSprites) {
  auto* pic = dynamic_cast<obj_sprite*>(Find("pic"));
  ASSERT_NE(pic, nullptr);
  EXPECT_EQ(Lua("msg_send('num_sprites?', 'pic', {})"), "3");
  // Sprites count from 0 in this message, so 2 is the third one, placed at 30.
  script->DoLuaString("msg_send('set_sprite', 'pic', {n = 2})");
  EXPECT_EQ(pic->get_sprite_manager()->current_index(), 2);
  EXPECT_EQ(Lua("msg_send('x?', 'pic', {})"), "30.000000") << "the sprite object is placed like its current sprite";
  // Tries both sides of the valid range 0 to 2; the current sprite has to stay at 2.
  script->DoLuaString("msg_send('set_sprite', 'pic', {n = 3}) msg_send('set_sprite', 'pic', {n = -1})");
  EXPECT_EQ(pic->get_sprite_manager()->current_index(), 2) << "a sprite it does not have changes nothing";
  // In this message slots count from 1, so the script's 9 is stored as 8. The sprite object has no
  // such slot.
  script->DoLuaString("msg_send('load_spr', 'pic', {file = 'a.png', slot = 9})");
  EXPECT_EQ(generic.mLoadSpr.mSlot, 8) << "the slot field keeps the 0-based slot";
  pic->get_sprite_manager()->sprite_at(0)->set_file_name("keep.png");
  // Slot 1 is sprite 0, which was named keep.png above. The second send uses the smallest 32-bit
  // integer, from which 1 cannot be taken without overflow; neither send may change that sprite.
  script->DoLuaString("msg_send('load_spr', 'pic', {file = 'missing.png', slot = 1})"
                      " msg_send('load_spr', 'pic', {file = 'a.png', slot = -2147483648})");
  EXPECT_EQ(std::string(pic->get_sprite_manager()->sprite_at(0)->get_file_name().c_str()), "keep.png")
      << "a file the search folders do not find leaves the sprite alone";
  EXPECT_EQ(Lua("msg_send('dx?', 'pic', {})"), "0");
}

TEST_F(ObjectMessages, MessagesForAnotherKindAreSkippedWithoutTheCheck) {
  // make_use is meant for kind 20. The walk from the sprite object's kind 13 goes 10, 2, 1 and
  // does not meet it.
  EXPECT_EQ(Lua("msg_send('make_use', 'pic', {})"), "");
  EXPECT_NE(Log().find("Failed to deliver 'make_use' to 'pic'. Can't send this message to a 'obj_sprite' (skipped)"),
            std::string::npos);
  EXPECT_EQ(Lua("msg_send('num_sprites?', 'box', {})"), "") << "a dummy object is no sprite object";
  EXPECT_EQ(Lua("msg_send('pos_set', 'chart', {x = 3})"), "") << "the map takes no entity message";
  EXPECT_EQ(Lua("msg_send('x?', 'scope', {})"), "") << "nor does the telescope";

  // A class that claims an item's kind without taking item messages is never cast to one.
  probe<object::kKindItem> impostor("impostor", "obj_item");
  impostor.set_realm(&scene);
  registry.add(&scene, &impostor);
  // The kind check passes, since the impostor's kind is the item's. The send then stops at the
  // next step, where the object has to be a msg_item_target, and logs a different line for it.
  EXPECT_EQ(Lua("msg_send('uses?', 'impostor', {})"), "");
  EXPECT_NE(Log().find("Message 'uses?' can't act on 'impostor' (obj_item): the object doesn't take it."),
            std::string::npos);
}

TEST_F(ObjectMessages, MessagesForAnotherKindEndTheProgramWithTheCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  mngr.set_kind_check(true);
  // The last word is the class name of the object built for 'dummy', which is plainly 'object'.
  EXPECT_EXIT(mngr.send("set_sprite", "box", nullptr), ::testing::ExitedWithCode(1),
              "messages: Failed to deliver 'set_sprite' to 'box'. Can't send this message to a 'object'");
  EXPECT_EXIT(mngr.send("pos_set", "chart", nullptr), ::testing::ExitedWithCode(1),
              "Failed to deliver 'pos_set' to 'chart'. Can't send this message to a 'obj_map'");
  // Kind and destination are both 33, so this send returns normally in the test's own process,
  // with the zoom of 1 the probe starts with.
  EXPECT_EQ(mngr.send("map_zoom_get", "chart", nullptr), str("1.000000")) << "its own messages pass";
}

TEST_F(ObjectMessages, ItemUsableSwitchAndDoorMessages) {
  // Three uses less two spent leaves one; restoring then goes back to the declared 3, and adding
  // one gives 4.
  script->DoLuaString("msg_send('make_use', 'key', {}) msg_send('make_use', 'key', {})");
  EXPECT_EQ(Lua("msg_send('uses?', 'key', {})"), "1");
  script->DoLuaString("msg_send('restore_uses', 'key', {})");
  EXPECT_EQ(Lua("msg_send('uses?', 'key', {})"), "3");
  script->DoLuaString("msg_send('add_use', 'key', {})");
  EXPECT_EQ(Lua("msg_send('uses?', 'key', {})"), "4");
  // Negative counts are stored as they come, and spending has no effect on them.
  script->DoLuaString("msg_send('set_uses', 'key', {uses = -2}) msg_send('make_use', 'key', {})");
  EXPECT_EQ(Lua("msg_send('uses?', 'key', {})"), "-2");
  // The largest 32-bit integer: one more use would wrap to a negative count, so the value has to
  // stay.
  script->DoLuaString("msg_send('set_uses', 'key', {uses = 2147483647}) msg_send('add_use', 'key', {})");
  EXPECT_EQ(item.uses, 2147483647) << "no overflow";
  script->DoLuaString("msg_send('add_item_reject', 'key', {text = 'too_rusty'})");
  EXPECT_EQ(item.rejects, std::vector<std::string>{"too_rusty"});
  EXPECT_EQ(Lua("msg_send('uses?', 'key', {})"), "2147483647") << "items are found by name";

  // The first message passes false itself. The other two carry no field and switch their flag off
  // simply by being sent.
  script->DoLuaString(
      "msg_send('usable_allow_use', 'chest', {allow = false}) msg_send('usable_reject', 'chest', {})"
      " msg_send('usable_no_deactivate', 'chest', {})");
  EXPECT_FALSE(usable.allow);
  EXPECT_FALSE(usable.reject);
  EXPECT_FALSE(usable.deactivate);
  EXPECT_EQ(Lua("msg_send('usable_used_by?', 'chest', {})"), "");
  usable.used_by = "key";
  EXPECT_EQ(Lua("msg_send('usable_used_by?', 'chest', {})"), "key");

  script->DoLuaString("msg_send('state_set', 'wheel', {state = 2}) msg_send('spin_arrive', 'wheel', {})");
  EXPECT_EQ(Lua("msg_send('state?', 'wheel', {})"), "2");
  EXPECT_EQ(wheel.arrivals, 1);
  // Four entries for three divisions, so the 5 is left out. Each angle is reduced to the remainder
  // of one full turn: 7 - 6.2831855 is about 0.717, while 0 and -1 are already within it.
  script->DoLuaString("msg_send('angles_set', 'wheel', {angles = {0, 7, -1, 5}})");
  ASSERT_EQ(wheel.angles.size(), 3u) << "one angle per rotation division";
  EXPECT_FLOAT_EQ(wheel.angles[0], 0.0f);
  EXPECT_FLOAT_EQ(wheel.angles[1], 7.0f - 6.2831855f);
  EXPECT_FLOAT_EQ(wheel.angles[2], -1.0f) << "the remainder keeps the dividend's sign";
  script->DoLuaString("msg_send('angles_set', 'wheel', {angles = {1}})");
  ASSERT_EQ(wheel.angles.size(), 6u) << "a second table appends; absent entries are 0";
  EXPECT_FLOAT_EQ(wheel.angles[3], 1.0f);
  EXPECT_FLOAT_EQ(wheel.angles[4], 0.0f);
  // 1 << 30 is 1073741824 divisions, and reading a missing entry as 0 for each would mean over a
  // billion floats.
  wheel.divisions = 1 << 30;
  script->DoLuaString("msg_send('angles_set', 'wheel', {angles = {1}})");
  EXPECT_EQ(wheel.angles.size(), 6u) << "an impossible division count appends nothing";

  script->DoLuaString("msg_send('door_set_scene', 'hatch', {scene = 'shop'})");
  EXPECT_EQ(hatch.scene, "shop");
}

TEST_F(ObjectMessages, AnimationAndDragMessages) {
  // backward starts as false, so one switch makes it true; the file and its ending arrive
  // separately and are joined by the probe.
  script->DoLuaString(
      "msg_send('speed_set', 'smoke', {speed = 12.5}) msg_send('play_set', 'smoke', {play = true})"
      " msg_send('backward_switch', 'smoke', {}) msg_send('rewind', 'smoke', {})"
      " msg_send('load_anim_gfx', 'smoke', {file = 'puff', ext = 'png'})");
  EXPECT_EQ(smoke.speed, 12.5f);
  EXPECT_TRUE(smoke.playing);
  EXPECT_TRUE(smoke.backward);
  EXPECT_EQ(smoke.rewinds, 1);
  EXPECT_EQ(smoke.gfx, "puff.png");
  // Sent without its field, which reads as false and turns backward off again.
  script->DoLuaString("msg_send('backward_set', 'smoke', {})");
  EXPECT_FALSE(smoke.backward);

  // Fills the exchange the way a drag would, with the key as the other object; the reply shows it
  // by name.
  tray.drag.x = 300, tray.drag.y = 200, tray.drag.other = &item;
  EXPECT_EQ(Lua("(function() local i = {keep = 1} msg_send('on_drag_end_info', 'tray', {info = i})"
                " return i.x .. ',' .. i.y .. ',' .. i.obj .. ',' .. i.keep end)()"),
            "300,200,key,1")
      << "keys the message does not set keep the script's values";
  script->DoLuaString("msg_send('on_drag_end_return_obj', 'tray', {obj = false})");
  EXPECT_FALSE(tray.drag.accept);
  // A name is looked up in the scene and its object stored; a name that is not found stores null,
  // which the next part of the test relies on.
  script->DoLuaString("msg_send('on_drag_begin_return_obj', 'tray', {obj = 'key'})");
  EXPECT_EQ(tray.drag.other, &item) << "resolved in the current scene";
  script->DoLuaString("msg_send('on_drag_begin_return_obj', 'tray', {obj = 'nowhere'})");
  EXPECT_EQ(tray.drag.other, nullptr);
  // x is still 300 from before, dx is 4 and the other object is null by now. Joined without
  // separators, the fields read 300, 4, nil, true and false.
  tray.drag.dx = 4, tray.drag.accepted = true;
  EXPECT_EQ(Lua("(function() local i = {} msg_send('on_drag_begin_info', 'tray', {info = i})"
                " msg_send('on_drag_leave_info', 'tray', {info = i})"
                " return i.x .. i.dx .. tostring(i.obj) .. tostring(i.wanted) .. tostring(i.diff_ent) end)()"),
            "3004niltruefalse")
      << "no dragged object leaves obj unset";
}

TEST_F(ObjectMessages, GridMessagesCountSlotsFromOne) {
  // The width 31.9 is stored as 31, cut and not rounded. The third message has no slot table and
  // adds nothing.
  script->DoLuaString(
      "msg_send('grid_slot_add', 'board', {slot_conf = {x = 10, y = 20, dx = 31.9, dy = 10, align = 'left'}})"
      " msg_send('grid_slot_add', 'board', {slot_conf = {x = 40, y = 20, dx = 10, dy = 10}})"
      " msg_send('grid_slot_add', 'board', {})");
  ASSERT_EQ(grid.slots.size(), 2u) << "no table, no slot";
  EXPECT_EQ(grid.slots[0].conf.dx, 31);
  EXPECT_EQ(std::string(grid.slots[0].conf.align.c_str()), "left");
  // The answer is the middle of the slot, with the size halved as an integer: 10 + 31 / 2 = 10 +
  // 15 = 25, and 20 + 10 / 2 = 25.
  EXPECT_EQ(Lua("msg_send('grid_slot_x?', 'board', {slot = 1})"), "25.000000");
  EXPECT_EQ(Lua("msg_send('grid_slot_y?', 'board', {slot = 1})"), "25.000000");
  // Slot 1 covers x from 10 to 41 and y from 20 to 30, slot 2 starts at x = 40. The point (41, 30)
  // lies in both, 41.5 only in the second, and 60 in neither, which answers 0.
  EXPECT_EQ(Lua("msg_send('grid_slot?', 'board', {x = 41, y = 30})"), "1") << "edges belong to the slot, first wins";
  EXPECT_EQ(Lua("msg_send('grid_slot?', 'board', {x = 41.5, y = 30})"), "2");
  EXPECT_EQ(Lua("msg_send('grid_slot?', 'board', {x = 60, y = 30})"), "0");

  // The item is given by name and found in the scene; script slot 2 is slots[1] in the probe.
  EXPECT_EQ(Lua("msg_send('grid_put_item?', 'board', {slot = 2, item = 'key'})"), "true");
  EXPECT_EQ(Lua("msg_send('grid_item?', 'board', {slot = 2})"), "key");
  EXPECT_EQ(Lua("msg_send('grid_item?', 'board', {slot = 3})"), "key") << "outside the grid the reply stays";
  EXPECT_EQ(Lua("msg_send('grid_obj?', 'board', {slot = 1})"), "") << "an empty slot";
  // Blocks the second slot and leaves its item there. With two slots, 0 and 5 lie on either side
  // of the valid numbers 1 and 2.
  script->DoLuaString(
      "msg_send('grid_slot_block', 'board', {slot = 2, block_cmd = true})"
      " msg_send('grid_slot_clear', 'board', {slot = 0}) msg_send('grid_slot_clear', 'board', {slot = 5})");
  EXPECT_TRUE(grid.slots[1].blocked);
  EXPECT_EQ(grid.slots[1].item, "key") << "slot numbers outside change nothing";

  script->DoLuaString("msg_send('grid_add_pair', 'board', {obj = 'box', item = 'key'})");
  EXPECT_EQ(grid.pairs, std::vector<std::string>{"box+key"});
  EXPECT_EQ(
      Lua("(function() local i = {} msg_send('grid_react_get', 'board', {info = i}) return tostring(i.slot) end)()"),
      "nil")
      << "no reaction in progress";
  // The probe's 0-based slot 1 comes back to the script as 2, followed by the object and item
  // names the probe supplies.
  grid.reaction_slot = 1;
  EXPECT_EQ(Lua("(function() local i = {} msg_send('grid_react_get', 'board', {info = i})"
                " return i.slot .. i.obj .. i.item end)()"),
            "2lidkey");
  // grid_react_allow is sent without its field and so forbids the reaction, although the probe
  // started with allow set to true.
  script->DoLuaString(
      "msg_send('grid_react_allow', 'board', {}) msg_send('grid_react_choose_obj', 'board', {obj = 'lid'})"
      " msg_send('grid_react_shift', 'board', {x = 2, y = -3}) msg_send('grid_paint_set', 'board', {paint_set = "
      "true})");
  EXPECT_FALSE(grid.allow);
  EXPECT_EQ(grid.chosen, "lid");
  EXPECT_EQ(grid.shift_y, -3.0f);
  EXPECT_TRUE(grid.paint);
}

TEST_F(ObjectMessages, PuzzleMessagesOfTheGameBoard) {
  script->DoLuaString("msg_send('map_zoom_set', 'chart', {z = 2})");
  EXPECT_EQ(Lua("msg_send('map_zoom_get', 'chart', {})"), "2.000000");
  // The table serves both ways: the message reads x and y from it and writes the screen position
  // back under the same keys.
  EXPECT_EQ(Lua("(function() local t = {x = 3, y = 4} msg_send('map_world_to_screen', 'chart', {tab = t})"
                " return t.x .. ',' .. t.y end)()"),
            "6,5");
  // Of the two map_area_add sends, the one with an empty table counts and the one without a table
  // does not.
  script->DoLuaString(
      "msg_send('link_object', 'chart', {obj = 'box'}) msg_send('map_travel', 'chart', {a_idx = 3})"
      " msg_send('map_area_add', 'chart', {}) msg_send('map_area_add', 'chart', {area = {}})");
  EXPECT_EQ(chart.linked, "box");
  EXPECT_EQ(chart.trip, 3);
  EXPECT_EQ(chart.areas, 1) << "no table, no area";

  // The first name is not the one the probe matches, so the answer goes from false to true only
  // with the second.
  script->DoLuaString(
      "msg_send('follow_mouse', 'scope', {follow = true}) msg_send('constellation_set', 'scope', {name = 'swan'})");
  EXPECT_TRUE(scope.follow);
  EXPECT_EQ(Lua("msg_send('matching?', 'scope', {})"), "false");
  script->DoLuaString("msg_send('constellation_set', 'scope', {name = 'plough'})");
  EXPECT_EQ(Lua("msg_send('matching?', 'scope', {})"), "true");
  // skip_coded is meant for kind 31, so the send is skipped and the answer is empty.
  EXPECT_EQ(Lua("msg_send('skip_coded', 'scope', {})"), "") << "kind 36 is not a coded lock";
}

}  // namespace
