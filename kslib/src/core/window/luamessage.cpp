/*
 * Carries native messages into Lua and back. PushMessage stores a pointer in a userdata and
 * attaches the registry metatable, so RegisterMessageMetatable must have run on that state first.
 * ToMessage checks this metatable before trusting the pointer, and the index and collect handlers
 * go through it too. TLuaMessageWrapper goes the other way, copying the fields while holding on to
 * the Lua value.
 */
#include "core/window/luamessage.h"

#include <lua.hpp>

#include <cstring>

#include "core/base/debuglog.h"

namespace QM50 {

namespace {

int MessageIndex(lua_State* L) {
  TMessage* m = ToMessage(L, 1);
  const char* key = lua_tostring(L, 2);
  if (!m || !key) {
    lua_pushnil(L);
  } else if (std::strcmp(key, "type") == 0) {
    lua_pushnumber(L, m->type);
  } else if (std::strcmp(key, "name") == 0) {
    lua_pushlstring(L, m->name.c_str(), size_t(m->name.ByteLength()));
  } else {
    lua_pushnil(L);
  }
  return 1;
}

int MessageCollect(lua_State* L) {
  if (TMessage* m = ToMessage(L, 1)) {
    *static_cast<TMessage**>(lua_touserdata(L, 1)) = nullptr;
    delete m;
  }
  return 0;
}

}  // namespace

void RegisterMessageMetatable(lua_State* L) {
  lua_getfield(L, LUA_REGISTRYINDEX, kMessageMetatableKey);
  const bool present = lua_istable(L, -1);
  lua_pop(L, 1);
  // A second call leaves the existing table in place, because messages already pushed are
  // recognised by that very table.
  if (present) return;
  lua_newtable(L);
  lua_pushcfunction(L, &MessageIndex);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, &MessageCollect);
  lua_setfield(L, -2, "__gc");
  lua_setfield(L, LUA_REGISTRYINDEX, kMessageMetatableKey);
}

void PushMessage(lua_State* L, TMessage* message) {
  auto** block = static_cast<TMessage**>(lua_newuserdata(L, sizeof(TMessage*)));
  *block = message;
  lua_getfield(L, LUA_REGISTRYINDEX, kMessageMetatableKey);
  lua_setmetatable(L, -2);
}

TMessage* ToMessage(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA) return nullptr;
  // Only a userdata carrying the message metatable holds a message pointer; any other
  // userdata handed over by a script is not one.
  if (!lua_getmetatable(L, index)) return nullptr;
  lua_getfield(L, LUA_REGISTRYINDEX, kMessageMetatableKey);
  // The raw comparison tests table identity without running metamethods; popping both tables then
  // leaves the stack as it was.
  const bool isMessage = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  if (!isMessage || lua_objlen(L, index) < sizeof(TMessage*)) return nullptr;
  return *static_cast<TMessage**>(lua_touserdata(L, index));
}

TMessage* TLuaMessageWrapper::Identify() { return reinterpret_cast<TMessage*>(&TLuaMessageWrapper::Identify); }

// The base starts as an empty generic message, which is what remains if the value proves not to be
// a message.
TLuaMessageWrapper::TLuaMessageWrapper(lua_State* L) : TMessage(kGeneric, str(), nullptr), mLua(L) {
  if (TMessage* m = GetLuaMessage()) {
    type = m->type;
    name = m->name;
    window = m->window;
  } else {
    DebugLog("TLuaMessageWrapper: the value handed over is not a message");
  }
}

TMessage* TLuaMessageWrapper::GetLuaMessage() const {
  lua_State* L = mLua.GetState();
  // Push and pop balance the stack. The pointer stays usable after the pop because mLua still
  // holds the value.
  mLua.Push();
  TMessage* m = ToMessage(L, -1);
  lua_pop(L, 1);
  return m;
}

}  // namespace QM50
