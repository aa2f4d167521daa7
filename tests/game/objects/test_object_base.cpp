// Game objects built from a scene's Lua table through the real factory, registry and property
// binding: every property kind read, callbacks run with the object as the current object,
// the active state with its fade, rejections, simple drags, sounds named by properties, an
// unknown kind logged and skipped, and the bound values written back as a difference.

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "base/game_frame_time.h"
#include "base/game_random.h"
#include "base/game_script.h"
#include "core/script/luafunction.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "effects/fx.h"
#include "effects/fx_alpha.h"
#include "objects/obj_text.h"
#include "objects/object.h"
#include "objects/object_board.h"
#include "objects/object_factory.h"
#include "objects/object_loader.h"
#include "objects/object_registry.h"
#include "properties/fh_wrapper.h"
#include "properties/object_link.h"
#include "properties/object_list.h"
#include "properties/var_bind_callback.h"
#include "properties/var_bind_callback_table.h"
#include "base/game_sound.h"
#include "support/script_util.h"

using QM50::str;

namespace {

QM50::str TestLookup(const QM50::str& id) { return QM50::str("text of ") + id; }

// A board that records what objects ask of it.
class recording_board : public object_board {
 public:
  game_sound* default_click_sound() override { return &click; }
  game_sound* default_reject_sound() override { return &reject; }
  QM50::str material_sound(const QM50::str& name) override { return name == "wood" ? "sounds/mats/wood.ogg" : ""; }
  void list_sound(const entity* realm, game_sound* s) override { listed.push_back({realm, s}); }
  entity* current_scene() override { return scene; }
  void set_description_text(const QM50::str& t) override { descriptions.push_back(t.c_str()); }
  QM50::str random_reject_text() override { return "generic no"; }
  void count_useful_click() override { ++useful_clicks; }

  game_sound click, reject;
  entity* scene = nullptr;
  std::vector<std::pair<const entity*, game_sound*>> listed;
  std::vector<std::string> descriptions;
  int useful_clicks = 0;
};

// A test kind with the two reference properties, registered like any kind.
class linker : public object {
 public:
  static object* create() { return new linker(); }
  void bind_vars(var_bind_callback& cb) override {
    object::bind_vars(cb);
    cb.bind(var_bind_info(&target, VT_OBJECT, "target", "", mRegistry), "target");
    cb.bind(var_bind_info(&targets, VT_OBJLIST, "targets", "", mRegistry), "targets");
  }
  object_link target;
  object_list targets;
};

// Records the current object's name from Lua: note("what").
recording_board* gBoard = nullptr;
int LNote(lua_State* L) {
  const char* what = lua_tostring(L, 1);
  object* o = gBoard ? gBoard->current_object() : nullptr;
  lua_pushstring(L, (std::string(what ? what : "") + ":" + (o ? o->get_name().c_str() : "-")).c_str());
  lua_setglobal(L, "noted");
  lua_getglobal(L, "log");
  lua_pushstring(L, (std::string(what ? what : "") + ":" + (o ? o->get_name().c_str() : "-")).c_str());
  lua_rawseti(L, -2, int(lua_objlen(L, -2)) + 1);
  lua_pop(L, 1);
  return 0;
}

const char* kScene = R"(
log = {}
level = {
  { kind = "dummy", name = "lever", active = true, no_shine = true, fade_time_rational = 0.5,
    free_text = "ready", pointer_id = 3, tooltip_str_id = "tip", clickable = true,
    on_click_fnc = function() note("click") end,
    on_init_fnc = function() note("init") end,
    on_activate_fnc = function() note("activate") end,
    on_deactivate_fnc = function() note("deactivate") end,
    on_print_fnc = function() note("print") end,
    on_hover_fnc = function() note("hover") end,
    on_hover_end_fnc = function() note("hover_end") end,
    on_simple_drag_fnc = function() note("drag") end,
    click_sound = "none", reject_sound = "wood",
    rejects = {
      { item_name = "crank", text_str_id = "not_the_crank", on_reject_fnc = function() note("reject crank") end },
      { item_name = "*", on_reject_fnc = function() note("reject any") end },
    },
  },
  { kind = "linker", name = "hook", target_obj = "sign", targets_objlst = "lever  sign " },
  { kind = "teleporter", name = "mystery" },
  { kind = "text", name = "sign", string_str_id = "sign_text", sprite_idx = 0 },
  { kind = "dummy", name = "latch" },
}
)";

