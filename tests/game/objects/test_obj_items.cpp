// Items, gets and usables built from scene tables through the object factory: uses and their
// counter, what a usable admits, what on_use may change about a use, and how a get hands its
// item over.

#include <gtest/gtest.h>

#include <string>

#include "base/game_script.h"
#include "core/script/scriptbinding.h"
#include "objects/obj_get.h"
#include "objects/obj_item.h"
#include "objects/obj_usable.h"
#include "support/play_fixture.h"

using play_test::play_scene;

namespace {

// Loads small Lua levels into a play_scene, calls use_item or click on the objects directly, and
// checks the effects on items, usables and gets. Results are read from the objects, from script
// globals, and from the lists the board fills: mInventory, mStates, mDescriptions and mGets. The
// Lua helpers usable_flags and destroy take no scene argument, so they reach the running test's
// scene through this pointer. SetUp must therefore set it before a level's on_use_fnc can run, and
// TearDown clears it.
play_scene* gScene = nullptr;

// Lua: usable_flags(name, allow, reject, deactivate) sets the flags of a running use, as the
// usable messages do from on_use.
void usable_flags(QM50::str name, bool allow, bool reject, bool deactivate) {
  auto* u = gScene->get<obj_usable>(name.c_str());
  // A failed ASSERT returns from this helper alone: the test is marked failed, but the Lua script
  // and the test body carry on.
  ASSERT_NE(u, nullptr);
  u->msg_set_use_allowed(allow);
  u->msg_set_reject_allowed(reject);
  u->msg_set_deactivate_after_use(deactivate);
}

// Lua: destroy(name) deletes an object as its scene would.
void destroy(QM50::str name) { gScene->destroy(name.c_str()); }

// GoogleTest builds a new fixture for each test, so every test gets its own play_scene and names
// such as "key" or "coin" can be reused without leftovers.
class ObjItems : public ::testing::Test {
 protected:
  void SetUp() override {
    gScene = &scene;
    // The level scripts look these functions up by global name when on_use_fnc runs, so they have
    // to be registered in this scene's Lua state before an item is used.
    QM50::LuaRegisterFunction(scene.script().GetState(), "usable_flags", &usable_flags);
    QM50::LuaRegisterFunction(scene.script().GetState(), "destroy", &destroy);
  }
  // The scene member is destroyed with the fixture right after this, and the pointer would
  // otherwise dangle.
  void TearDown() override { gScene = nullptr; }

