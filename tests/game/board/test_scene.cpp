// Scenes built from their Lua level arrays through the real object factory and registry: the
// objects bound from their own elements (also past refused ones), the saved difference of an
// element read by its own object, the four scene callbacks in the order of a visit, a repeated
// name refused, freed and kept out of the registry, and the objects leaving the registry with
// their scene.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/game_script.h"
#include "board/scene.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "objects/object.h"
#include "objects/object_board.h"
#include "objects/object_factory.h"
#include "objects/object_registry.h"
#include "properties/dt_table.h"
#include "properties/fh_wrapper.h"
#include "support/script_util.h"

namespace {

using QM50::str;
using QM50::TLuaTable;

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_game_script(&script);
    factory.register_table(object_kinds());
  }
  void TearDown() override {
    sc.reset();
    set_game_script(nullptr);
  }

  // Runs the scene text and loads its `level` into a new scene (diff: a saved difference text).
  void load(const char* name, const std::string& lua, const char* diff_lua = nullptr) {
    script.DoLuaString(lua.c_str());
    std::unique_ptr<TLuaTable> level(script.GetGlobalTable("level"));
    ASSERT_TRUE(level);
    std::unique_ptr<TLuaTable> diff;
    if (diff_lua) {
      script.DoLuaString(diff_lua);
      diff.reset(script.GetGlobalTable("diff"));
      ASSERT_TRUE(diff);
    }
    sc = std::make_unique<scene>(name);
    sc->set_board(&board, &factory, &registry);
    sc->create_objects(*level);
    sc->load_with_diff(*level, diff.get());
    sc->finish_load(*level, [this](scene* s) {
      made_current = s;
      script.DoLuaString("trace = trace .. 'current,'");
    });
  }
  std::string global(const char* name) {
    return std::string(script.GetGlobalString(name).c_str());
  }

  QM50::TScript script;
  object_factory factory;
  object_registry registry;
  object_board board;
  std::unique_ptr<scene> sc;
  scene* made_current = nullptr;
};

TEST_F(SceneTest, CallbacksRunInTheOrderOfAVisit) {
  load("deck", R"(
    trace = ''
    level = {
      { kind = "dummy", name = "a", on_init_fnc = function() trace = trace .. 'init a,' end },
      { kind = "dummy", name = "b", on_init_fnc = function() trace = trace .. 'init b,' end },
      on_load_fnc = function() trace = trace .. 'load,' end,
      on_enter_fnc = function() trace = trace .. 'enter,' end,
      on_exit_fnc = function() trace = trace .. 'exit,' end,
      on_print_fnc = function() trace = trace .. 'print,' end,
    })");
  EXPECT_EQ(global("trace"), "init a,init b,current,load,");
  EXPECT_EQ(made_current, sc.get());
  sc->call_on_enter();
  sc->update();
  sc->update();
  sc->call_on_exit();
  EXPECT_EQ(global("trace"), "init a,init b,current,load,enter,print,print,exit,");

  // Callbacks switched off run nothing; a scene without callbacks runs none.
  board.set_callbacks_enabled(false);
  sc->call_on_enter();
  sc->update();
  EXPECT_EQ(global("trace"), "init a,init b,current,load,enter,print,print,exit,");
  board.set_callbacks_enabled(true);
  load("empty", "trace = '' level = { { kind = 'dummy', name = 'x' } }");
  sc->call_on_enter();
  sc->update();
  sc->call_on_exit();
  EXPECT_EQ(global("trace"), "current,");
  EXPECT_EQ(sc->on_print_callback(), nullptr);
}

