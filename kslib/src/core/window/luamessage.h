#pragma once

#include "core/script/luatable.h"
#include "core/window/message.h"

struct lua_State;

namespace QM50 {

// The registry key of the metatable of script-side messages.
inline constexpr const char* kMessageMetatableKey = "ksMessageMetatable";

// Creates the metatable of script-side messages in the registry (once per state): the keys
// "type" and "name" read the native message, any other key gives nil, and the collector deletes
// the native message.
void RegisterMessageMetatable(lua_State* L);

// Pushes a new script-side message for the native message, which belongs to the Lua value from
// then on.
void PushMessage(lua_State* L, TMessage* message);

// The native message of the script-side message at the index; null for anything else (nil,
// other values, and userdata that are not messages).
TMessage* ToMessage(lua_State* L, int index);

// Keeps a script-side message alive while native code holds it.
class TLuaMessage : public TLuaObjectWrapper {
 public:
  explicit TLuaMessage(lua_State* L) : TLuaObjectWrapper(L) {}
  ~TLuaMessage() override = default;
};

// A native message standing for a script-side message: its fields are copies of the wrapped
// message's, and the wrapped value stays alive until the wrapper is deleted.
class TLuaMessageWrapper : public TMessage {
 public:
  static TMessage* Identify();
  static TMessageClassId ClassId() { return &TLuaMessageWrapper::Identify; }

  // Wraps the script-side message on top of L's stack and pops it. A value that is not a
  // message is logged and leaves a generic message without text or window.
  explicit TLuaMessageWrapper(lua_State* L);
  ~TLuaMessageWrapper() override = default;

  const char* GetClassName() const override { return "TLuaMessageWrapper"; }
  bool IsKindOf(TMessageClassId id) const override { return id == ClassId() || TMessage::IsKindOf(id); }
  bool IsA(TMessageClassId id) const override { return TMessage::IsA(id); }

  // The native message the wrapped value points to; null when it was not a message.
  TMessage* GetLuaMessage() const;
  // Pushes the wrapped script-side value.
  void PushLuaValue() const { mLua.Push(); }

 private:
  TLuaMessage mLua;
};

}  // namespace QM50
