/*
 * Binds C functions to Lua together with a record of the object they work on, held as the
 * closure's first upvalue. When Lua calls such a function, owned_self reads the record and gives
 * the object only while its weak_ptr has not expired, so a script may keep a function longer than
 * its owner lives. Testing and releasing a global go by the same record, so one owner does not
 * remove another's binding.
 */
#include "base/lua_owner.h"

#include <new>
#include <string>

#include "core/base/debuglog.h"
#include "core/base/str.h"
#include "core/script/scripttimelimit.h"

namespace {

// The registry key of the records' metatable.
const char kRecordMeta[] = "game.lua_owner_record";

struct owner_record {
  const void* self = nullptr;
  std::weak_ptr<const void> alive;
  std::string name;
  bool told = false;  // the log has the line that the owner went
};

// Lua frees the block but runs no C++ destructor; without this call the record's string and
// weak_ptr would leak what they hold.
int record_gc(lua_State* L) {
  if (auto* r = static_cast<owner_record*>(lua_touserdata(L, 1))) r->~owner_record();
  return 0;
}

// Put in a released global so that a script still calling it does not fail on a nil value.
int do_nothing(lua_State*) { return 0; }

void push_record(lua_State* L, const char* name, const void* self, std::weak_ptr<const void> alive) {
  void* block = lua_newuserdata(L, sizeof(owner_record));
  auto* r = new (block) owner_record();
  r->self = self;
  r->alive = std::move(alive);
  r->name = name ? name : "";
  // The metatable is filled once per Lua state; either way it is left on the stack for
  // lua_setmetatable.
  if (luaL_newmetatable(L, kRecordMeta)) {
    lua_pushcfunction(L, &record_gc);
    lua_setfield(L, -2, "__gc");
  }
  lua_setmetatable(L, -2);
}

// The record at index, or null when the value there is none.
owner_record* record_at(lua_State* L, int index) {
  void* p = lua_touserdata(L, index);
  if (!p || !lua_getmetatable(L, index)) return nullptr;
  luaL_getmetatable(L, kRecordMeta);
  // Other full userdata can have a metatable too, so only this comparison makes the cast in the
  // return valid.
  const bool ours = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return ours ? static_cast<owner_record*>(p) : nullptr;
}

}  // namespace

void push_owned_function(lua_State* L, const char* name, lua_CFunction fn, const void* self,
                         std::weak_ptr<const void> alive) {
  if (!L) return;
  push_record(L, name, self, std::move(alive));
  lua_pushcclosure(L, fn, 1);
}

void set_owned_global(lua_State* L, const char* name, lua_CFunction fn, const void* self,
                      std::weak_ptr<const void> alive) {
  if (!L) return;
  if (fn)
    push_owned_function(L, name, fn, self, std::move(alive));
  else
    lua_pushnil(L);
  lua_setglobal(L, name);
}

void* owned_self(lua_State* L) {
  // Every bound function asks for its owner first: a script stopped for running too long is
  // stopped here too.
  QM50::TScriptTimeLimit::CheckStop(L);
  owner_record* r = record_at(L, lua_upvalueindex(1));
  if (!r || !r->self) return nullptr;
  if (!r->alive.expired()) return const_cast<void*>(r->self);
  if (!r->told) {
    r->told = true;
    QM50::DebugLog(QM50::str::Format("Lua: %s was called after what it works on had gone; it does nothing",
                                     r->name.c_str()));
  }
  return nullptr;
}

bool owned_function_is(lua_State* L, int index, const void* self) {
  if (!L || !self || !lua_iscfunction(L, index) || !lua_getupvalue(L, index, 1)) return false;
  const owner_record* r = record_at(L, -1);
  const bool ours = r && r->self == self && !r->alive.expired();
  lua_pop(L, 1);
  return ours;
}

bool owned_global_is(lua_State* L, const char* name, const void* self) {
  if (!L || !self) return false;
  lua_getglobal(L, name);
  const bool ours = owned_function_is(L, -1, self);
  lua_pop(L, 1);
  return ours;
}

void release_owned_global(lua_State* L, const char* name, const void* self, bool to_nil) {
  // Call this while the owner is still alive: once its weak_ptr has expired the test fails and the
  // global stays as it is.
  if (!owned_global_is(L, name, self)) return;
  if (to_nil)
    lua_pushnil(L);
  else
    lua_pushcfunction(L, &do_nothing);
  lua_setglobal(L, name);
}

namespace lua_owner_detail {

void push_owned_method(lua_State* L, const char* name, lua_CFunction dispatch, const void* self,
                       std::weak_ptr<const void> alive, const void* method, size_t method_size) {
  push_record(L, name, self, std::move(alive));
  // The method's bytes are copied into memory Lua owns and become upvalue 2, above the record that
  // owned_self expects at 1.
  std::memcpy(lua_newuserdata(L, method_size), method, method_size);
  lua_pushcclosure(L, dispatch, 2);
}

}  // namespace lua_owner_detail
