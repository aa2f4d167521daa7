#pragma once

// Lua functions bound to a C++ owner (a particle system, a window, a manager, a game object).
// Each one is a C closure whose upvalue 1 is a record of its owner: the owner's address and a
// weak handle that expires when the owner goes. A script may keep a copy of such a function
// anywhere (a local, a table, another state's global); once the owner has gone the function
// finds no owner, does nothing, answers the empty value of its result, and writes one line to
// the log (once per function).
//
// An owner is any class with `std::weak_ptr<const void> GetLuaAlive() const`; TLuaOwner gives
// one to a class without a liveness handle of its own. The acts:
//   LuaSetOwnedGlobal      a global bound to an owner (LuaPushOwnedFunction pushes it instead)
//   LuaSetOwnedMethod      a global calling a member function of an owner
//   LuaOwnedSelf(As)       the owner of the running bound function, null once it has gone
//   LuaIsOwnedGlobal       whether a global is still bound to a living owner
//   LuaReleaseOwnedGlobal  an owner lets go of a global still bound to it

#include <lua.hpp>

#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "core/script/scriptbinding.h"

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

// Pushes fn as a closure over the record of self and nothing else. A null self pushes fn bound
// to nothing (LuaOwnedSelf answers null in it).
void LuaPushOwnedFunction(lua_State* L, const char* name, lua_CFunction fn, const void* self,
                          std::weak_ptr<const void> alive);

// The same, made the global name; a null fn sets the global to nil.
void LuaSetOwnedGlobal(lua_State* L, const char* name, lua_CFunction fn, const void* self,
                       std::weak_ptr<const void> alive);
template <class T>
void LuaSetOwnedGlobal(lua_State* L, const char* name, lua_CFunction fn, T* self) {
  LuaSetOwnedGlobal(L, name, fn, self, self ? self->GetLuaAlive() : std::weak_ptr<const void>());
}

// The owner of the running closure (its upvalue 1); null when the owner has gone (the first
// such call of each function writes a log line) or when the closure is bound to nothing. A
// script stopped for running too long is stopped here too.
void* LuaOwnedSelf(lua_State* L);
template <class T>
T* LuaOwnedSelfAs(lua_State* L) {
  return static_cast<T*>(LuaOwnedSelf(L));
}

// Whether the value at index is a function bound to self while self lives.
bool LuaIsOwnedFunction(lua_State* L, int index, const void* self);
// Whether the global is a function bound to self while self lives.
bool LuaIsOwnedGlobal(lua_State* L, const char* name, const void* self);

// What a released global becomes.
enum class TLuaReleased {
  kNil,          // the name is gone: a script that tests for it sees nothing
  kDoesNothing,  // a function that does nothing: a script that calls it goes on
};
// A global still bound to self becomes nil or a function that does nothing; a global another
// owner took over since stays as it is.
void LuaReleaseOwnedGlobal(lua_State* L, const char* name, const void* self, TLuaReleased to);

namespace luaowner_detail {

// A member function as upvalue 2 of a bound closure.
template <class C, class M, class R, class... A>
struct TMethodCall {
  M mMethod;
  static int Dispatch(lua_State* L) {
    C* self = static_cast<C*>(LuaOwnedSelf(L));
    if (!self) {
      if constexpr (std::is_void_v<R>) {
        return 0;
      } else {
        LuaPush(L, TLuaArgType<R>{});
        return 1;
      }
    }
    TMethodCall call;
    std::memcpy(&call, lua_touserdata(L, lua_upvalueindex(2)), sizeof call);
    return binding_detail::Invoke<A...>(
        L, [&](auto&&... a) -> R { return (self->*call.mMethod)(std::forward<decltype(a)>(a)...); },
        std::index_sequence_for<A...>{});
  }
};

// Pushes the owner record, then the method as upvalue 2, closes them over dispatch and makes
// the closure the global name.
void SetOwnedMethod(lua_State* L, const char* name, lua_CFunction dispatch, const void* self,
                    std::weak_ptr<const void> alive, const void* method, size_t methodSize);

}  // namespace luaowner_detail

// The member function method of object as the global name, reached through alive (the handle
// of whatever owns object: a member of an owner is bound with its owner's handle).
template <class O, class C, class R, class... A>
void LuaSetOwnedMethod(lua_State* L, const char* name, O* object, R (C::*method)(A...),
                       std::weak_ptr<const void> alive) {
  using B = luaowner_detail::TMethodCall<C, R (C::*)(A...), R, A...>;
  static_assert(std::is_trivially_copyable_v<B>);
  B call{method};
  luaowner_detail::SetOwnedMethod(L, name, &B::Dispatch, static_cast<C*>(object), std::move(alive), &call,
                                  sizeof call);
}

template <class O, class C, class R, class... A>
void LuaSetOwnedMethod(lua_State* L, const char* name, O* object, R (C::*method)(A...) const,
                       std::weak_ptr<const void> alive) {
  using B = luaowner_detail::TMethodCall<const C, R (C::*)(A...) const, R, A...>;
  static_assert(std::is_trivially_copyable_v<B>);
  B call{method};
  luaowner_detail::SetOwnedMethod(L, name, &B::Dispatch, static_cast<const C*>(object), std::move(alive), &call,
                                  sizeof call);
}

}  // namespace QM50
