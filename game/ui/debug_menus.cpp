/*
 * Supplies the debug menu bar with its menus and keeps them matched to the board. Each callback
 * turns a row index into a name or an action by looking it up again in the board, scene or macro
 * list it points to. The manager adds the fixed menus on attach, rebuilds the macros on entering a
 * scene and compares the scene menus with the loaded scenes on each update. The callbacks hold
 * plain pointers, so the menus have to leave the bar before what they point to goes.
 */
#include "ui/debug_menus.h"

#ifdef KS_DEVELOPER_BUILD

#include <lua.hpp>

#include "base/debug_output.h"
#include "base/game_host.h"
#include "base/game_script.h"
#include "board/board_services.h"
#include "board/scene.h"
#include "board/script_api_game.h"
#include "core/script/luafunction.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "entities/ent_handler.h"
#include "messages/message_manager.h"
#include "messages/msg_base.h"
#include "objects/object.h"
#include "properties/fh_wrapper.h"

using QM50::str;
using QM50::TLuaTable;

namespace {
constexpr const char* kMacrosScript = "scenes/macros.lua";
constexpr const char* kFunctionSuffix = "_fnc";
}  // namespace

void debug_utils_menu_cb::select(int32_t index) {
  if (index == 0) debug_bbox_toggle();
}

str debug_utils_menu_cb::item_name(int32_t index) { return index == 0 ? str("toggle_bbox") : str(); }

str message_menu_cb::item_name(int32_t index) {
  script_api_game* api = mBoard ? mBoard->game_api() : nullptr;
  // Row 0 stands for message_at(1); select uses the same shift, so the name shown and the message
  // dumped agree.
  message* m = api ? api->messages().message_at(index + 1) : nullptr;
  return m ? m->get_name() : str();
}

void message_menu_cb::select(int32_t index) {
  script_api_game* api = mBoard ? mBoard->game_api() : nullptr;
  message* m = api ? api->messages().message_at(index + 1) : nullptr;
  if (!m) return;
  fh_wrapper_string sink;
  sink.open(str());
  m->dump(&sink);
  const str text = sink.text();
  sink.close();
  debug_log("messages", "%s", text.c_str());
}

str scene_menu_cb::item_name(int32_t index) {
  if (!mScene || index < 0 || size_t(index) >= mScene->objects().size()) return str();
  return mScene->objects()[size_t(index)]->get_name();
}

void debug_macros_menu_cb::select(int32_t index) {
  if (!mMacros || index < 0 || size_t(index) >= mMacros->macros().size()) return;
  if (QM50::TLuaFunction* f = mMacros->macros()[size_t(index)].function.get()) f->Call(0);
}

str debug_macros_menu_cb::item_name(int32_t index) {
  if (!mMacros || index < 0 || size_t(index) >= mMacros->macros().size()) return str();
  return mMacros->macros()[size_t(index)].name;
}

debug_macros::~debug_macros() { mMacros.clear(); }

void debug_macros::load() {
  if (!game_run_script(str(kMacrosScript))) debug_log("macros", "%s did not run; no macros", kMacrosScript);
}

// Works in two passes: the keys are copied out while the table is walked, and the functions are
// fetched after the guard's scope has closed, so no lookup disturbs the stack that lua_next
// depends on. Calling it again appends to the list.
void debug_macros::collect(TLuaTable* table) {
  if (!table) return;
  lua_State* L = table->GetState();
  if (!L) return;
  std::vector<str> keys;
  {
    QM50::TLuaStackGuard guard(L);
    table->Push();
    if (!lua_istable(L, -1)) return;
    const int t = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, t) != 0) {
      const int valueType = lua_type(L, -1);
      const int keyType = lua_type(L, -2);
      // Values that are texts or numbers are settings, not macros; only text and number keys
      // give a name.
      if (valueType != LUA_TSTRING && valueType != LUA_TNUMBER &&
          (keyType == LUA_TSTRING || keyType == LUA_TNUMBER)) {
        // The key is converted on a copy, because lua_tolstring turns a number into a string in
        // place and lua_next would then fail to continue from it.
        lua_pushvalue(L, -2);
        size_t n = 0;
        const char* k = lua_tolstring(L, -1, &n);
        keys.push_back(str(k, int(n)));
        lua_pop(L, 1);
      }
      // Drops the value and leaves the key, which the next lua_next call needs.
      lua_pop(L, 1);
    }
  }
  for (const str& key : keys) {
    debug_macro m;
    m.name = key;
    const int at = key.Find(str(kFunctionSuffix));
    // Cuts the suffix out of the shown name, 4 being its length: "jump_fnc" is found at 4 and
    // becomes "jump". The lookup below adds the suffix again, so a plain key "jump" is also looked
    // up as "jump_fnc".
    if (at >= 0) m.name = key.Substr(0, at) + key.Substr(at + 4);
    m.function.reset(table->GetFunction((m.name + kFunctionSuffix).c_str()));
    mMacros.push_back(std::move(m));
  }
}

