#pragma once

#include <cstdint>

namespace QM50 {

// The 32-bit Mersenne Twister (MT19937) with its reference seeding routines. A
// default-constructed generator is seeded from a fixed key, so it repeats the same sequence in
// every run until it is seeded again.
class TRandom {
 public:
  TRandom();

  // Reference single-word seeding.
  void Seed(uint32_t seed);
  // Reference array seeding. A null key or a count below 1 seeds as the one-word key {0}.
  void SeedArray(const uint32_t* key, int32_t count);
  // The next tempered 32-bit output.
  uint32_t Next();

 private:
  static constexpr int kStateSize = 624;
  uint32_t mState[kStateSize];
  int32_t mIndex;  // next word to temper; above 623 the state is regenerated first
};

// Uniform double in [0, 1) with 53 random bits, from two successive outputs.
double mt_genrand_res53(TRandom& rng);
// Integer in [lo, hi], both ends included: lo + trunc(u * (hi - lo + 1)) with u from
// mt_genrand_res53. Only the product is truncated, so ranges below zero are as even as any.
int32_t random_int_range(TRandom& rng, int32_t lo, int32_t hi);

}  // namespace QM50
