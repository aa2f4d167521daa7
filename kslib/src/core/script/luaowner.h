#pragma once

// Lua functions bound to a C++ owner of the SDK. Such a function is a C closure whose upvalue 1
// is a record of its owner: the owner's address and a weak handle that expires when the owner
// goes. A script may keep a copy of the function anywhere (a local, a table, another state's
// global); once the owner has gone the function finds no owner, does nothing, and writes one
// line to the log (once per function).

#include <lua.hpp>

#include <memory>

namespace QM50 {

// Base of an owner: what its bound functions keep expires when it goes.
class TLuaOwner {
 public:
  std::weak_ptr<const void> GetLuaAlive() const { return mLuaAlive; }

 protected:
  TLuaOwner() = default;
  // A copy is another owner with a handle of its own.
  TLuaOwner(const TLuaOwner&) {}
  TLuaOwner& operator=(const TLuaOwner&) { return *this; }
  ~TLuaOwner() = default;

 private:
  std::shared_ptr<char> mLuaAlive = std::make_shared<char>(0);
};

// Pushes the record of self (reached while alive has not expired) for a closure named name; the
// caller pushes further upvalues and closes them with lua_pushcclosure.
void LuaPushOwnerRecord(lua_State* L, const char* name, const void* self, std::weak_ptr<const void> alive);

// Pushes fn as a closure over the record of self and nothing else.
void LuaPushOwnedFunction(lua_State* L, const char* name, lua_CFunction fn, const void* self,
                          std::weak_ptr<const void> alive);

// The owner of the running closure (its upvalue 1); null when the owner has gone (the first
// such call of each function writes a log line) or when upvalue 1 is no owner record.
void* LuaOwnedSelf(lua_State* L);
template <class T>
T* LuaOwnedSelfAs(lua_State* L) {
  return static_cast<T*>(LuaOwnedSelf(L));
}

}  // namespace QM50
