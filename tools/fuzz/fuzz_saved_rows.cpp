// The saved rows of a player, read as Play reads them: the scene list (game_spec, with its
// entries checked against the content's scenes), then the same text as a scene's difference
// table, the items table and the level table, each run as saved Lua text in its sandbox. Every
// row comes from outside the program (the preferences database a player may edit).

#include <lua.hpp>

#include <string>

#include "core/base/str.h"
#include "fuzz_support.h"
#include "persist/saved_text.h"

using namespace QM50;

namespace {

// Walks a value read from a row as the binding walks a table: every key and value looked at.
void Walk(lua_State* L, int index, int depth) {
  if (depth > 32 || !lua_istable(L, index)) return;
  const int t = lua_gettop(L) + 1;
  lua_pushvalue(L, index);
  lua_pushnil(L);
  while (lua_next(L, t) != 0) {
    if (lua_type(L, -1) == LUA_TSTRING) {
      size_t n = 0;
      (void)lua_tolstring(L, -1, &n);
    }
    Walk(L, lua_gettop(L), depth + 1);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > fuzz::kMaxInput) return 0;
  static lua_State* L = [] {
    lua_State* state = luaL_newstate();
    luaL_openlibs(state);
    return state;
  }();
  const str text(reinterpret_cast<const char*>(data), int(size));
  (void)saved_scene_list(L, text, str("game_spec"));
  for (const char* name : {"diff", "game_items", "lv_g", "game_spec"}) {
    const int top = lua_gettop(L);
    if (push_saved_value(L, text, str(name), str("game_row"))) Walk(L, lua_gettop(L), 0);
    lua_settop(L, top);
  }
  lua_gc(L, LUA_GCCOLLECT, 0);
  return 0;
}
