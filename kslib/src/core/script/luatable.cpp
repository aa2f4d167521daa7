/*
 * Anchors Lua values in the registry for native code and reads, writes and iterates tables through
 * those anchors. The typed getters and setters push a key, and a value for a write, then go
 * through GetRaw or SetRaw, which use plain raw access for tables without a metatable and a
 * protected call for the others. Everything works on the stack of the wrapper's own state, so
 * stack order and height matter throughout; TLuaStackGuard puts the height back on each way out of
 * a typed access. Wrappers returned as pointers are allocated with new and belong to the caller.
 */
#include "core/script/luatable.h"

#include <lua.hpp>

#include "core/base/debuglog.h"
#include "core/script/luafunction.h"
#include "core/script/scripttimelimit.h"

namespace QM50 {

namespace {

// Reads and writes on tables with a metatable run protected, so an error raised by a
// metamethod gives the default (and a log line) instead of ending the program.
int ProtectedGet(lua_State* L) {
  // The table is at 1 and the key on top; the value takes the key's place, whether found directly
  // or through __index.
  lua_gettable(L, 1);
  return 1;
}

int ProtectedSet(lua_State* L) {
  lua_settable(L, 1);
  return 0;
}

int ProtectedNext(lua_State* L) {
  // lua_next replaces the key with the next key and its value, or pops it and pushes nothing at
  // the end, hence 2 or 0 results.
  lua_settop(L, 2);
  return lua_next(L, 1) ? 2 : 0;
}

// Expects the error value on top of the stack and pops it.
void LogError(lua_State* L) {
  const char* msg = lua_tostring(L, -1);
  DebugLog(str::Format("Lua error: %s", msg ? msg : "(error object is not a string)"));
  lua_pop(L, 1);
}

// Gives an empty str for anything but a string or number. lua_tolstring turns a number into a
// string in its stack slot, so callers pass a pushed copy, and the table's own value stays a
// number.
str ToStr(lua_State* L, int index) {
  const int type = lua_type(L, index);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return str();
  size_t n = 0;
  const char* s = lua_tolstring(L, index, &n);
  return str(s, static_cast<int>(n));
}

// Second registry key of a wrapper: the coroutine it was made on. The byte after the wrapper's
// address lies inside the wrapper, so it is nobody else's key.
void* ThreadKey(const TLuaObjectWrapper* w) {
  return const_cast<char*>(reinterpret_cast<const char*>(w) + 1);
}

}  // namespace

// ---- TLuaObjectWrapper ----

TLuaObjectWrapper::TLuaObjectWrapper(lua_State* state) : mState(state) { Anchor(); }

// The copy anchors the same Lua value under its own address, so either wrapper can be destroyed
// first.
TLuaObjectWrapper::TLuaObjectWrapper(const TLuaObjectWrapper& other) : mState(other.mState) {
  other.Push();
  Anchor();
}

// Takes the value from the top of the stack. The key is slid beneath it because lua_rawset wants
// key, then value, and pops both.
void TLuaObjectWrapper::Anchor() {
  lua_State* L = mState;
  lua_pushlightuserdata(L, this);
  lua_insert(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
  // lua_pushthread returns 1 for the main thread, which is never collected before the state closes
  // and needs no second entry.
  if (lua_pushthread(L) == 1) {
    lua_pop(L, 1);
  } else {
    lua_pushlightuserdata(L, ThreadKey(this));
    lua_insert(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
}

// Needs the Lua state to be still open, since it clears the registry entries through mState.
TLuaObjectWrapper::~TLuaObjectWrapper() {
  lua_State* L = mState;
  lua_pushlightuserdata(L, this);
  lua_pushnil(L);
  lua_rawset(L, LUA_REGISTRYINDEX);
  if (lua_pushthread(L) == 1) {
    lua_pop(L, 1);
  } else {
    lua_pop(L, 1);
    // The coroutine's entry goes last: once it is cleared, nothing here keeps the coroutine alive,
    // and L is not used again.
    lua_pushlightuserdata(L, ThreadKey(this));
    lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
}

void TLuaObjectWrapper::Push() const { PushTo(mState); }

// Threads of one universe share the registry, so the key finds the value from any of them.
void TLuaObjectWrapper::PushTo(lua_State* L) const {
  lua_pushlightuserdata(L, const_cast<TLuaObjectWrapper*>(this));
  lua_rawget(L, LUA_REGISTRYINDEX);
}

str TLuaObjectWrapper::ToString() const {
  Push();
  const str result = ToStr(mState, -1);
  lua_pop(mState, 1);
  return result;
}

// ---- TLuaStackGuard ----

TLuaStackGuard::TLuaStackGuard(lua_State* state) : mState(state), mTop(lua_gettop(state)) {}

void TLuaStackGuard::Restore() { lua_settop(mState, mTop); }

// ---- TLuaTable ----

bool TLuaTable::GetRaw() const {
  // Expects the key on top. On success exactly one value replaces it, possibly nil.
  lua_State* L = mState;
  Push();
  if (!lua_istable(L, -1)) {
    // Drops both the wrapped non-table and the caller's key.
    lua_pop(L, 2);
    return false;
  }
  lua_insert(L, -2);  // table, key
  // Without a metatable no metamethod can run, so the protected call is skipped.
  if (!lua_getmetatable(L, -2)) {
    lua_rawget(L, -2);
    lua_remove(L, -2);
    return true;
  }
  lua_pop(L, 1);
  lua_pushcfunction(L, ProtectedGet);
  // Moves the function below its arguments: table, key, function becomes function, table, key.
  lua_insert(L, -3);
  if (TScriptTimeLimit::Call(L, 2, 1, 0) != 0) {
    LogError(L);
    return false;
  }
  return true;
}

void TLuaTable::SetRaw() {
  // Expects the key below the value on top; both are gone afterwards on every path.
  lua_State* L = mState;
  Push();
  if (!lua_istable(L, -1)) {
    // Drops the wrapped non-table, the value and the key.
    lua_pop(L, 3);
    return;
  }
  lua_insert(L, -3);  // table, key, value
  if (!lua_getmetatable(L, -3)) {
    lua_rawset(L, -3);
    lua_pop(L, 1);
    return;
  }
  lua_pop(L, 1);
  lua_pushcfunction(L, ProtectedSet);
  // Table, key, value, function becomes function, table, key, value, the order a call needs.
  lua_insert(L, -4);
  if (TScriptTimeLimit::Call(L, 3, 0, 0) != 0) LogError(L);
}

// The default covers a missing or nil field and a failed read; a field of another type, such as a
// table, gives an empty str instead. The result is built before the guard pops the Lua string it
// is copied from.
str TLuaTable::GetString(const char* key, const str& def) const {
  TLuaStackGuard guard(mState);
  lua_pushstring(mState, key);
  if (!GetRaw() || lua_isnil(mState, -1)) return def;
  return ToStr(mState, -1);
}

str TLuaTable::GetStringAt(double index, const str& def) const {
  TLuaStackGuard guard(mState);
  lua_pushnumber(mState, index);
  if (!GetRaw() || lua_isnil(mState, -1)) return def;
  return ToStr(mState, -1);
}

// A string that reads as a number is converted, so "12" gives 12; other non-numbers give 0, not
// the default.
double TLuaTable::GetNumber(const char* key, double def) const {
  TLuaStackGuard guard(mState);
  lua_pushstring(mState, key);
  if (!GetRaw() || lua_isnil(mState, -1)) return def;
  return lua_tonumber(mState, -1);
}

double TLuaTable::GetNumberAt(double index, double def) const {
  TLuaStackGuard guard(mState);
  lua_pushnumber(mState, index);
  if (!GetRaw() || lua_isnil(mState, -1)) return def;
  return lua_tonumber(mState, -1);
}

// Follows Lua's truth rule: only false and nil are false, so a field holding 0 gives true.
bool TLuaTable::GetBool(const char* key, bool def) const {
  TLuaStackGuard guard(mState);
  lua_pushstring(mState, key);
  if (!GetRaw() || lua_isnil(mState, -1)) return def;
  return lua_toboolean(mState, -1) != 0;
}

// The new wrapper pops the table while anchoring it, so the stack is already back at its height
// when the guard runs.
TLuaTable* TLuaTable::GetTable(const char* key) const {
  TLuaStackGuard guard(mState);
  lua_pushstring(mState, key);
  if (!GetRaw() || !lua_istable(mState, -1)) return nullptr;
  return new TLuaTable(mState);
}

TLuaTable* TLuaTable::GetTableAt(double index) const {
  TLuaStackGuard guard(mState);
  lua_pushnumber(mState, index);
  if (!GetRaw() || !lua_istable(mState, -1)) return nullptr;
  return new TLuaTable(mState);
}

TLuaFunction* TLuaTable::GetFunction(const char* key) const {
  TLuaStackGuard guard(mState);
  lua_pushstring(mState, key);
  if (!GetRaw() || !lua_isfunction(mState, -1)) return nullptr;
  return new TLuaFunction(mState);
}

// Each component falls back on its own: an entry {0.5, 0.25} with a default of (1, 1, 1, 1) gives
// (0.5, 0.25, 1, 1).
TVec4 TLuaTable::GetVec4At(double index, const TVec4& def) const {
  TLuaStackGuard guard(mState);
  lua_pushnumber(mState, index);
  if (!GetRaw() || !lua_istable(mState, -1)) return def;
  const TLuaTable entry(mState);
  return TVec4(static_cast<float>(entry.GetNumberAt(1, def.x)),
               static_cast<float>(entry.GetNumberAt(2, def.y)),
               static_cast<float>(entry.GetNumberAt(3, def.z)),
               static_cast<float>(entry.GetNumberAt(4, def.w)));
}

// Has no guard because the value must stay on the stack for the caller to pop. On false the height
// is unchanged, a nil that was read being removed here.
bool TLuaTable::PushField(const char* key) const {
  const int top = lua_gettop(mState);
  lua_pushstring(mState, key);
  if (GetRaw() && !lua_isnil(mState, -1)) return true;
  lua_settop(mState, top);
  return false;
}

bool TLuaTable::PushAt(double index) const {
  const int top = lua_gettop(mState);
  lua_pushnumber(mState, index);
  if (GetRaw() && !lua_isnil(mState, -1)) return true;
  lua_settop(mState, top);
  return false;
}

// The caller owns the returned value and *key, and must delete *key itself if it stops early. The
// key is pushed on its own state, so it has to come from a wrapper on this same state.
TLuaObjectWrapper* TLuaTable::Next(TLuaObjectWrapper** key) const {
  lua_State* L = mState;
  TLuaStackGuard guard(L);
  lua_pushcfunction(L, ProtectedNext);
  Push();
  if (*key) {
    (*key)->Push();
    // The stack holds the key now, so its wrapper can go; clearing *key here leaves it null on
    // each early return below.
    delete *key;
    *key = nullptr;
  } else {
    lua_pushnil(L);
  }
  if (!lua_istable(L, -2)) return nullptr;
  // The height below function, table and key. With 10 slots in use before them the top is 13 and
  // base is 10; a step that finds a pair ends at 12, the end of the table at 10.
  const int base = lua_gettop(L) - 3;
  if (TScriptTimeLimit::Call(L, 2, LUA_MULTRET, 0) != 0) {
    LogError(L);
    return nullptr;
  }
  if (lua_gettop(L) - base != 2) return nullptr;
  // The value is on top and its wrapper pops it, which uncovers the key for the next one.
  TLuaObjectWrapper* value = new TLuaObjectWrapper(L);
  *key = new TLuaObjectWrapper(L);
  return value;
}

// Key and value are pushed with their byte lengths, so a zero byte inside does not cut them short.
void TLuaTable::SetString(const str& key, const str& value) {
  TLuaStackGuard guard(mState);
  lua_pushlstring(mState, key.c_str(), key.ByteLength());
  lua_pushlstring(mState, value.c_str(), value.ByteLength());
  SetRaw();
}

void TLuaTable::SetStringAt(double index, const str& value) {
  TLuaStackGuard guard(mState);
  lua_pushnumber(mState, index);
  lua_pushlstring(mState, value.c_str(), value.ByteLength());
  SetRaw();
}

void TLuaTable::SetNumber(const str& key, double value) {
  TLuaStackGuard guard(mState);
  lua_pushlstring(mState, key.c_str(), key.ByteLength());
  lua_pushnumber(mState, value);
  SetRaw();
}

void TLuaTable::SetBool(const str& key, bool value) {
  TLuaStackGuard guard(mState);
  lua_pushlstring(mState, key.c_str(), key.ByteLength());
  lua_pushboolean(mState, value ? 1 : 0);
  SetRaw();
}

// Stores a reference to the same Lua table, not a copy; null assigns nil, which removes the field
// from a plain table. The value is pushed on its own state, so it must be wrapped on the same
// state as this table.
void TLuaTable::SetTable(const str& key, const TLuaTable* value) {
  TLuaStackGuard guard(mState);
  lua_pushlstring(mState, key.c_str(), key.ByteLength());
  if (value)
    value->Push();
  else
    lua_pushnil(mState);
  SetRaw();
}

void TLuaTable::SetTableAt(double index, const TLuaTable* value) {
  TLuaStackGuard guard(mState);
  lua_pushnumber(mState, index);
  if (value)
    value->Push();
  else
    lua_pushnil(mState);
  SetRaw();
}

// The wrapper pops the new table from the stack, leaving the registry as its only anchor until it
// is stored elsewhere.
TLuaTable* new_lua_table(lua_State* state) {
  lua_newtable(state);
  return new TLuaTable(state);
}

}  // namespace QM50
