#pragma once

#include "core/script/luatable.h"

namespace QM50 {

class TScript;

// An anchored Lua function that native code calls through its script's error handling.
class TLuaFunction : public TLuaObjectWrapper {
 public:
  explicit TLuaFunction(lua_State* state) : TLuaObjectWrapper(state) {}
  TLuaFunction(const TLuaFunction& other)
      : TLuaObjectWrapper(other), mScript(other.mScript), mIsFunction(other.mIsFunction) {}

  // Calls the function without arguments; results stay on the stack of the state that ran it.
  // A wrapper of anything other than a function does nothing.
  void Call(int nresults);

 private:
  TScript* mScript = nullptr;  // the script of the state, once looked up
  signed char mIsFunction = -1;  // the anchored value is a function (it never changes); -1 not looked at yet
};

}  // namespace QM50