class ObjectBase : public ::testing::Test {
 protected:
  ObjectBase() {
    dt_set_text_lookup(TestLookup);
    set_game_script(&script);
    set_game_frame_time(0.0f);
    gBoard = &board;
    lua_register(script.GetState(), "note", LNote);
    factory.register_table(object_kinds());
    static const object_kind_entry kTest[] = {{"linker", &linker::create}, {nullptr, nullptr}};
    factory.register_table(kTest);
    board.scene = &scene;
  }
  ~ObjectBase() override {
    objects.clear();
    gBoard = nullptr;
    dt_set_text_lookup(nullptr);
    set_game_script(nullptr);
    set_game_frame_time(0.0f);
  }
  void Load(const char* code) {
    script.DoLuaString(code);
    std::unique_ptr<QM50::TLuaTable> level(script.GetGlobalTable("level"));
    ASSERT_TRUE(level);
    object_loader loader(factory, registry, &board);
    objects = loader.create(*level, &scene);
    loader.init(objects, *level);
  }
  object* Find(const char* name) { return registry.find(&scene, name); }
  std::vector<std::string> Log() {
    std::vector<std::string> out;
    std::unique_ptr<QM50::TLuaTable> t(script.GetGlobalTable("log"));
    for (int i = 1; t; ++i) {
      str s = t->GetStringAt(i, "");
      if (s.IsEmpty()) break;
      out.push_back(s.c_str());
    }
    script.DoLuaString("log = {}");
    return out;
  }

  script_test::TScratch scratch;  // the debug log of this test
  QM50::TScript script;
  recording_board board;
  object_factory factory;
  object_registry registry;
  entity scene;
  std::vector<loaded_object> objects;
};

