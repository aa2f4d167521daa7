#pragma once

#include "core/base/str.h"
#include "core/base/vec.h"

struct lua_State;

namespace QM50 {

class TLuaFunction;

// Keeps one Lua value alive for native code: the value sits in the registry under a light
// userdata key holding the wrapper's address. A wrapper made on a coroutine also keeps that
// coroutine alive, so the wrapper stays usable after the coroutine has ended.
class TLuaObjectWrapper {
 public:
  // Pops the value on top of the stack and anchors it.
  explicit TLuaObjectWrapper(lua_State* state);
  TLuaObjectWrapper(const TLuaObjectWrapper& other);
  TLuaObjectWrapper& operator=(const TLuaObjectWrapper&) = delete;
  virtual ~TLuaObjectWrapper();

  void Push() const;
  // Pushes the value onto another thread of the same universe.
  void PushTo(lua_State* state) const;
  str ToString() const;
  lua_State* GetState() const { return mState; }

 protected:
  void Anchor();

  lua_State* mState;
};

// Restores a stack height on Restore or at the end of the scope.
class TLuaStackGuard {
 public:
  explicit TLuaStackGuard(lua_State* state);
  ~TLuaStackGuard() { Restore(); }
  void Restore();

 private:
  lua_State* mState;
  int mTop;
};

// Typed reads with a default per read, writes and iteration of an anchored table. A wrapper of
// anything other than a table finds nothing and writes nothing.
class TLuaTable : public TLuaObjectWrapper {
 public:
  explicit TLuaTable(lua_State* state) : TLuaObjectWrapper(state) {}
  TLuaTable(const TLuaTable& other) : TLuaObjectWrapper(other) {}
  explicit TLuaTable(const TLuaObjectWrapper& other) : TLuaObjectWrapper(other) {}

  str GetString(const char* key, const str& def) const;
  str GetStringDefault(const str& key, const str& def) const { return GetString(key.c_str(), def); }
  str GetStringAt(double index, const str& def) const;
  double GetNumber(const char* key, double def) const;
  double GetNumberAt(double index, double def) const;
  bool GetBool(const char* key, bool def) const;
  TLuaTable* GetTable(const char* key) const;
  TLuaTable* GetTableByName(const str& key) const { return GetTable(key.c_str()); }
  TLuaTable* GetTableAt(double index) const;
  TLuaFunction* GetFunction(const char* key) const;
  TVec4 GetVec4At(double index, const TVec4& def) const;
  bool PushField(const char* key) const;
  bool PushAt(double index) const;
  // One iteration step: *key null starts; returns the value and replaces *key with the next
  // key (the old key wrapper is deleted); null and *key null at the end.
  TLuaObjectWrapper* Next(TLuaObjectWrapper** key) const;

  void SetString(const str& key, const str& value);
  void SetStringAt(double index, const str& value);
  void SetNumber(const str& key, double value);
  void SetBool(const str& key, bool value);
  void SetTable(const str& key, const TLuaTable* value);
  void SetTableAt(double index, const TLuaTable* value);

  // Queues the wrapper on the state's script; it is deleted at the next entry into Lua.
  static void DeleteLater(TLuaTable* table);

 private:
  // Pushes t[key] (key on top of the stack, consumed); false and nothing left when the
  // wrapper is no table or the read raised an error.
  bool GetRaw() const;
  // t[key] = value with key and value on top of the stack (both consumed).
  void SetRaw();
};

TLuaTable* new_lua_table(lua_State* state);

}  // namespace QM50
