#pragma once

// Native functions and member functions exposed to scripts as plain Lua globals. Each global is
// a C closure whose single upvalue is a full userdata holding a raw copy of what to call (a
// function pointer, or an object pointer and a member-function pointer). Arguments are read
// from stack index 1 on without checks: a missing or unsuitable argument reads as false, 0, the
// empty text, null or a wrapper of nil.

#include <lua.hpp>

#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/script/luatable.h"
#include "core/script/scripttimelimit.h"
#include "core/base/str.h"

namespace QM50 {

inline void* LuaClosureData(lua_State* L) { return lua_touserdata(L, lua_upvalueindex(1)); }

// Argument readers.
template <class T>
struct TLuaArg;

template <>
struct TLuaArg<bool> {
  static bool Read(lua_State* L, int i) { return lua_toboolean(L, i) != 0; }
};
template <>
struct TLuaArg<int> {
  static int Read(lua_State* L, int i) {
    const double d = lua_tonumber(L, i);
    // Truncation toward zero; out-of-range and NaN values are clamped rather than undefined.
    if (!(d > -2147483649.0)) return d != d ? 0 : INT32_MIN;
    if (!(d < 2147483648.0)) return INT32_MAX;
    return static_cast<int>(d);
  }
};
template <>
struct TLuaArg<float> {
  static float Read(lua_State* L, int i) {
    const double d = lua_tonumber(L, i);
    if (d > 3.4028234663852886e38) return __builtin_inff();
    if (d < -3.4028234663852886e38) return -__builtin_inff();
    return static_cast<float>(d);
  }
};
template <>
struct TLuaArg<double> {
  static double Read(lua_State* L, int i) { return lua_tonumber(L, i); }
};
template <>
struct TLuaArg<str> {
  static str Read(lua_State* L, int i) {
    size_t n = 0;
    const char* s = lua_tolstring(L, i, &n);
    return s ? str(s, static_cast<int>(n)) : str();
  }
};
template <>
struct TLuaArg<const char*> {
  static const char* Read(lua_State* L, int i) { return lua_tolstring(L, i, nullptr); }
};
template <>
struct TLuaArg<TLuaTable*> {
  static TLuaTable* Read(lua_State* L, int i) {
    lua_pushvalue(L, i);
    TLuaTable* t = new TLuaTable(L);
    TLuaTable::DeleteLater(t);
    return t;
  }
};

template <class T>
using TLuaArgType = std::remove_cv_t<std::remove_reference_t<T>>;

template <class T>
inline TLuaArgType<T> LuaRead(lua_State* L, int index) {
  return TLuaArg<TLuaArgType<T>>::Read(L, index);
}

// Result pushers.
inline void LuaPush(lua_State* L, bool v) { lua_pushboolean(L, v ? 1 : 0); }
inline void LuaPush(lua_State* L, int v) { lua_pushnumber(L, v); }
inline void LuaPush(lua_State* L, float v) { lua_pushnumber(L, v); }
inline void LuaPush(lua_State* L, double v) { lua_pushnumber(L, v); }
inline void LuaPush(lua_State* L, const str& v) { lua_pushlstring(L, v.c_str(), v.ByteLength()); }

// Keeps the script's argument wrappers alive while a native call that received some runs.
class TLuaTableArgScope {
 public:
  explicit TLuaTableArgScope(lua_State* L);
  ~TLuaTableArgScope();
  TLuaTableArgScope(const TLuaTableArgScope&) = delete;
  TLuaTableArgScope& operator=(const TLuaTableArgScope&) = delete;

