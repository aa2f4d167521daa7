#include "persist/t5_profiles.h"

#include <lua.hpp>

#include "flow/game_globals.h"

namespace {

constexpr const char* kFunctions[] = {"get_user_int", "set_user_int"};

// Arguments by position with fixed conversions: a missing text is empty, a missing number 0.
QM50::str arg_text(lua_State* L, int i) {
  size_t n = 0;
  const char* s = lua_type(L, i) == LUA_TSTRING || lua_type(L, i) == LUA_TNUMBER ? lua_tolstring(L, i, &n) : nullptr;
  return s ? QM50::str(s, int(n)) : QM50::str();
}

int lua_get_user_int(lua_State* L) {
  profiles* store = game_profiles();
  const int value = int(lua_tonumber(L, 2));
  lua_pushnumber(L, store ? store->get_user_int(arg_text(L, 1), value) : value);
  return 1;
}

int lua_set_user_int(lua_State* L) {
  if (profiles* store = game_profiles()) {
    store->set_user_int(arg_text(L, 1), int(lua_tonumber(L, 2)));
    store->save();
  }
  return 0;
}

}  // namespace

t5_profiles::~t5_profiles() {
  if (!mLua) return;
  for (const char* name : kFunctions) {
    lua_pushnil(mLua);
    lua_setglobal(mLua, name);
  }
}

bool t5_profiles::init(bool writable) {
  const bool ok = profiles::init(writable);
  mLua = game_lua_state();
  if (mLua) {
    lua_register(mLua, "get_user_int", lua_get_user_int);
    lua_register(mLua, "set_user_int", lua_set_user_int);
  }
  return ok;
}
