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

struct TOwnerRecord {
  const void* mSelf = nullptr;
  std::weak_ptr<const void> mAlive;
  std::string mName;
  bool mTold = false;  // the log has the line that the owner went
};

int RecordGc(lua_State* L) {
  if (auto* r = static_cast<TOwnerRecord*>(lua_touserdata(L, 1))) r->~TOwnerRecord();
  return 0;
}

// The record at index, or null when the value there is none.
TOwnerRecord* RecordAt(lua_State* L, int index) {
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
  if (luaL_newmetatable(L, kRecordMeta)) {
    lua_pushcfunction(L, &RecordGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
}

void LuaPushOwnedFunction(lua_State* L, const char* name, lua_CFunction fn, const void* self,
                          std::weak_ptr<const void> alive) {
  LuaPushOwnerRecord(L, name, self, std::move(alive));
  lua_pushcclosure(L, fn, 1);
}

void* LuaOwnedSelf(lua_State* L) {
  // Every bound function asks for its owner first: a script stopped for running too long is
  // stopped here too.
  TScriptTimeLimit::CheckStop(L);
  TOwnerRecord* r = RecordAt(L, lua_upvalueindex(1));
  if (!r || !r->mSelf) return nullptr;
  if (!r->mAlive.expired()) return const_cast<void*>(r->mSelf);
  if (!r->mTold) {
    r->mTold = true;
    DebugLog(str::Format("Lua: %s was called after what it works on had gone; it does nothing", r->mName.c_str()));
  }
  return nullptr;
}

}  // namespace QM50