  play_scene scene;
};

// The lamp's on_use_fnc passes deactivate = false, which keeps the lamp active so that one usable
// can take all three uses in a row.
TEST_F(ObjItems, ItemOfThreeUsesCountsDownAndLeavesTheInventoryAfterTheThird) {
  scene.load(R"(
    uses_seen = 0
    lamp_seen = 0
    level = {
      { kind = "item", name = "oil", uses = 3, on_use_fnc = function() uses_seen = uses_seen + 1 end },
      { kind = "usable", name = "lamp", active = true, used_by_objlst = "oil", activates_obj = "glow",
        on_use_fnc = function() lamp_seen = lamp_seen + 1; usable_flags("lamp", true, true, false) end },
      { kind = "dummy", name = "glow" },
    })");
  auto* oil = scene.get<obj_item>("oil");
  auto* lamp = scene.get<obj_usable>("lamp");
  auto* glow = scene.get("glow");
  ASSERT_TRUE(oil && lamp && glow);
  EXPECT_EQ(oil->get_current_uses(), 3);
  oil->set_active(true);
  // The oil must really be in the inventory first, or finding it empty after the third use would
  // prove nothing.
  oil->on_collected();
  ASSERT_EQ(scene.board().mInventory.size(), 1u);

  // Expected state after each use, starting from 3. The first leaves 2 with the counter shown; the
  // second leaves 1, where the counter hides although its text is still "1"; the third leaves 0.
  struct step {
    int uses_left;
    bool counter;
    const char* text;
  } steps[] = {{2, true, "2"}, {1, false, "1"}, {0, false, "0"}};
  EXPECT_TRUE(oil->shows_counter());
  EXPECT_STREQ(oil->counter_text().c_str(), "3");
  int n = 0;
  for (const step& s : steps) {
    ++n;
    // The x differs per use (101, 102, 103), so the get_click_pos check below fails if the usable
    // still holds an earlier click.
    EXPECT_TRUE(lamp->use_item(oil, 100.0f + n, 50.0f)) << "use " << n;
    EXPECT_EQ(oil->get_current_uses(), s.uses_left) << "use " << n;
    EXPECT_EQ(oil->shows_counter(), s.counter) << "use " << n;
    EXPECT_STREQ(oil->counter_text().c_str(), s.text) << "use " << n;
    EXPECT_TRUE(lamp->is_active()) << "the script kept the usable";
    float x = 0, y = 0;
    lamp->get_click_pos(&x, &y);
    EXPECT_EQ(x, 100.0f + n);
    EXPECT_STREQ(lamp->msg_used_by_name().c_str(), "oil");
  }
  // The item's own on_use_fnc and the lamp's both run, once for each accepted use.
  EXPECT_EQ(scene.number("uses_seen"), 3.0);
  EXPECT_EQ(scene.number("lamp_seen"), 3.0);
  EXPECT_TRUE(scene.board().mInventory.empty());
  EXPECT_FALSE(oil->is_active());
  EXPECT_TRUE(glow->is_active());
  EXPECT_EQ(scene.board().mStates, (std::vector<int32_t>{1, 1, 1}));
  // With no uses left the item is refused, with a text.
  EXPECT_FALSE(lamp->use_item(oil, 0, 0));
  EXPECT_EQ(scene.board().mDescriptions.back(), "generic reject");
}

TEST_F(ObjItems, CounterShowsCountOrPercentageAtItsSize) {
  // The game script is a global shared with other tests. Without putting the old one back, it
  // would still point at this scene's script after the scene is gone.
  QM50::TScript* before = game_script();
  // The sizes must be in the script before the level loads, and the checks run after the global
  // has been switched back.
  scene.run("uses_text_size = 20 uses_text_dx = 40 uses_text_dy = 20");
  set_game_script(&scene.script());
  scene.load(R"(level = {
      { kind = "item", name = "a", uses = 3 },
      { kind = "item", name = "b", uses = 3, max_uses = 4 },
      { kind = "item", name = "c", uses = 1, max_uses = 3 },
      { kind = "item", name = "d", uses = 1 },
      { kind = "item", name = "e", uses = 1, max_uses = 1 },
    })");
  set_game_script(before);
  // Without max_uses the text is the plain count, and a single use hides it (d). With max_uses it
  // is a percentage cut to a whole number, 1 of 3 giving 33%, in the smaller size 14, and it shows
  // even for one use (e).
  struct {
    const char* name;
    bool shown;
    const char* text;
    int size;
  } cases[] = {{"a", true, "3", 20}, {"b", true, "75%", 14}, {"c", true, "33%", 14}, {"d", false, "1", 20},
               {"e", true, "100%", 14}};
  for (const auto& c : cases) {
    auto* item = scene.get<obj_item>(c.name);
    ASSERT_NE(item, nullptr) << c.name;
    EXPECT_EQ(item->shows_counter(), c.shown) << c.name;
    EXPECT_STREQ(item->counter_text().c_str(), c.text) << c.name;
    EXPECT_EQ(item->counter_font_size(), c.size) << c.name;
  }
  // A flying item hides its counter.
  auto* a = scene.get<obj_item>("a");
  a->set_show_counter(false);
  EXPECT_FALSE(a->shows_counter());
}

TEST_F(ObjItems, CurrentUsesAreSavedOnlyWhenTheyDifferFromTheUses) {
  scene.load(R"(level = { { kind = "item", name = "oil", uses = 3 }, { kind = "get", name = "oil_get", item_obj = "oil", regetable = false } })");
  auto* oil = scene.get<obj_item>("oil");
  // A load without current_uses starts from uses, here 3, so the key can stay out of the saved
  // text until the two differ.
  EXPECT_EQ(scene.saved("oil", true).find("current_uses"), std::string::npos);
  oil->msg_spend_use();
  EXPECT_NE(scene.saved("oil", true).find("current_uses = 2,"), std::string::npos) << scene.saved("oil", true);
  // Going from 2 back to 3 makes the values equal again, and the key disappears from the saved
  // text.
  oil->msg_restore_uses();
  EXPECT_EQ(scene.saved("oil", true).find("current_uses"), std::string::npos);
  // A get that works once remembers that it was taken.
  EXPECT_EQ(scene.saved("oil_get", true).find("already_get"), std::string::npos);
  // The get is declared with regetable = false, which is what makes the taken mark stick; a
  // regetable one stays unmarked after its click.
  scene.get<obj_get>("oil_get")->click(0, 0);
  EXPECT_NE(scene.saved("oil_get", true).find("already_get = true,"), std::string::npos) << scene.saved("oil_get", true);
}