// The list is emptied first and the menu is added last, once the list is full, since the rows are
// indexes into it. With 3 general macros, row 3 is the first one of the scene's own table. An
// empty scene name gives the general ones alone.
void debug_macros::rebuild_menu(const str& scene_name) {
  mMacros.clear();
  if (mBar) mBar->remove_menu(str("Macros"));
  QM50::TScript* script = game_script();
  std::unique_ptr<TLuaTable> all(script ? script->GetGlobalTable(str("macros")) : nullptr);
  if (all) {
    std::unique_ptr<TLuaTable> general(all->GetTable("general"));
    collect(general.get());
    std::unique_ptr<TLuaTable> own(scene_name.IsEmpty() ? nullptr : all->GetTable(scene_name.c_str()));
    collect(own.get());
  }
  if (mBar) mBar->add_menu(menu_entry{str("Macros"), new debug_macros_menu_cb(this)});
}

// The bar is not owned here and can outlive this manager, so each menu is removed by name.
debug_menus_manager::~debug_menus_manager() {
  if (!mBar) return;
  for (const char* name : {"Utils", "Macros", "Messages"}) mBar->remove_menu(str(name));
  for (const str& name : mSceneMenus) mBar->remove_menu(name);
  board_services* b = services();
  if (b && b->entity_handler() && mLayer >= 0) b->entity_handler()->remove_layer(mLayer);
}

void debug_menus_manager::attach(board* b) {
  game_manager::attach(b);
  board_services* s = services();
  if (!mBar || !s) return;
  mBar->add_menu(menu_entry{str("Messages"), new message_menu_cb(s)});
  mMacros.load();
  mBar->add_menu(menu_entry{str("Utils"), new debug_utils_menu_cb()});
  if (ent_handler* handler = s->entity_handler()) {
    mBar->attach(handler);
    mLayer = mBar->layer();
  }
}

void debug_menus_manager::entering_scene(const str& name, bool) { mMacros.rebuild_menu(name); }

// The first pass drops menus whose scene is gone, the second adds the new ones. With menus for a
// and b and scenes b and c loaded, a is removed, b is kept and c is added. Scenes are matched by
// name, so two with the same name share one menu.
void debug_menus_manager::sync_scene_menus() {
  board_services* b = services();
  if (!b || !mBar) return;
  std::set<str> loaded;
  for (size_t i = 0; scene* s = b->scene_at(i); ++i) loaded.insert(s->name());
  for (auto it = mSceneMenus.begin(); it != mSceneMenus.end();) {
    if (loaded.count(*it)) {
      ++it;
      continue;
    }
    mBar->remove_menu(*it);
    it = mSceneMenus.erase(it);
  }
  for (size_t i = 0; scene* s = b->scene_at(i); ++i) {
    if (mSceneMenus.count(s->name())) continue;
    mBar->add_menu(menu_entry{s->name(), new scene_menu_cb(s)});
    mSceneMenus.insert(s->name());
  }
}

void debug_menus_manager::update() {
  sync_scene_menus();
  if (board_services* b = services())
    if (scene* s = b->get_current_scene()) s->set_debug_outlines(debug_bboxes_shown());
}

#endif  // KS_DEVELOPER_BUILD
