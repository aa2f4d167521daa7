#include "persist/saved_text.h"

#include <lua.hpp>

#include "core/base/debuglog.h"

using QM50::str;

bool run_saved_text(lua_State* L, const str& text, const str& name, const str& what) {
  if (!L) return false;
  const int top = lua_gettop(L);
  const str chunk = "=" + what;
  bool ok = false;
  // Mode "t": text only, so a precompiled chunk never reaches the loader of compiled code.
  int status = luaL_loadbufferx(L, text.c_str(), size_t(text.ByteLength()), chunk.c_str(), "t");
  if (status == 0) {
    lua_newtable(L);                // the environment
    lua_pushvalue(L, -1);
    lua_setfenv(L, -3);             // chunk env = the new table; stack: chunk, env
    lua_insert(L, -2);              // env, chunk
    status = lua_pcall(L, 0, 0, 0);
    if (status == 0) {
      lua_getfield(L, -1, name.c_str());  // env, value
      ok = true;
    }
  }
  if (!ok) {
    const char* message = lua_isstring(L, -1) ? lua_tostring(L, -1) : "unknown error";
    QM50::DebugLog(str::Format("pers: saved text %s cannot run: %s", what, message));
    lua_settop(L, top);
    lua_pushnil(L);
  }
  lua_setglobal(L, name.c_str());
  lua_settop(L, top);
  return ok;
}
