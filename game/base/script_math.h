#pragma once

// The integer, bitwise and single-precision math functions the game's scripts call as Lua
// globals, and the start-up form of "script_execute".

#include <cstdint>

#include "core/base/str.h"

struct lua_State;

// Registers math_mod, math_abs, math_floor, math_ceil, math_sqrt, math_pow, math_sin,
// math_cos, math_atan, math_arctg, bitwise_or, bitwise_and, bitwise_xor, bitwise_complement
// and script_execute, in that order.
void register_math_functions(lua_State* L);

// a mod b with truncating division, made non-negative by adding b once; 0 for b = 0 and for
// INT32_MIN mod -1.
int32_t math_mod(int32_t a, int32_t b);
float math_abs(float x);
float math_floor(float x);
float math_ceil(float x);
// 0 for a negative argument.
float math_sqrt(float x);
float math_pow(float x, float y);
float math_sin(float x);
float math_cos(float x);
float math_atan(float x);
// The angle of the vector (x, y) in radians, in (-pi / 2, 3 pi / 2).
float math_arctg(float x, float y);
int32_t bitwise_or(int32_t a, int32_t b);
int32_t bitwise_and(int32_t a, int32_t b);
int32_t bitwise_xor(int32_t a, int32_t b);
int32_t bitwise_complement(int32_t a);
// Runs a script file in the game's script host; its success is not returned to Lua.
void script_execute_startup(QM50::str name);
