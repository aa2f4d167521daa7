/*
 * Produces a repeatable stream of 32-bit numbers from a 624-word state and derives doubles and
 * integer ranges from it. Seeding leaves the index past the last word, so the first Next rebuilds
 * the whole block, and later calls temper one word each until it is used up. Every draw advances
 * the shared state without locking.
 */
#include "core/base/random.h"

#include <algorithm>

namespace QM50 {

TRandom::TRandom() : mState{}, mIndex(kStateSize + 1) {
  static const uint32_t kDefaultKey[4] = {0xd4c4cf4bu, 0x3e2019a7u, 0xe6489797u, 0x5746fcb5u};
  SeedArray(kDefaultKey, 4);
}

void TRandom::Seed(uint32_t seed) {
  mState[0] = seed;
  for (int i = 1; i < kStateSize; ++i)
    mState[i] = 1812433253u * (mState[i - 1] ^ (mState[i - 1] >> 30)) + uint32_t(i);
  mIndex = kStateSize;
}

void TRandom::SeedArray(const uint32_t* key, int32_t count) {
  static const uint32_t kZeroKey[1] = {0};
  if (key == nullptr || count < 1) {
    key = kZeroKey;
    count = 1;
  }
  Seed(19650218u);
  int i = 1;
  int32_t j = 0;
  // The longer of the two lengths is used, so that each state word and each key word takes part.
  for (int32_t k = std::max<int32_t>(kStateSize, count); k > 0; --k) {
    mState[i] = (mState[i] ^ ((mState[i - 1] ^ (mState[i - 1] >> 30)) * 1664525u)) + key[j] +
                uint32_t(j);
    if (++i >= kStateSize) {
      mState[0] = mState[kStateSize - 1];
      i = 1;
    }
    if (++j >= count) j = 0;
  }
  for (int k = kStateSize - 1; k > 0; --k) {
    mState[i] = (mState[i] ^ ((mState[i - 1] ^ (mState[i - 1] >> 30)) * 1566083941u)) - uint32_t(i);
    if (++i >= kStateSize) {
      mState[0] = mState[kStateSize - 1];
      i = 1;
    }
  }
  // The set top bit keeps the state from being all zeros, which would yield zeros forever.
  mState[0] = 0x80000000u;
}

uint32_t TRandom::Next() {
  constexpr int kShift = 397;
  constexpr uint32_t kUpper = 0x80000000u, kLower = 0x7fffffffu, kTwist = 0x9908b0dfu;
  if (mIndex > kStateSize - 1) {
    for (int k = 0; k < kStateSize; ++k) {
      const uint32_t y = (mState[k] & kUpper) | (mState[(k + 1) % kStateSize] & kLower);
      // The update is in place and depends on ascending order: from k = 227 the shifted index
      // wraps to words already renewed.
      mState[k] = mState[(k + kShift) % kStateSize] ^ (y >> 1) ^ ((y & 1u) ? kTwist : 0u);
    }
    mIndex = 0;
  }
  uint32_t y = mState[mIndex++];
  y ^= y >> 11;
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= y >> 18;
  return y;
}

double mt_genrand_res53(TRandom& rng) {
  // The shifts keep 27 and 26 bits, so a * 2^26 + b stays below 2^53 and is exact in a double.
  const uint32_t a = rng.Next() >> 5;
  const uint32_t b = rng.Next() >> 6;
  return (double(a) * 67108864.0 + double(b)) * (1.0 / 9007199254740992.0);
}

int32_t random_int_range(TRandom& rng, int32_t lo, int32_t hi) {
  // Computed in double because hi - lo can exceed int32_t. For -2 to 2 the span is 5; a draw of
  // 0.5 gives 2.5, cut to 2, so the result is 0.
  const double span = (double(hi) - double(lo)) + 1.0;
  const double offset = mt_genrand_res53(rng) * span;
  // |offset| < 2^32, so the truncated value and the sum fit in 64 bits; for hi >= lo the sum
  // lies in [lo, hi].
  return static_cast<int32_t>(int64_t(lo) + static_cast<int64_t>(offset));
}

}  // namespace QM50
