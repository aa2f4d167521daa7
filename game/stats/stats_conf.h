#pragma once

// Reading the managers' tuning tables ("stats_conf", "skip_conf" and their parts): a number
// that is missing or not finite counts as 0, and a sound is loaded only when it is named.

#include <cmath>

#include "core/base/str.h"
#include "core/script/luatable.h"
#include "base/game_sound.h"

inline float conf_number(const QM50::TLuaTable& table, const char* key) {
  const double v = table.GetNumber(key, 0.0);
  return std::isfinite(v) ? float(v) : 0.0f;
}

inline void load_conf_sound(game_sound& sound, const QM50::str& name) {
  if (name.NotEmpty()) sound.load(name, false, 0);
}