TEST_F(ObjectBase, SceneTableBindsEveryPropertyKind) {
  Load(kScene);
  // The unknown kind is logged and skipped; the others are made in order.
  ASSERT_EQ(objects.size(), 4u);
  EXPECT_EQ(scratch.CountLines("unknown object kind \"teleporter\" of \"mystery\""), 1);
  EXPECT_EQ(Find("mystery"), nullptr);

  object* lever = Find("lever");
  ASSERT_NE(lever, nullptr);
  EXPECT_EQ(lever->get_kind(), entity::kKindObject);
  EXPECT_STREQ(lever->get_kind_name().c_str(), "dummy");
  EXPECT_EQ(lever->get_realm(), &scene);
  EXPECT_EQ(lever->get_board(), &board);
  EXPECT_TRUE(lever->is_active());                          // bool
  EXPECT_TRUE(lever->get_no_shine());
  EXPECT_FLOAT_EQ(lever->get_fade_time(), 0.5f);            // rational
  EXPECT_STREQ(lever->get_free_text().c_str(), "ready");    // string
  EXPECT_EQ(lever->get_pointer_id(), 3);                    // number
  EXPECT_STREQ(lever->get_tooltip().c_str(), "text of tip");  // game string
  EXPECT_TRUE(lever->is_clickable());                       // init: clickable := active
  // Sounds: "none" is no sound; a material name is a sound of the object's own, listed under
  // the scene; the appearing sounds fall back to the board's defaults (none here).
  EXPECT_EQ(lever->click_sound().get(), nullptr);
  ASSERT_NE(lever->reject_sound().get(), nullptr);
  EXPECT_NE(lever->reject_sound().get(), &board.reject);
  ASSERT_EQ(board.listed.size(), 1u);
  EXPECT_EQ(board.listed[0].first, &scene);
  // Rejections, element by element.
  ASSERT_EQ(lever->get_rejects().size(), 2u);
  EXPECT_STREQ(lever->get_rejects()[0]->item_name.c_str(), "crank");
  EXPECT_STREQ(lever->get_rejects()[0]->text.c_str(), "text of not_the_crank");
  EXPECT_NE(lever->get_rejects()[1]->on_reject, nullptr);

  // Object references (codes 9 and 8): the link named a later object and found it.
  auto* hook = dynamic_cast<linker*>(Find("hook"));
  ASSERT_NE(hook, nullptr);
  EXPECT_EQ(hook->target.get(), Find("sign"));
  EXPECT_TRUE(hook->targets.contains(lever));
  EXPECT_TRUE(hook->targets.contains(Find("sign")));

  // The text kind: kind id, class, description text.
  object* sign = Find("sign");
  ASSERT_NE(sign, nullptr);
  EXPECT_EQ(sign->get_kind(), object::kKindTextObj);
  EXPECT_STREQ(sign->get_class_name().c_str(), "obj_text");
  EXPECT_STREQ(sign->get_text().c_str(), "text of sign_text");
  // A default object: inactive, so not clickable.
  EXPECT_FALSE(Find("latch")->is_clickable());

  // on_init ran once per object with that object current.
  EXPECT_EQ(Log(), std::vector<std::string>{"init:lever"});

  // Deleting the target clears the references that named it.
  for (auto& lo : objects)
    if (lo.obj.get() == sign) lo.obj.reset();
  EXPECT_EQ(hook->target.get(), nullptr);
  EXPECT_FALSE(hook->targets.is_resolved() && hook->targets.objects().size() == 2);
  EXPECT_EQ(hook->targets.objects().size(), 1u);
}

TEST_F(ObjectBase, CallbacksActiveStateAndFade) {
  Load(kScene);
  Log();
  object* lever = Find("lever");
  object* latch = Find("latch");

  lever->click(2, -1);
  lever->on_hover();
  lever->on_hover_end();
  float cx = 0, cy = 0;
  lever->get_click_pos(&cx, &cy);
  EXPECT_FLOAT_EQ(cx, 2.0f);
  EXPECT_FLOAT_EQ(cy, -1.0f);
  EXPECT_EQ(Log(), (std::vector<std::string>{"click:lever", "hover:lever", "hover_end:lever"}));

  // Already active: no fade restarts, but on_activate runs again.
  lever->set_active(true);
  EXPECT_TRUE(lever->get_fade().is_completed());
  EXPECT_EQ(Log(), std::vector<std::string>{"activate:lever"});

  // Deactivating fades out over fade_time: still visible (and on_print runs) until it ends.
  set_game_frame_time(0.2f);
  lever->set_active(false);
  EXPECT_FALSE(lever->is_clickable());
  lever->print();
  EXPECT_TRUE(lever->is_visible());
  EXPECT_NEAR(lever->get_alpha(), 0.6f, 1e-4);
  lever->print();
  lever->print();
  EXPECT_FALSE(lever->is_visible());
  EXPECT_FLOAT_EQ(lever->get_alpha(), 0.0f);
  EXPECT_EQ(Log(), (std::vector<std::string>{"deactivate:lever", "print:lever", "print:lever"}));

  // A zero fade time jumps to its end on the first advance.
  latch->set_active(true);
  latch->print();
  EXPECT_TRUE(latch->get_fade().is_completed());
  EXPECT_FLOAT_EQ(latch->get_alpha(), 1.0f);

  // Callbacks switched off: nothing runs.
  board.set_callbacks_enabled(false);
  lever->click(0, 0);
  lever->set_active(true);
  EXPECT_TRUE(Log().empty());
  board.set_callbacks_enabled(true);

  // Simple drags reach on_simple_drag only while the object is clickable.
  lever->set_active(false);
  Log();
  lever->simple_drag(3, 4, false);
  EXPECT_TRUE(Log().empty());
  lever->set_active(true);
  Log();
  lever->simple_drag(3, 4, true);
  float dx = 0, dy = 0;
  bool finished = false;
  lever->get_drag(&dx, &dy, &finished);
  EXPECT_FLOAT_EQ(dx, 3.0f);
  EXPECT_TRUE(finished);
  EXPECT_EQ(Log(), std::vector<std::string>{"drag:lever"});
}

