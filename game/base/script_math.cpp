/*
 * Gives Lua scripts 32-bit integer, bitwise and single-precision math under global names. The
 * remainder and the square root answer 0 for arguments the plain operation can't handle; the other
 * math functions pass on what the standard library returns. The script_execute function looks the
 * game script up at each call, so registration does not need it to exist yet.
 */
#include "base/script_math.h"

#include <cmath>

#include "base/game_script.h"
#include "core/base/debuglog.h"
#include "core/script/script.h"
#include "core/script/scriptbinding.h"

using QM50::str;

int32_t math_mod(int32_t a, int32_t b) {
  // Both cases are undefined for % in C++: a zero divisor, and a quotient of 2147483648, which
  // does not fit.
  if (b == 0 || (a == INT32_MIN && b == -1)) return 0;
  // The remainder takes the sign of a: for -7 and 3 it is -1, and adding b below gives 2.
  const int32_t r = a % b;
  if (r >= 0) return r;
  // Added in 64 bits: r + b can leave the 32-bit range for b near INT32_MIN; the result wraps.
  return static_cast<int32_t>(static_cast<int64_t>(r) + b);
}

float math_abs(float x) { return std::fabs(x); }
float math_floor(float x) { return std::floor(x); }
float math_ceil(float x) { return std::ceil(x); }
float math_sqrt(float x) { return x < 0.0f ? 0.0f : std::sqrt(x); }
float math_pow(float x, float y) { return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y))); }
float math_sin(float x) { return std::sin(x); }
float math_cos(float x) { return std::cos(x); }
float math_atan(float x) { return std::atan(x); }

float math_arctg(float x, float y) {
  // No slope exists on the vertical axis, so the angle is given directly; (0, 0) takes the second
  // value.
  if (x == 0.0f) return y > 0.0f ? 1.5707964f : 4.712389f;
  float angle = std::atan(y / x);
  // The arctangent covers only the right half-plane, so a negative x adds pi: (-1, 1) gives -pi /
  // 4 + pi = 3 pi / 4.
  if (x < 0.0f) angle += 3.1415927f;
  return angle;
}

int32_t bitwise_or(int32_t a, int32_t b) { return a | b; }
int32_t bitwise_and(int32_t a, int32_t b) { return a & b; }
int32_t bitwise_xor(int32_t a, int32_t b) { return a ^ b; }
int32_t bitwise_complement(int32_t a) { return ~a; }

void script_execute_startup(str name) {
  QM50::TScript* script = game_script();
  if (!script) {
    QM50::DebugLog(str::Format("script_execute: no game script to run %s in", name));
    return;
  }
  script->DoFile(name);
}

void register_math_functions(lua_State* L) {
  using QM50::LuaRegisterFunction;
  LuaRegisterFunction(L, "math_mod", &math_mod);
  LuaRegisterFunction(L, "math_abs", &math_abs);
  LuaRegisterFunction(L, "math_floor", &math_floor);
  LuaRegisterFunction(L, "math_ceil", &math_ceil);
  LuaRegisterFunction(L, "math_sqrt", &math_sqrt);
  LuaRegisterFunction(L, "math_pow", &math_pow);
  LuaRegisterFunction(L, "math_sin", &math_sin);
  LuaRegisterFunction(L, "math_cos", &math_cos);
  LuaRegisterFunction(L, "math_atan", &math_atan);
  LuaRegisterFunction(L, "math_arctg", &math_arctg);
  LuaRegisterFunction(L, "bitwise_or", &bitwise_or);
  LuaRegisterFunction(L, "bitwise_and", &bitwise_and);
  LuaRegisterFunction(L, "bitwise_xor", &bitwise_xor);
  LuaRegisterFunction(L, "bitwise_complement", &bitwise_complement);
  LuaRegisterFunction(L, "script_execute", &script_execute_startup);
}
