/*
 * Typed reads of style values held in Lua, with fallback to shared defaults. Each getter guards
 * the Lua stack, lets FindKey leave the value on top, then converts it. The search goes from the
 * wrapped value to the global gCurrentDefaultStyle and up that table's "parent" links. The
 * caller's default covers a key found nowhere; a value of the wrong type mostly converts to zero,
 * empty or false instead.
 */
#include "core/window/windowstyle.h"

#include <lua.hpp>

#include <cmath>
#include <limits>

#include "core/base/debuglog.h"
#include "core/script/luafunction.h"
#include "core/script/luatable.h"
#include "core/script/scripttimelimit.h"

namespace QM50 {

namespace {

// A style chain longer than this is taken to loop back on itself.
constexpr int kMaxChain = 64;

// t[k] with metamethods, run protected: arguments table and key, one result.
int ReadField(lua_State* L) {
  lua_gettable(L, 1);
  return 1;
}

// Pushes t[key] for the table at index (nil when the read raised an error).
void PushField(lua_State* L, int index, const char* key) {
  // Made absolute because the pushes below shift relative indexes: with 5 values on the stack, -1
  // becomes 5.
  if (index < 0) index = lua_gettop(L) + 1 + index;
  lua_pushcfunction(L, ReadField);
  lua_pushvalue(L, index);
  lua_pushstring(L, key);
  if (TScriptTimeLimit::Call(L, 2, 1, 0) != 0) {
    DebugLog(str::Format("Window style: reading '%s' failed: %s", key, lua_tostring(L, -1) ? lua_tostring(L, -1) : "?"));
    lua_pop(L, 1);
    // Nil stands in for the error message, so exactly one value is pushed either way and a failed
    // read counts as a missing key.
    lua_pushnil(L);
  }
}

}  // namespace

// On success the found value is on top with the wrapped value below it; on failure the wrapped
// value still remains. Callers therefore need a stack guard in place before calling.
bool TWindowStyle::FindKey(const char* key) const {
  if (!mTable || !key) return false;
  lua_State* L = mTable->GetState();
  mTable->Push();  // the wrapped value stays below whatever is found
  const int base = lua_gettop(L);
  lua_pushvalue(L, base);  // the value consulted now
  for (int step = 0;; ++step) {
    if (lua_istable(L, -1)) {
      PushField(L, -1, key);
    } else {
      // A wrapped value that is not a table makes the first lookup read the Lua globals.
      lua_getfield(L, LUA_GLOBALSINDEX, key);
    }
    // Only nil continues the search, so an explicit false in a style overrides a default of true.
    if (!lua_isnil(L, -1)) {
      lua_remove(L, -2);  // the consulted table
      return true;
    }
    lua_pop(L, 1);
    if (step == kMaxChain) {
      DebugLog(str::Format("Window style: the default style's \"parent\" chain loops; '%s' not found", key));
      lua_settop(L, base);
      return false;
    }
    // The style's own "parent" is not followed; links count only from the default style onwards.
    if (step == 0) {
      lua_pop(L, 1);
      lua_getfield(L, LUA_GLOBALSINDEX, "gCurrentDefaultStyle");
    } else {
      PushField(L, -1, "parent");
      lua_remove(L, -2);
    }
    if (!lua_istable(L, -1)) {
      lua_settop(L, base);
      return false;
    }
  }
}

double TWindowStyle::GetFloat(const char* key, double def) const {
  if (!mTable) return def;
  TLuaStackGuard guard(mTable->GetState());
  if (!FindKey(key)) return def;
  // A numeric string such as "12" reads as 12; other non-numbers give 0, not def.
  return lua_tonumber(mTable->GetState(), -1);
}

int TWindowStyle::GetInt(const char* key, int def) const {
  // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
  const double v = std::trunc(GetFloat(key, def));
  // Out-of-range and NaN numbers from a script must not be converted unchecked.
  if (!(v >= double(std::numeric_limits<int>::min()) && v <= double(std::numeric_limits<int>::max()))) return def;
  return int(v);
}

str TWindowStyle::GetString(const char* key, const str& def) const {
  if (!mTable) return def;
  lua_State* L = mTable->GetState();
  TLuaStackGuard guard(L);
  if (!FindKey(key)) return def;
  const int type = lua_type(L, -1);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return str();
  size_t n = 0;
  const char* s = lua_tolstring(L, -1, &n);
  return s ? str(s, int(n)) : str();
}

bool TWindowStyle::GetBool(const char* key, bool def) const {
  if (!mTable) return def;
  lua_State* L = mTable->GetState();
  TLuaStackGuard guard(L);
  if (!FindKey(key)) return def;
  switch (lua_type(L, -1)) {
    case LUA_TNIL:
      return false;
    case LUA_TBOOLEAN:
      return lua_toboolean(L, -1) != 0;
    case LUA_TNUMBER:
      return lua_tonumber(L, -1) != 0;
    case LUA_TSTRING:
      DebugLog(str::Format("PopBool used on lua string %s", lua_tostring(L, -1)));
      return false;
    default:
      DebugLog(str::Format("PopBool used on a type that isn't a number, a boolean, or nil. (type: %d)", lua_type(L, -1)));
      return false;
  }
}

TVec4 TWindowStyle::GetColor(const char* key, const TVec4& def) const {
  if (!mTable) return def;
  lua_State* L = mTable->GetState();
  TLuaStackGuard guard(L);
  if (!FindKey(key)) return def;
  TVec4 c(0, 0, 0, 0);
  if (!lua_istable(L, -1)) {
    DebugLog(str::Format("Window style: colour '%s' is not a table", key));
    return c;
  }
  float* parts[4] = {&c.x, &c.y, &c.z, &c.w};
  for (int i = 0; i < 4; ++i) {
    // Components sit at Lua indexes 1 to 4; an absent one reads as 0, so {1, 0, 0} yields w = 0.
    lua_rawgeti(L, -1, i + 1);
    *parts[i] = float(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
  return c;
}

TLuaTable* TWindowStyle::GetTable(const char* key) const {
  if (!mTable) return nullptr;
  lua_State* L = mTable->GetState();
  TLuaStackGuard guard(L);
  if (!FindKey(key)) return nullptr;
  // Allocated here and handed to the caller, who must delete it.
  return new TLuaTable(L);
}

TLuaFunction* TWindowStyle::GetFunction(const char* key) const {
  if (!mTable) return nullptr;
  lua_State* L = mTable->GetState();
  TLuaStackGuard guard(L);
  if (!FindKey(key)) return nullptr;
  return new TLuaFunction(L);
}

}  // namespace QM50