TEST_F(ObjectBase, RejectionsInListOrderWithFallbacks) {
  Load(kScene);
  Log();
  object* lever = Find("lever");
  object crank, anything;
  crank.set_name("crank");
  anything.set_name("spoon");
  struct reject_case {
    object* item;
    const char* text;
    const char* ran;
  } cases[] = {
      {&crank, "text of not_the_crank", "reject crank:lever"},
      // The "*" entry has no text: it runs on_reject, then the board's generic text shows.
      {&anything, "generic no", "reject any:lever"},
  };
  for (const reject_case& c : cases) {
    board.descriptions.clear();
    EXPECT_STREQ(lever->reject(c.item).c_str(), c.text);
    EXPECT_EQ(Log(), std::vector<std::string>{c.ran});
    EXPECT_EQ(board.descriptions, std::vector<std::string>{c.text});
  }
  // use_item on the base rejects and refuses.
  EXPECT_FALSE(lever->use_item(&crank, 1, 1));
  // Without rejections the generic text answers.
  EXPECT_STREQ(Find("latch")->reject(&crank).c_str(), "generic no");
}

TEST_F(ObjectBase, TextObjectClickShowsItsTextAndCounts) {
  Load(R"(
    log = {}
    level = {
      { kind = "text", name = "sign", string_str_id = "sign_text", active = true },
      { kind = "text", name = "blank", active = true, on_click_fnc = function() note("click") end },
    })");
  Log();
  Find("sign")->click(0, 0);
  Find("blank")->click(0, 0);
  // An empty text is handed over too (the description box ignores it), counted and clicked.
  EXPECT_EQ(board.descriptions, (std::vector<std::string>{"text of sign_text", ""}));
  EXPECT_EQ(board.useful_clicks, 2);
  EXPECT_EQ(Log(), std::vector<std::string>{"click:blank"});
}

TEST_F(ObjectBase, ChangedValuesAreWrittenBackAsADifference) {
  Load(kScene);
  object* latch = Find("latch");
  loaded_object* lo = nullptr;
  for (auto& o : objects)
    if (o.obj.get() == latch) lo = &o;
  ASSERT_NE(lo, nullptr);
  fh_wrapper_string unchanged_sink;
  lo->mirror->write_lua(&unchanged_sink, 0, true);
  const std::string unchanged = unchanged_sink.buffer();
  latch->set_active(true);
  latch->set_free_text("open \"now\"");
  fh_wrapper_string sink;
  lo->mirror->write_lua(&sink, 0, true);
  const std::string out = sink.buffer();
  EXPECT_EQ(out.find("active = false"), std::string::npos);
  EXPECT_NE(out.find("active = true,"), std::string::npos);
  EXPECT_NE(out.find("free_text = \"open \\\"now\\\"\","), std::string::npos);
  EXPECT_EQ(unchanged.find("active"), std::string::npos);

  // Bound again over the scene table with that difference, a fresh object reads it back.
  script.DoLuaString(("saved = { [5] = " + out + "}").c_str());
  objects.clear();
  std::unique_ptr<QM50::TLuaTable> level(script.GetGlobalTable("level"));
  std::unique_ptr<QM50::TLuaTable> saved(script.GetGlobalTable("saved"));
  object_loader loader(factory, registry, &board);
  objects = loader.create(*level, &scene, saved.get());
  EXPECT_TRUE(Find("latch")->is_active());
  EXPECT_STREQ(Find("latch")->get_free_text().c_str(), "open \"now\"");
  EXPECT_FALSE(Find("lever")->get_free_text().IsEmpty());
}

