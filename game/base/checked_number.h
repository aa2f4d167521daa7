#pragma once

// Numbers that come from scripts, content files and saves reach C++ integers through here.
// Each use gives the range it can take; a value outside it, or one that is no number at all
// (NaN), is logged with the use's name and clamped into the range (NaN gives the low end).

#include <cstdint>

int32_t checked_int(double value, int32_t lo, int32_t hi, const char* what);
// A packed ARGB colour given as a number: 0 .. 0xFFFFFFFF, whole.
uint32_t checked_color(double value, const char* what);
// A float written into a saved text: infinities and NaN are logged and written as 0.
double finite_or_zero(double value, const char* what);