// A usable with a used_by_objlst takes what the list names; one without a list takes any item that
// has uses left. "spent" fails on its zero uses and "rock" because it is a dummy, not an item. A
// rejects entry replaces the generic text for its item.
TEST_F(ObjItems, UsableAdmitsListedItemsWithUsesLeft) {
  scene.load(R"(level = {
      { kind = "item", name = "key" },
      { kind = "item", name = "pin" },
      { kind = "item", name = "spent", uses = 1, current_uses = 0 },
      { kind = "dummy", name = "rock" },
      { kind = "usable", name = "lock", active = true, used_by_objlst = "key",
        rejects = { { item_name = "pin", text_str_id = "too thin" } } },
      { kind = "usable", name = "anything", active = true },
    })");
  struct {
    const char* usable;
    const char* item;
    bool accepted;
    const char* text;  // the rejection text shown, when refused
  } cases[] = {
      {"lock", "key", true, nullptr},         {"lock", "pin", false, "too thin"},
      {"anything", "pin", true, nullptr},     {"anything", "spent", false, "generic reject"},
      {"anything", "rock", false, "generic reject"},
  };
  for (const auto& c : cases) {
    // An accepted use deactivates the usable, so it is switched on again for the next row, and the
    // board's lists are emptied so that each row sees its own entries.
    scene.get(c.usable)->set_active(true);
    scene.board().mDescriptions.clear();
    scene.board().mStates.clear();
    const bool used = scene.get(c.usable)->use_item(scene.get(c.item), 0, 0);
    EXPECT_EQ(used, c.accepted) << c.usable << " / " << c.item;
    if (c.accepted) {
      EXPECT_FALSE(scene.get(c.usable)->is_active()) << "deactivated after the use";
      EXPECT_EQ(scene.board().mStates, std::vector<int32_t>{1});
    } else {
      ASSERT_EQ(scene.board().mDescriptions.size(), 1u) << c.usable << " / " << c.item;
      // Every refused row needs a text in the table, since a std::string must not be compared with
      // a null pointer.
      EXPECT_EQ(scene.board().mDescriptions[0], c.text);
    }
  }
  // The key's table gives no uses, and the one accepted use in the first row empties it: the
  // default is a single use.
  EXPECT_EQ(scene.get<obj_item>("key")->get_current_uses(), 0);
}

TEST_F(ObjItems, OnUseMayForbidTheUseWithOrWithoutARejection) {
  scene.load(R"(level = {
      { kind = "item", name = "key", uses = 2 },
      { kind = "usable", name = "silent", active = true, on_use_fnc = function() usable_flags("silent", false, false, true) end },
      { kind = "usable", name = "loud", active = true, on_use_fnc = function() usable_flags("loud", false, true, true) end },
    })");
  auto* key = scene.get<obj_item>("key");
  // Consumed silently: true, nothing spent, nothing shown, still active.
  EXPECT_TRUE(scene.get("silent")->use_item(key, 0, 0));
  // The script's verdict counts before anything is spent, so the key keeps both uses here and
  // after the refusal below.
  EXPECT_EQ(key->get_current_uses(), 2);
  EXPECT_TRUE(scene.board().mDescriptions.empty());
  // The script also asked for deactivation, but that flag has no effect when the use itself is
  // forbidden.
  EXPECT_TRUE(scene.get("silent")->is_active());
  EXPECT_TRUE(scene.board().mStates.empty());
  // Refused with a rejection.
  EXPECT_FALSE(scene.get("loud")->use_item(key, 0, 0));
  EXPECT_EQ(key->get_current_uses(), 2);
  EXPECT_EQ(scene.board().mDescriptions, std::vector<std::string>{"generic reject"});
  // The name of the item last tried is kept even when the use was refused.
  EXPECT_STREQ(scene.get<obj_usable>("loud")->msg_used_by_name().c_str(), "key");
}

// The script deletes the item in the middle of use_item, which must finish the use without reading
// the item again.
TEST_F(ObjItems, ItemDeletedByOnUseIsNotTouchedAfterwards) {
  scene.load(R"(level = {
      { kind = "item", name = "match" },
      { kind = "usable", name = "candle", active = true, on_use_fnc = function() destroy("match") end },
    })");
  auto* candle = scene.get<obj_usable>("candle");
  EXPECT_TRUE(candle->use_item(scene.get("match"), 0, 0));
  // The pointer to the item is dropped, while its name is still available afterwards.
  EXPECT_EQ(candle->used_item(), nullptr);
  EXPECT_STREQ(candle->msg_used_by_name().c_str(), "match");
  EXPECT_FALSE(candle->is_active());
}

