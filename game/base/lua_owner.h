#pragma once

// Lua functions bound to a C++ owner (a game object, a manager, a window, the board). Each one is
// a C closure whose upvalue 1 is a record of the owner: its address and a weak handle that
// expires when the owner goes. A script may keep a copy of such a function anywhere (a local, a
// table); once the owner has gone the function does nothing, answers the empty value of its
// result, and writes one line to the log (once per function). Owners without a handle of their
// own derive from lua_owner; objects give their liveness handle (object::lua_alive).

#include <lua.hpp>

#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "core/script/scriptbinding.h"

class lua_owner {
 public:
  // What the functions bound to this owner keep: it expires when the owner goes.
  std::weak_ptr<const void> lua_alive() const { return mLuaAlive; }

 protected:
  lua_owner() = default;
  // A copy is another owner with a handle of its own.
  lua_owner(const lua_owner&) {}
  lua_owner& operator=(const lua_owner&) { return *this; }
  ~lua_owner() = default;

 private:
  std::shared_ptr<char> mLuaAlive = std::make_shared<char>(0);
};

// Pushes a closure of fn bound to self (alive tells when self has gone). A null self pushes fn
// bound to nothing.
void push_owned_function(lua_State* L, const char* name, lua_CFunction fn, const void* self,
                         std::weak_ptr<const void> alive);
// The same, made the global name; a null fn sets the global to nil.
void set_owned_global(lua_State* L, const char* name, lua_CFunction fn, const void* self,
                      std::weak_ptr<const void> alive);
template <class T>
void set_owned_global(lua_State* L, const char* name, lua_CFunction fn, T* self) {
  set_owned_global(L, name, fn, self, self ? self->lua_alive() : std::weak_ptr<const void>());
}
// The owner of the running bound closure; null when it has gone (the first such call of each
// function writes a log line) or when the closure is bound to nothing.
void* owned_self(lua_State* L);
template <class T>
T* owned_self_as(lua_State* L) {
  return static_cast<T*>(owned_self(L));
}
// Whether the value at index is a function bound to self while self lives.
bool owned_function_is(lua_State* L, int index, const void* self);
// Whether the global is a function bound to self while self lives.
bool owned_global_is(lua_State* L, const char* name, const void* self);
// A global still bound to self becomes nil (to_nil) or a function that does nothing; a global
// another owner took over since stays as it is.
void release_owned_global(lua_State* L, const char* name, const void* self, bool to_nil);

namespace lua_owner_detail {

// A member function as upvalue 2 of a bound closure.
template <class C, class M, class R, class... A>
struct method_call {
  M method;
  static int dispatch(lua_State* L) {
    C* self = static_cast<C*>(owned_self(L));
    if (!self) {
      if constexpr (std::is_void_v<R>) {
        return 0;
      } else {
        QM50::LuaPush(L, QM50::TLuaArgType<R>{});
        return 1;
      }
    }
    method_call call;
    std::memcpy(&call, lua_touserdata(L, lua_upvalueindex(2)), sizeof call);
    return QM50::binding_detail::Invoke<A...>(
        L, [&](auto&&... a) -> R { return (self->*call.method)(std::forward<decltype(a)>(a)...); },
        std::index_sequence_for<A...>{});
  }
};

// Pushes the owner record, then the method as upvalue 2, and closes them over dispatch.
void push_owned_method(lua_State* L, const char* name, lua_CFunction dispatch, const void* self,
                       std::weak_ptr<const void> alive, const void* method, size_t method_size);

}  // namespace lua_owner_detail

// The member function method of object as the global name, reached through alive.
template <class O, class C, class R, class... A>
void set_owned_method(lua_State* L, const char* name, O* object, R (C::*method)(A...),
                      std::weak_ptr<const void> alive) {
  using B = lua_owner_detail::method_call<C, R (C::*)(A...), R, A...>;
  static_assert(std::is_trivially_copyable_v<B>);
  B call{method};
  lua_owner_detail::push_owned_method(L, name, &B::dispatch, static_cast<C*>(object), std::move(alive), &call,
                                      sizeof call);
  lua_setfield(L, LUA_GLOBALSINDEX, name);
}

template <class O, class C, class R, class... A>
void set_owned_method(lua_State* L, const char* name, O* object, R (C::*method)(A...) const,
                      std::weak_ptr<const void> alive) {
  using B = lua_owner_detail::method_call<const C, R (C::*)(A...) const, R, A...>;
  static_assert(std::is_trivially_copyable_v<B>);
  B call{method};
  lua_owner_detail::push_owned_method(L, name, &B::dispatch, static_cast<const C*>(object), std::move(alive), &call,
                                      sizeof call);
  lua_setfield(L, LUA_GLOBALSINDEX, name);
}