TEST_F(ObjectBase, AttachedEffectsAreBoundFromTheSceneAndKeepTheObjectVisible) {
  script.DoLuaString(R"(
    log = {}
    level = {
      { kind = "dummy", name = "buoy", on_print_fnc = function() note("print") end,
        effects = { bob = { t_rational = 0.25, dir = -1, speed_rational = 2 }, other = { t_rational = 0.9 } } },
    })");
  std::unique_ptr<QM50::TLuaTable> level(script.GetGlobalTable("level"));
  object_loader loader(factory, registry, &board);
  objects = loader.create(*level, &scene);
  ASSERT_EQ(objects.size(), 1u);
  object* buoy = objects[0].obj.get();
  auto effect = std::make_unique<fx_alpha>();
  effect->set_name("bob");
  fx* bob = effect.get();
  buoy->attach_effect(std::move(effect));
  EXPECT_EQ(bob->get_connector()->get_target(), buoy);
  loader.init(objects, *level);
  // Its own sub-table of "effects" was read into the effect after init.
  EXPECT_FLOAT_EQ(bob->get_t(), 0.25f);
  EXPECT_EQ(bob->get_dir(), -1);
  EXPECT_FLOAT_EQ(bob->get_speed(), 2.0f);

  // Inactive, but an effect that has not completed keeps it visible and on_print runs.
  bob->finish();
  Log();
  buoy->print();
  EXPECT_FALSE(buoy->is_visible());
  bob->restart();
  buoy->print();
  EXPECT_TRUE(buoy->is_visible());
  EXPECT_EQ(Log(), std::vector<std::string>{"print:buoy"});
  // update advances the effects by the frame time and makes the object current.
  set_game_frame_time(1.0f);
  buoy->update();
  EXPECT_TRUE(bob->is_completed());
  EXPECT_EQ(board.current_object(), buoy);
  // The board forgets a current object that is destroyed.
  objects.clear();
  EXPECT_EQ(board.current_object(), nullptr);
}

TEST_F(ObjectBase, ObjectsWithoutABoardLeaveNoStaleCurrentObject) {
  script.DoLuaString("log = {}; function probe() note('probe') end");
  std::unique_ptr<QM50::TLuaFunction> probe(script.GetFunction("probe"));
  ASSERT_TRUE(probe);
  {
    object gone;
    gone.set_name("gone");
    gone.update();  // current object of the stand-in board
  }
  // A later callback restores the previous current object: the destroyed one must not be it.
  object next;
  next.set_name("next");
  next.run_function(probe.get());
  EXPECT_EQ(Log(), std::vector<std::string>{"probe:-"});
}

TEST_F(ObjectBase, BindingAgainReplacesCallbacksAndUpdatesRejections) {
  Load(kScene);
  object* lever = Find("lever");
  script.DoLuaString(R"(again = { name = "lever", active = true,
    on_click_fnc = function() note("second click") end,
    rejects = { { item_name = "spoon", text_str_id = "no_spoon", on_reject_fnc = function() note("spoon") end } } })");
  std::unique_ptr<QM50::TLuaTable> again(script.GetGlobalTable("again"));
  var_bind_callback_table cb;
  cb.set_primary(again.get());
  lever->bind_vars(cb);  // the replaced functions are freed (LeakSanitizer watches)
  Log();
  lever->click(0, 0);
  EXPECT_EQ(Log(), std::vector<std::string>{"second click:lever"});
  // Rejection 1 was bound again in place; rejection 2 stays as it was.
  ASSERT_EQ(lever->get_rejects().size(), 2u);
  EXPECT_STREQ(lever->get_rejects()[0]->item_name.c_str(), "spoon");
  object spoon;
  spoon.set_name("spoon");
  EXPECT_STREQ(lever->reject(&spoon).c_str(), "text of no_spoon");
  EXPECT_EQ(Log(), std::vector<std::string>{"spoon:lever"});
}

}  // namespace