TEST_F(ObjItems, ItemTakesItemsItListsOnlyWithUsesLeft) {
  scene.load(R"(level = {
      { kind = "item", name = "rope", used_by_objlst = "hook" },
      { kind = "item", name = "hook" },
      { kind = "item", name = "stick" },
    })");
  auto* rope = scene.get<obj_item>("rope");
  EXPECT_TRUE(rope->use_item(scene.get("hook"), 0, 0));
  EXPECT_EQ(scene.board().mStates, std::vector<int32_t>{1});
  EXPECT_EQ(scene.get<obj_item>("hook")->get_current_uses(), 1) << "nothing is spent";
  EXPECT_FALSE(rope->use_item(scene.get("stick"), 0, 0));
  // The same hook was accepted above, so the refusal that follows comes from its uses and not from
  // the list.
  scene.get<obj_item>("hook")->set_current_uses(0);
  EXPECT_FALSE(rope->use_item(scene.get("hook"), 0, 0));
  // Items answer to their name from any scene.
  entity elsewhere;
  EXPECT_EQ(scene.registry().find(&elsewhere, "rope"), rope);
}

TEST_F(ObjItems, GetHandsOverItsItemOnce) {
  scene.load(R"(
    got = ""
    level = {
      { kind = "item", name = "coin" },
      { kind = "item", name = "crank", unique = true },
      { kind = "get", name = "coin_get", active = true, item_obj = "coin", string_str_id = "a coin",
        on_get_fnc = function() got = got .. "coin " end },
      { kind = "get", name = "crank_get", active = true, item_obj = "crank", regetable = false,
        on_get_fnc = function() got = got .. "crank " end },
      { kind = "get", name = "taken_get", active = true, item_obj = "coin", regetable = false, already_get = true },
    })");
  auto& board = scene.board();
  auto* coin_get = scene.get<obj_get>("coin_get");
  auto* crank_get = scene.get<obj_get>("crank_get");

  // A common item: handed over at the click point, the get hides itself.
  coin_get->click(3.0f, 4.0f);
  ASSERT_EQ(board.mGets.size(), 1u);
  EXPECT_EQ(board.mGets[0].item, "coin");
  EXPECT_EQ(board.mGets[0].x, 3.0f);
  EXPECT_EQ(board.mGets[0].y, 4.0f);
  EXPECT_TRUE(scene.get("coin")->is_active());
  EXPECT_FALSE(coin_get->is_active());
  // The get is hidden but not marked as taken, unlike crank_get below.
  EXPECT_FALSE(coin_get->is_already_get()) << "regetable";
  EXPECT_EQ(board.mDescriptions, std::vector<std::string>{"a coin"});

  // A unique item from a get that works once: the get stays, later clicks do nothing.
  crank_get->click(0, 0);
  crank_get->click(0, 0);
  // One request from the coin and one from the first crank click; the second click does not even
  // reach the board.
  EXPECT_EQ(board.mGets.size(), 2u);
  EXPECT_TRUE(crank_get->is_active());
  EXPECT_TRUE(crank_get->is_already_get());
  EXPECT_EQ(board.mInventory.size(), 2u);
  const std::string got = scene.script().GetGlobalString("got").c_str();
  // Each handover appends one word, so this shows both the order and that the second crank click
  // ran no on_get_fnc.
  EXPECT_EQ(got, "coin crank ");

  // Taken before (a saved game): ignored.
  scene.get("taken_get")->click(0, 0);
  EXPECT_EQ(board.mGets.size(), 2u);

  // Taken: activation no longer passes, but a hard return does.
  crank_get->set_active(false);
  crank_get->set_active(true);
  // A taken get ignores set_active(true), so only the hard return that follows brings it back.
  EXPECT_FALSE(crank_get->is_active());
  crank_get->msg_hard_return();
  EXPECT_TRUE(crank_get->is_active());
}

TEST_F(ObjItems, RefusedGetAndRandomReturnWithoutSprites) {
  scene.load(R"(level = {
      { kind = "item", name = "coin" },
      { kind = "get", name = "coin_get", active = true, item_obj = "coin", regetable = false, return_random = true },
      { kind = "get", name = "nothing_get", active = true, item_obj = "nowhere" },
    })");
  auto& board = scene.board();
  board.mAcceptItems = false;
  auto* get = scene.get<obj_get>("coin_get");
  get->click(0, 0);
  // A refusal by the board leaves the get as it was: active, not marked as taken and with no text
  // shown, so it can be clicked again.
  EXPECT_TRUE(get->is_active());
  EXPECT_FALSE(get->is_already_get());
  EXPECT_TRUE(board.mDescriptions.empty());
  // A get naming no existing item asks with none; the board refuses it.
  board.mAcceptItems = true;
  // The board accepts items again at this point, so this refusal is due to the missing item alone.
  scene.get("nothing_get")->click(0, 0);
  // The request is recorded although it is refused, with an empty name in place of the missing
  // item.
  EXPECT_EQ(board.mGets.back().item, "");
  EXPECT_TRUE(scene.get("nothing_get")->is_active());
  // No sprite to choose from: the return still activates.
  get->set_active(false);
  get->hard_return();
  EXPECT_TRUE(get->is_active());
}

}  // namespace
