#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>

#include "core/base/random.h"

using namespace QM50;

TEST(Random, MatchesTheReferenceOutputs) {
  TRandom r;
  r.Seed(5489);
  EXPECT_EQ(r.Next(), 3499211612u);
  EXPECT_EQ(r.Next(), 581869302u);

  const uint32_t key[4] = {0x123, 0x234, 0x345, 0x456};
  r.SeedArray(key, 4);
  const uint32_t expected[] = {1067595299u, 955945823u, 477289528u, 4107218783u, 4228976476u};
  for (uint32_t e : expected) EXPECT_EQ(r.Next(), e);
}

TEST(Random, SingleSeedFollowsTheStandardEngineAcrossRegenerations) {
  // Several full regenerations of the state, against the standard library's MT19937.
  for (uint32_t seed : {0u, 1u, 5489u, 0xFFFFFFFFu}) {
    TRandom r;
    r.Seed(seed);
    std::mt19937 ref(seed);
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(r.Next(), ref()) << "seed " << seed << " draw " << i;
  }
  TRandom r;
  r.Seed(5489);
  for (int i = 0; i < 9999; ++i) r.Next();
  EXPECT_EQ(r.Next(), 4123659995u);  // the 10000th output
}

TEST(Random, DefaultConstructedGeneratorsRepeatTheirSequence) {
  TRandom a, b;
  TRandom c;
  c.Seed(5489);
  bool differsFromSeed = false;
  for (int i = 0; i < 1000; ++i) {
    const uint32_t v = a.Next();
    EXPECT_EQ(v, b.Next());
    differsFromSeed |= v != c.Next();
  }
  EXPECT_TRUE(differsFromSeed);

  // Reseeding restarts the sequence.
  a.Seed(42);
  b.Seed(42);
  a.Next();
  a.Seed(42);
  EXPECT_EQ(a.Next(), b.Next());
}

TEST(Random, ArraySeedWithoutKeyIsSafe) {
  const uint32_t zero[1] = {0};
  TRandom ref;
  ref.SeedArray(zero, 1);
  const uint32_t first = ref.Next();
  TRandom a, b;
  a.SeedArray(nullptr, 4);
  b.SeedArray(zero, 0);
  EXPECT_EQ(a.Next(), first);
  EXPECT_EQ(b.Next(), first);
}

TEST(Random, Res53UsesTwoDrawsInOrder) {
  TRandom r;
  r.Seed(5489);
  // (3499211612 >> 5) * 2^26 + (581869302 >> 6), over 2^53.
  const double expected = (109350362.0 * 67108864.0 + 9091707.0) / 9007199254740992.0;
  EXPECT_DOUBLE_EQ(mt_genrand_res53(r), expected);
  EXPECT_EQ(r.Next(), 3890346734u);  // the third output: exactly two were used

  for (int i = 0; i < 100000; ++i) {
    const double u = mt_genrand_res53(r);
    ASSERT_GE(u, 0.0);
    ASSERT_LT(u, 1.0);
  }
}

TEST(Random, IntRangeCoversBothEndsEvenly) {
  struct Case {
    int32_t lo, hi;
  };
  // Ranges below and across zero must be as even as positive ones (no rounding of the sum).
  const Case cases[] = {{0, 1}, {-3, 3}, {-5, -1}, {10, 14}};
  const int kDraws = 70000;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "[" << c.lo << ", " << c.hi << "]");
    TRandom r;
    r.Seed(1234);
    std::map<int32_t, int> counts;
    for (int i = 0; i < kDraws; ++i) {
      const int32_t v = random_int_range(r, c.lo, c.hi);
      ASSERT_GE(v, c.lo);
      ASSERT_LE(v, c.hi);
      ++counts[v];
    }
    const int n = c.hi - c.lo + 1;
    ASSERT_EQ(int(counts.size()), n);
    const double expected = double(kDraws) / n;
    for (const auto& [value, count] : counts) EXPECT_NEAR(count, expected, expected * 0.05) << value;
  }
}

TEST(Random, IntRangeEdgeCases) {
  TRandom r;
  for (int i = 0; i < 100; ++i) EXPECT_EQ(random_int_range(r, 3, 3), 3);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(random_int_range(r, -7, -7), -7);
  // An empty range (hi = lo - 1) answers lo, as callers drawing from n - 1 with n = 0 expect.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(random_int_range(r, 0, -1), 0);
  // The full 32-bit range neither overflows nor leaves it.
  bool sawNegative = false, sawPositive = false;
  for (int i = 0; i < 1000; ++i) {
    const int32_t v = random_int_range(r, INT32_MIN, INT32_MAX);
    sawNegative |= v < 0;
    sawPositive |= v > 0;
  }
  EXPECT_TRUE(sawNegative && sawPositive);
}