TEST_F(SceneTest, EachObjectIsBoundFromItsOwnElementPastRefusedOnes) {
  // Element 2 names no kind, element 3 repeats "a": neither makes an object, and "c" still
  // reads element 4 and the saved difference at index 4.
  load("hold",
       R"(level = {
            { kind = "dummy", name = "a", free_text = "text of a" },
            { kind = "no_such_kind", name = "ghost", free_text = "text of ghost" },
            { kind = "dummy", name = "a", free_text = "text of the second a" },
            { kind = "dummy", name = "c", free_text = "text of c", active = true },
          })",
       R"(diff = { {}, {}, { free_text = "saved for the second a" }, { free_text = "saved for c" } })");
  ASSERT_EQ(sc->objects().size(), 2u);
  object* a = sc->objects()[0];
  object* c = sc->objects()[1];
  EXPECT_STREQ(a->get_name().c_str(), "a");
  EXPECT_STREQ(c->get_name().c_str(), "c");
  EXPECT_EQ(sc->entry_index(0), 1);
  EXPECT_EQ(sc->entry_index(1), 4);
  EXPECT_STREQ(a->get_free_text().c_str(), "text of a");
  EXPECT_STREQ(c->get_free_text().c_str(), "saved for c");
  EXPECT_TRUE(c->is_active());

  // The registry has exactly the listed objects, each under the scene.
  EXPECT_EQ(registry.size(), 2u);
  EXPECT_EQ(registry.find(sc.get(), "a"), a);
  EXPECT_EQ(registry.find(sc.get(), "c"), c);
  EXPECT_EQ(registry.find(sc.get(), "ghost"), nullptr);
  EXPECT_EQ(a->get_realm(), sc.get());
  EXPECT_EQ(a->get_board(), &board);

  // The diff table keeps the elements' places: c's values are element 4 of the saved text.
  ASSERT_TRUE(sc->diff_table());
  ASSERT_EQ(sc->diff_table()->array_children().size(), 4u);
  c->set_free_text("changed in play");
  fh_wrapper_string out;
  sc->diff_table()->write_lua(&out, 0, true);
  script.DoLuaString((std::string("saved_") + out.buffer()).c_str());
  std::unique_ptr<TLuaTable> saved(script.GetGlobalTable("saved_diff"));
  ASSERT_TRUE(saved) << out.buffer();
  std::unique_ptr<TLuaTable> fourth(saved->GetTableAt(4));
  ASSERT_TRUE(fourth) << out.buffer();
  EXPECT_STREQ(fourth->GetString("free_text", "").c_str(), "changed in play") << out.buffer();

  // The scene takes its objects out of the registry when it goes.
  sc.reset();
  EXPECT_EQ(registry.size(), 0u);
}

// Keys of an element that no property of its kind reads are content mistakes: each is logged
// once, with the scene's file, the element and the key; the keys the kinds read are not.
TEST_F(SceneTest, KeysThatNoKindReadsAreLoggedOnceWithTheFileAndTheElement) {
  script_test::TScratch scratch;
  const std::string level =
      "level = {"
      " { kind = 'dummy', name = 'box', active = true, on_click = function() end },"
      " { kind = 'dummy', name = 'lamp', colour = 3, active_rational = 1 },"
      " { kind = 'dummy', name = 'plain', on_click_fnc = function() end, tooltip_str_id = 't' },"
      "}";
  load("cabin", level);
  load("cabin", level);  // loaded again: nothing logged twice
  const struct {
    const char* line;
    int count;
  } cases[] = {
      {"scene cabin: scenes/cabin/scene.lua, element 1 (\"box\"): no property of its kind reads the key \"on_click\"", 1},
      {"scene cabin: scenes/cabin/scene.lua, element 2 (\"lamp\"): no property of its kind reads the key \"colour\"", 1},
      {"\"active\"", 0},
      {"\"active_rational\"", 1},
      {"\"on_click_fnc\"", 0},
      {"\"tooltip_str_id\"", 0},
      {"\"kind\"", 0},
      {"\"name\"", 0},
      {"no property of its kind reads", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(scratch.CountLines(c.line), c.count) << c.line << "\n" << scratch.Log();
}

TEST_F(SceneTest, ARepeatedNameIsRefusedAndFreed) {
  load("cabin", "level = { { kind = 'dummy', name = 'box' } }");
  object* first = sc->objects()[0];
  EXPECT_EQ(sc->create_object("dummy", "box", 2), nullptr);
  EXPECT_EQ(sc->objects().size(), 1u);
  EXPECT_EQ(registry.size(), 1u);
  EXPECT_EQ(registry.find(sc.get(), "box"), first);
  // Unnamed objects are never repeats.
  EXPECT_NE(sc->create_object("dummy", "", 3), nullptr);
  EXPECT_NE(sc->create_object("dummy", "", 4), nullptr);
  EXPECT_EQ(sc->objects().size(), 3u);
}

}  // namespace
