#include "board/scene_groups.h"

#include <lua.hpp>

#include <string>

#include "base/game_host.h"
#include "base/path_helper.h"
#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "objects/obj_item.h"
#include "objects/object_board.h"
#include "objects/object_registry.h"
#include "persist/saved_text.h"
#include "properties/dt_table.h"
#include "properties/var_bind_callback_table.h"

using QM50::str;
using QM50::TLuaTable;
using QM50::TScript;

namespace {

bool run(TScript* script, const str& file) {
  if (!script) {
    QM50::DebugLog(str::Format("scene data: no script to run %s in", file));
    return false;
  }
  return script->DoFile(file);
}

// Elements 1, 2, ... of a table as texts, up to the first that is not a non-empty text.
std::vector<str> texts_of(const TLuaTable& t) {
  std::vector<str> out;
  for (double i = 1;; ++i) {
    const str s = t.GetStringAt(i, str());
    if (s.IsEmpty()) break;
    out.push_back(s);
  }
  return out;
}

}  // namespace

scene_group_map::scene_group_map() = default;
scene_group_map::~scene_group_map() = default;

bool scene_group_map::load(const str& file) {
  TScript* script = game_script();
  if (!run(script, file)) return false;
  mLevels.reset(script->GetGlobalTable("levels"));
  if (!mLevels) {
    QM50::DebugLog(str::Format("scene data: %s defines no table levels", file));
    return false;
  }
  lua_State* L = game_lua_state();
  QM50::TLuaStackGuard guard(L);
  mLevels->Push();
  const int t = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, t) != 0) {
    if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
      const str group = lua_tostring(L, -2);
      for (int i = 1;; ++i) {
        lua_rawgeti(L, -1, i);
        const bool text = lua_type(L, -1) == LUA_TSTRING && lua_objlen(L, -1) > 0;
        if (text) {
          const str scene = lua_tostring(L, -1);
          mGroupOf[scene] = group;
          // A member that is no scene of the content is skipped when the group loads.
          if (!pers_is_plain_name(scene) || !QM50::FileExists("scenes/" + scene + "/scene.lua"))
            QM50::DebugLog(str::Format("scene data: %s: levels.%s[%d] \"%s\" is no scene (no scenes/<name>/scene.lua)",
                                       file, group, i, shortened_for_log(scene)));
        }
        lua_pop(L, 1);
        if (!text) break;
      }
    }
    lua_pop(L, 1);
  }
  return true;
}

str scene_group_map::group_of(const str& scene) const {
  auto it = mGroupOf.find(scene);
  return it != mGroupOf.end() ? it->second : scene;
}

void scene_group_map::list_members(const str& name) {
  mMembers.clear();
  if (mLevels) {
    if (std::unique_ptr<TLuaTable> group{mLevels->GetTable(name.c_str())}) {
      mMembers = texts_of(*group);
      return;
    }
  }
  // Split at single spaces: every space ends a word (an empty word is no scene).
  const std::string text = name.c_str();
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(' ', from);
    const std::string word = text.substr(from, at == std::string::npos ? std::string::npos : at - from);
    if (!word.empty()) mMembers.push_back(str(word.c_str()));
    if (at == std::string::npos) break;
    from = at + 1;
  }
}

item_map::item_map() = default;

item_map::~item_map() {
  // The items table only lists the per-item tables, which delete their own trees.
  if (mItemsTable) mItemsTable->clear();
}

bool item_map::load(object_board* board, const str& file) {
  TScript* script = game_script();
  if (!run(script, file)) return false;
  std::unique_ptr<TLuaTable> level(script->GetGlobalTable("level"));
  if (!level) {
    QM50::DebugLog(str::Format("scene data: %s defines no table level", file));
    return false;
  }
  mItemsTable = std::make_unique<dt_table>();
  mItemsTable->mName = "items";
  entity* scene = board ? board->current_scene() : nullptr;
  object_registry* registry = board ? board->registry() : nullptr;
  for (int n = 1;; ++n) {
    std::unique_ptr<TLuaTable> element(level->GetTableAt(n));
    if (!element) break;
    auto item = std::make_unique<obj_item_2d>();
    item->set_board(board);
    item->set_realm(scene);
    // The registry first: "used_by" names the items it may be used with and is resolved
    // through it.
    item->set_registry(registry);
    auto mirror = std::make_unique<dt_table>();
    var_bind_callback_table cb;
    cb.set_primary(element.get());
    cb.set_mirror(mirror.get());
    cb.set_creator(&global_datatype_creator());
    item->bind_vars(cb);
    item->init();
    item->run_on_init();
    // Items are found by name from every scene: no realm in the registry.
    if (registry) registry->add(nullptr, item.get());
    mItemsTable->add(mirror.get());
    mItemTables.push_back(std::move(mirror));
    const str& name = item->get_name();
    if (name.IsEmpty() || !find(name)) mListed.push_back(item.get());
    mOwned.push_back(std::move(item));
  }
  return true;
}

obj_item* item_map::find(const str& name) const {
  for (obj_item* item : mListed)
    if (item->get_name() == name) return item;
  return nullptr;
}

dt_table* item_map::table_of(const object* item) const {
  for (size_t n = 0; n < mOwned.size(); ++n)
    if (static_cast<const object*>(mOwned[n].get()) == item) return mItemTables[n].get();
  return nullptr;
}

dt_table* item_map::item_table(size_t n) const { return n >= 1 && n <= mItemTables.size() ? mItemTables[n - 1].get() : nullptr; }

material_map::material_map() = default;

bool material_map::load(const str& file) {
  TScript* script = game_script();
  // The table of an earlier load does not pass for this file's.
  if (lua_State* L = game_lua_state()) {
    lua_pushnil(L);
    lua_setglobal(L, "mats");
  }
  if (!run(script, file)) return false;
  lua_State* L = game_lua_state();
  QM50::TLuaStackGuard guard(L);
  lua_getfield(L, LUA_GLOBALSINDEX, "mats");
  // A file that defines no materials (empty, or a mistyped table name) leaves every drop
  // without its sound: said once here rather than silently.
  if (!lua_istable(L, -1)) {
    QM50::DebugLog(str::Format("materials: %s defines no table mats; no material has a sound", file));
    return true;
  }
  const int t = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, t) != 0) {
    if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TSTRING)
      mPaths[str(lua_tostring(L, -2))] = str("sounds/mats/") + lua_tostring(L, -1);
    else
      QM50::DebugLog(str::Format("materials: %s: an entry of mats is not a name and a file name; it is skipped", file));
    lua_pop(L, 1);
  }
  if (mPaths.empty()) QM50::DebugLog(str::Format("materials: %s names no material", file));
  return true;
}

str material_map::lookup(const str& name) const {
  auto it = mPaths.find(name);
  return it != mPaths.end() ? it->second : str();
}
