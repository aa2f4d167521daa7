#include "core/script/luafunction.h"

#include <lua.hpp>

#include "core/script/script.h"
#include "core/script/scripttimelimit.h"

namespace QM50 {

void TLuaFunction::Call(int nresults) {
  lua_State* L = mState;
  if (mScript == nullptr) {
    // The script of a state lives as long as the state: looked up once.
    lua_pushliteral(L, "_SCRIPT");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_islightuserdata(L, -1)) mScript = static_cast<TScript*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
  }
  if (TScript* script = mScript) {
    if (mIsFunction < 0) {
      Push();
      mIsFunction = lua_isfunction(L, -1) ? 1 : 0;
      lua_pop(L, 1);
    }
    if (mIsFunction)
      script->CallAnchored(*this, nresults, true);
    else
      script->FreeTemporaryTables();  // what a call of a non-function does
    return;
  }
  Push();
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_pushliteral(L, "_ALERT");
  lua_rawget(L, LUA_GLOBALSINDEX);
  const int handler = lua_isfunction(L, -1) ? 1 : 0;
  if (handler)
    lua_insert(L, 1);
  else
    lua_pop(L, 1);
  {
    TScriptTimeLimit::TScope watched(L);
    lua_pcall(L, 0, 1, handler);
  }
  if (handler) lua_remove(L, 1);
}

}  // namespace QM50
