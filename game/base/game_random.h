#pragma once

// The game's own random generator and the small helpers that draw from it: all gameplay
// randomness (rejection texts, sound variants, random curves, ambient sounds, shuffles).

#include <cstdint>
#include <vector>

namespace QM50 {
class TRandom;
}

// The game-wide generator (seeded at start-up by seed_game_random).
QM50::TRandom& game_random();

// The 32-bit value as a float in [0, 1): value x 2.3283063671497593e-10, rounded to float.
float random_unit_of(uint32_t value);
float random_unit();
// [0, x)
float random_float(float x);
// [-x / 2, x / 2)
float random_centered(float x);
// [centre - width / 2, centre + width / 2)
float random_centered_about(float centre, float width);
// [lower, upper): the upper bound comes first.
float random_float_between(float upper, float lower);
// [0, n - 1] (both unsigned); 0 for n = 0.
int32_t random_int(int32_t n);
// [lower, upper - 1]: the upper bound comes first and is never returned; lower for equal bounds.
int32_t random_int_between(int32_t upper, int32_t lower);
// Fisher-Yates from the back; draws size - 1 values.
void shuffle_ints(std::vector<int32_t>& values);

float abs_float(float x);
// Remainder with the sign of a; 0 for b = 0.
float float_fmod(float a, float b);
float float_mod(float a, float b);
// A channel byte of 0xRRGGBB divided by 256.
float color_red_unit(uint32_t c);
float color_green_unit(uint32_t c);
float color_blue_unit(uint32_t c);
