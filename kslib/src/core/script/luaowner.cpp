/*
 * Creates, reads and checks the records that tie Lua C closures to a C++ owner. The push and set
 * functions build a record in a userdata and close over it as upvalue 1; LuaOwnedSelf reads it
 * back while the closure runs, and the ownership checks read it from outside. A record is trusted
 * only if it carries the metatable stored under kRecordMeta. The record never keeps its owner
 * alive, so its address is handed out only after the weak handle has been tested.
 */
#include "core/script/luaowner.h"

#include <new>
#include <string>
#include <utility>

#include "core/base/debuglog.h"
#include "core/base/str.h"
#include "core/script/scripttimelimit.h"

namespace QM50 {

namespace {

// The registry key of the records' metatable.
const char kRecordMeta[] = "QM50.LuaOwnerRecord";

// Lives inside a Lua userdata block, so its members are built by placement new and destroyed by
// the metatable's __gc.
struct TOwnerRecord {
  const void* mSelf = nullptr;
  std::weak_ptr<const void> mAlive;
  std::string mName;
  bool mTold = false;  // the log has the line that the owner went
};

// Runs the destructor only, to give up the weak handle and the string; the block itself belongs to
// Lua's collector.
int RecordGc(lua_State* L) {
  if (auto* r = static_cast<TOwnerRecord*>(lua_touserdata(L, 1))) r->~TOwnerRecord();
  return 0;
}

int DoNothing(lua_State*) { return 0; }

// The record at index, or null when the value there is none.
TOwnerRecord* RecordAt(lua_State* L, int index) {
  // Light userdata and foreign userdata also give a pointer here, so the metatable comparison must
  // come before the cast.
  void* p = lua_touserdata(L, index);
  if (!p || !lua_getmetatable(L, index)) return nullptr;
  luaL_getmetatable(L, kRecordMeta);
  const bool ours = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return ours ? static_cast<TOwnerRecord*>(p) : nullptr;
}

}  // namespace

void LuaPushOwnerRecord(lua_State* L, const char* name, const void* self, std::weak_ptr<const void> alive) {
  void* block = lua_newuserdata(L, sizeof(TOwnerRecord));
  auto* r = new (block) TOwnerRecord();
  r->mSelf = self;
  r->mAlive = std::move(alive);
  r->mName = name ? name : "";
  // Pushes the metatable whether it is new or already registered; only the first record of a Lua
  // state fills in __gc.
  if (luaL_newmetatable(L, kRecordMeta)) {
    lua_pushcfunction(L, &RecordGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
}

void LuaPushOwnedFunction(lua_State* L, const char* name, lua_CFunction fn, const void* self,
                          std::weak_ptr<const void> alive) {
  if (!L) return;
  LuaPushOwnerRecord(L, name, self, std::move(alive));
  lua_pushcclosure(L, fn, 1);
}

void LuaSetOwnedGlobal(lua_State* L, const char* name, lua_CFunction fn, const void* self,
                       std::weak_ptr<const void> alive) {
  if (!L) return;
  if (fn)
    LuaPushOwnedFunction(L, name, fn, self, std::move(alive));
  else
    lua_pushnil(L);
  lua_setglobal(L, name);
}

void* LuaOwnedSelf(lua_State* L) {
  // Every bound function asks for its owner first: a script stopped for running too long is
  // stopped here too.
  TScriptTimeLimit::CheckStop(L);
  TOwnerRecord* r = RecordAt(L, lua_upvalueindex(1));
  if (!r || !r->mSelf) return nullptr;
  if (!r->mAlive.expired()) return const_cast<void*>(r->mSelf);
  // The flag sits in the record, so copies of one closure share it and log one line between them.
  if (!r->mTold) {
    r->mTold = true;
    DebugLog(str::Format("Lua: %s was called after what it works on had gone; it does nothing", r->mName.c_str()));
  }
  return nullptr;
}

bool LuaIsOwnedFunction(lua_State* L, int index, const void* self) {
  // lua_getupvalue pushes nothing when it fails, so this early return leaves the stack as it was.
  if (!L || !self || !lua_iscfunction(L, index) || !lua_getupvalue(L, index, 1)) return false;
  const TOwnerRecord* r = RecordAt(L, -1);
  // The address alone is not enough: a new object may be allocated where a dead owner was.
  const bool ours = r && r->mSelf == self && !r->mAlive.expired();
  lua_pop(L, 1);
  return ours;
}

bool LuaIsOwnedGlobal(lua_State* L, const char* name, const void* self) {
  if (!L || !self) return false;
  lua_getglobal(L, name);
  const bool ours = LuaIsOwnedFunction(L, -1, self);
  lua_pop(L, 1);
  return ours;
}

void LuaReleaseOwnedGlobal(lua_State* L, const char* name, const void* self, TLuaReleased to) {
  // A global released as DoNothing has no record, so a second release stops here.
  if (!LuaIsOwnedGlobal(L, name, self)) return;
  if (to == TLuaReleased::kNil)
    lua_pushnil(L);
  else
    lua_pushcfunction(L, &DoNothing);
  lua_setglobal(L, name);
}

namespace luaowner_detail {

void SetOwnedMethod(lua_State* L, const char* name, lua_CFunction dispatch, const void* self,
                    std::weak_ptr<const void> alive, const void* method, size_t methodSize) {
  if (!L) return;
  LuaPushOwnerRecord(L, name, self, std::move(alive));
  // The method pointer is kept as raw bytes, which Dispatch copies out again; being trivially
  // copyable, it needs no __gc. It must be pushed after the record to become upvalue 2.
  std::memcpy(lua_newuserdata(L, methodSize), method, methodSize);
  lua_pushcclosure(L, dispatch, 2);
  lua_setfield(L, LUA_GLOBALSINDEX, name);
}

}  // namespace luaowner_detail

}  // namespace QM50