 private:
  void* mScript;
};

namespace binding_detail {

template <class... A>
inline constexpr bool kTakesTable = (std::is_same_v<TLuaArgType<A>, TLuaTable*> || ...);

// A text argument as the script passed it: its bytes in the script's string (which the stack
// slot keeps alive during the call) and the address of the text record made from them.
struct TTextSource {
  const char* bytes = nullptr;
  size_t length = 0;
  const char* record = nullptr;
};

// Reads an argument, noting where a text argument came from.
template <class T>
inline TLuaArgType<T> ReadNotingText(lua_State* L, int index, TTextSource& source) {
  if constexpr (std::is_same_v<TLuaArgType<T>, str>) {
    source.bytes = lua_tolstring(L, index, &source.length);
    if (!source.bytes) return str();
    str text(source.bytes, static_cast<int>(source.length));
    source.record = text.c_str();
    return text;
  } else {
    return LuaRead<T>(L, index);
  }
}

// Pushes the script's own string of the argument at index when the result is that argument's
// text unchanged (pushing a copy would hash and look up the same bytes again).
inline bool PushUnchangedText(lua_State* L, const str& result, int index, const TTextSource& source) {
  const char* t = result.c_str();
  if (!source.record || t != source.record || source.length != static_cast<size_t>(result.ByteLength())) return false;
  for (size_t i = 0; i < source.length; ++i)
    if (source.bytes[i] != t[i]) return false;
  lua_pushvalue(L, index);
  return true;
}

// Reads the arguments, calls, pushes the result; returns the result count. A script stopped
// for running too long is stopped here, before the call (see TScriptTimeLimit::CheckStop).
template <class... A, class F, std::size_t... K>
int Invoke(lua_State* L, F&& call, std::index_sequence<K...>) {
  TScriptTimeLimit::CheckStop(L);
  using R = decltype(call(LuaRead<A>(L, 1 + static_cast<int>(K))...));
  auto run = [&]() -> int {
    // Arguments taken by value are moved in (a text argument is not copied again).
    if constexpr (std::is_same_v<TLuaArgType<R>, str> && (std::is_same_v<TLuaArgType<A>, str> || ...)) {
      TTextSource sources[sizeof...(A)];
      std::tuple<TLuaArgType<A>...> args(ReadNotingText<A>(L, 1 + static_cast<int>(K), sources[K])...);
      const str result = call(std::forward<A>(std::get<K>(args))...);
      if (!(PushUnchangedText(L, result, 1 + static_cast<int>(K), sources[K]) || ...)) LuaPush(L, result);
      return 1;
    } else {
      std::tuple<TLuaArgType<A>...> args(LuaRead<A>(L, 1 + static_cast<int>(K))...);
      if constexpr (std::is_void_v<R>) {
        call(std::forward<A>(std::get<K>(args))...);
        return 0;
      } else {
        LuaPush(L, call(std::forward<A>(std::get<K>(args))...));
        return 1;
      }
    }
  };
  if constexpr (kTakesTable<A...>) {
    TLuaTableArgScope scope(L);
    return run();
  } else {
    return run();
  }
}

template <class R, class... A>
struct TFunctionBinding {
  R (*fn)(A...);
  static int Dispatch(lua_State* L) {
    TFunctionBinding b;
    std::memcpy(&b, LuaClosureData(L), sizeof b);
    return Invoke<A...>(L, [&](auto&&... a) -> R { return b.fn(std::forward<decltype(a)>(a)...); },
                        std::index_sequence_for<A...>{});
  }
};

template <class C, class M, class R, class... A>
struct TMethodBinding {
  C* object;
  M method;
  static int Dispatch(lua_State* L) {
    TMethodBinding b;
    std::memcpy(&b, LuaClosureData(L), sizeof b);
    return Invoke<A...>(
        L, [&](auto&&... a) -> R { return (b.object->*b.method)(std::forward<decltype(a)>(a)...); },
        std::index_sequence_for<A...>{});
  }
};

struct TRawBinding {
  lua_CFunction fn;
  static int Dispatch(lua_State* L) {
    TScriptTimeLimit::CheckStop(L);
    TRawBinding b;
    std::memcpy(&b, LuaClosureData(L), sizeof b);
    return b.fn(L);
  }
};

template <class B>
void PushBinding(lua_State* L, const B& b, int extraUpvalues) {
  static_assert(std::is_trivially_copyable_v<B>);
  // What to call is always upvalue 1; further upvalues are not supported.
  (void)extraUpvalues;
  void* ud = lua_newuserdata(L, sizeof b);
  std::memcpy(ud, &b, sizeof b);
  lua_pushcclosure(L, &B::Dispatch, 1);
}

}  // namespace binding_detail

// A raw Lua C function: called with the state, returns its result count.
inline void LuaPushFunction(lua_State* L, lua_CFunction fn, int extraUpvalues = 0) {
  binding_detail::PushBinding(L, binding_detail::TRawBinding{fn}, extraUpvalues);
}

template <class R, class... A>
void LuaPushFunction(lua_State* L, R (*fn)(A...), int extraUpvalues = 0) {
  binding_detail::PushBinding(L, binding_detail::TFunctionBinding<R, A...>{fn}, extraUpvalues);
}

template <class C, class O, class R, class... A>
void LuaPushMethod(lua_State* L, O* object, R (C::*method)(A...), int extraUpvalues = 0) {
  using B = binding_detail::TMethodBinding<C, R (C::*)(A...), R, A...>;
  binding_detail::PushBinding(L, B{static_cast<C*>(object), method}, extraUpvalues);
}

template <class C, class O, class R, class... A>
void LuaPushMethod(lua_State* L, O* object, R (C::*method)(A...) const, int extraUpvalues = 0) {
  using B = binding_detail::TMethodBinding<const C, R (C::*)(A...) const, R, A...>;
  binding_detail::PushBinding(L, B{static_cast<const C*>(object), method}, extraUpvalues);
}

// Registration: the pushed closure becomes the global of the given name.
template <class F>
void LuaRegisterFunction(lua_State* L, const char* name, F fn) {
  LuaPushFunction(L, fn, 0);
  lua_setfield(L, LUA_GLOBALSINDEX, name);
}

// The closure keeps a raw pointer to object and nothing tells it when object goes: use it only
// for a Lua state that dies within the call that registers it (a loader's script run once).
// A function that a longer-lived state may keep is bound through its owner (core/script/luaowner.h:
// LuaSetOwnedMethod), so that a call after the owner went does nothing.
template <class O, class M>
void LuaRegisterMethod(lua_State* L, const char* name, O* object, M method) {
  LuaPushMethod(L, object, method, 0);
  lua_setfield(L, LUA_GLOBALSINDEX, name);
}

}  // namespace QM50
