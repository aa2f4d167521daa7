/*
 * Turns raw 32-bit draws from one shared generator into floats, integers and shuffles. The float
 * helpers draw through random_unit, the integer ones and the shuffle through random_int. Since
 * they all share one sequence, an added or dropped call shifts the results of later ones.
 */
#include "base/game_random.h"

#include <cmath>

#include "core/base/random.h"

QM50::TRandom& game_random() {
  static QM50::TRandom generator;
  return generator;
}

float random_unit_of(uint32_t value) { return static_cast<float>(value * 2.3283063671497593e-10); }

float random_unit() { return random_unit_of(game_random().Next()); }

float random_float(float x) { return random_unit() * x; }

float random_centered(float x) { return random_float(x) - x / 2.0f; }

float random_centered_about(float centre, float width) { return random_float(width) + centre - width / 2.0f; }

float random_float_between(float upper, float lower) { return lower + random_float(upper - lower); }

int32_t random_int(int32_t n) {
  const uint32_t range = static_cast<uint32_t>(n);
  // Drawn before the zero test, so a call with n = 0 still advances the generator.
  const uint32_t value = game_random().Next();
  if (range == 0) return 0;
  return static_cast<int32_t>(value % range);
}

int32_t random_int_between(int32_t upper, int32_t lower) {
  // Unsigned arithmetic wraps where a signed difference could overflow. Bounds 5 and 2 give span
  // 3, so a draw of 7 yields 2 + 7 % 3 = 3.
  const uint32_t span = static_cast<uint32_t>(upper) - static_cast<uint32_t>(lower);
  return static_cast<int32_t>(static_cast<uint32_t>(lower) + static_cast<uint32_t>(random_int(static_cast<int32_t>(span))));
}

void shuffle_ints(std::vector<int32_t>& values) {
  int32_t n = static_cast<int32_t>(values.size());
  while (n > 1) {
    // j may be the last index itself, so an element can stay in place.
    const int32_t j = random_int(n);
    --n;
    std::swap(values[static_cast<size_t>(n)], values[static_cast<size_t>(j)]);
  }
}

float abs_float(float x) { return std::fabs(x); }

float float_fmod(float a, float b) { return b == 0.0f ? 0.0f : std::fmod(a, b); }

float float_mod(float a, float b) { return float_fmod(a, b); }

float color_red_unit(uint32_t c) { return static_cast<float>((c >> 16) & 0xFF) / 256.0f; }
float color_green_unit(uint32_t c) { return static_cast<float>((c >> 8) & 0xFF) / 256.0f; }
float color_blue_unit(uint32_t c) { return static_cast<float>(c & 0xFF) / 256.0f; }
