/*
 * Keeps one Lua global table in step with its saved text. On save the global is emptied, filled by
 * write and handed to the manager; on load the saved text is run to define the global again, and
 * read takes the values out. Both finish in one step, returning 0.
 */
#include "persist/pers_table_mod.h"

#include <lua.hpp>

#include <memory>

#include "base/game_script.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "persist/saved_text.h"

using QM50::str;

namespace {

// The global table of that name, wrapped; null when the global is no table.
std::unique_ptr<QM50::TLuaTable> global_table(lua_State* L, const str& name) {
  lua_getglobal(L, name.c_str());
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return nullptr;
  }
  return std::make_unique<QM50::TLuaTable>(L);
}
}  // namespace

str pers_table_mod::global_name() const { return (manager() ? manager()->game_prefix() : str()) + mTableName; }

void pers_table_mod::reset() {
  lua_State* L = game_lua_state();
  if (!L) return;
  lua_newtable(L);
  lua_setglobal(L, global_name().c_str());
}

int pers_table_mod::load() {
  pers_manager* m = manager();
  lua_State* L = game_lua_state();
  // Without a resumed game nothing is touched, so the global keeps what it held before.
  if (!m || !L || !m->saved_data_flag() || !m->resume()) return 0;
  const str text = m->read_entry(global_name());
  if (text.NotEmpty()) run_saved_text(L, text, global_name(), global_name());
  // A text that defined no table (damaged or missing) leaves the module's reset values.
  if (!lua_istable(L, (lua_getglobal(L, global_name().c_str()), -1))) reset();
  lua_pop(L, 1);
  if (std::unique_ptr<QM50::TLuaTable> table = global_table(L, global_name())) read(table.get());
  return 0;
}

int pers_table_mod::save() {
  pers_manager* m = manager();
  lua_State* L = game_lua_state();
  if (!m || !L) return 0;
  reset();
  if (std::unique_ptr<QM50::TLuaTable> table = global_table(L, global_name())) write(table.get());
  // Only the bare table name goes in: save_table adds the game prefix, giving the key that load
  // reads through global_name.
  m->save_table(mTableName, global_name());
  return 0;
}
