// The game's random helpers and the random timer, over the game generator with fixed seeds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/game_frame_time.h"
#include "base/game_random.h"
#include "base/game_utils.h"
#include "base/random_timer.h"
#include "core/base/random.h"

namespace {

// Checks the random helpers and random_timer against the one generator the game shares. The
// fixture seeds it before each test, so the draws repeat from run to run, and sets the global
// frame time back to zero afterwards, because the timer counts down by it. Where the number of
// draws matters, a test copies the generator and advances the copy beside it.
class RandomHelpers : public ::testing::Test {
 protected:
  RandomHelpers() { seed_game_random_fixed(1234); }
  ~RandomHelpers() override { set_game_frame_time(0.0f); }
};

TEST_F(RandomHelpers, UnitConversionStaysBelowOne) {
  EXPECT_EQ(random_unit_of(0), 0.0f);
  EXPECT_LT(random_unit_of(0xFFFFFFFFu), 1.0f);
  // Turned straight into a float, 0xFFFFFFFF rounds up to 2^32 and would give exactly 1; the
  // helper must stop at the largest float below 1, or a scaled draw could reach its upper bound.
  EXPECT_EQ(random_unit_of(0xFFFFFFFFu), std::nextafter(1.0f, 0.0f));
  EXPECT_FLOAT_EQ(random_unit_of(0x80000000u), 0.5f);
}

TEST_F(RandomHelpers, DrawsStayInTheirRanges) {
  struct range_case {
    const char* what;
    float (*draw)();
    float low, high;  // [low, high)
  };
  // The two bounds may come in either order: (10, 2) draws from 2 to 9. Equal bounds give that
  // value, and random_int(0) gives 0. For the centered draws the argument is the full width, so 3
  // means 1.5 to either side.
  const range_case cases[] = {
      {"random_unit", [] { return random_unit(); }, 0.0f, 1.0f},
      {"random_float(4)", [] { return random_float(4.0f); }, 0.0f, 4.0f},
      {"random_centered(3)", [] { return random_centered(3.0f); }, -1.5f, 1.5f},
      {"random_centered_about(10, 2)", [] { return random_centered_about(10.0f, 2.0f); }, 9.0f, 11.0f},
      {"random_float_between(10, 2)", [] { return random_float_between(10.0f, 2.0f); }, 2.0f, 10.0f},
      {"random_int(1)", [] { return static_cast<float>(random_int(1)); }, 0.0f, 1.0f},
      {"random_int(0)", [] { return static_cast<float>(random_int(0)); }, 0.0f, 1.0f},
      {"random_int_between(10, 2)", [] { return static_cast<float>(random_int_between(10, 2)); }, 2.0f, 10.0f},
      {"random_int_between(5, 5)", [] { return static_cast<float>(random_int_between(5, 5)); }, 5.0f, 6.0f},
  };
  for (const auto& c : cases) {
    // Both start far outside the ranges, so the first draw replaces them.
    float lowest = 1e9f, highest = -1e9f;
    for (int i = 0; i < 2000; ++i) {
      const float v = c.draw();
      lowest = std::min(lowest, v);
      highest = std::max(highest, v);
    }
    EXPECT_GE(lowest, c.low) << c.what;
    EXPECT_LT(highest, c.high) << c.what;
    // The draws cover the range (for ranges of more than one value).
    if (c.high - c.low > 1.0f) {
      // For whole numbers this is strict: random_int_between(10, 2) can spread by 9 - 2 = 7 at
      // most and must exceed 8 * 0.8 = 6.4, so both ends have to come up.
      EXPECT_GT(highest - lowest, (c.high - c.low) * 0.8f) << c.what;
    }
  }
  std::vector<int> seen(8, 0);
  // Subtracting 2 maps the values 2 to 9 onto the indices 0 to 7.
  for (int i = 0; i < 2000; ++i) ++seen[static_cast<size_t>(random_int_between(10, 2) - 2)];
  for (int n : seen) EXPECT_GT(n, 0) << "every value of [2, 9] comes up";
}

TEST_F(RandomHelpers, ShuffleIsAPermutationDrawingSizeMinusOneValues) {
  // The copy starts in the same state as the game's generator. If it gives the same next value
  // after three steps, the shuffle drew exactly three.
  QM50::TRandom copy = game_random();
  std::vector<int32_t> values{0, 1, 2, 3};
  shuffle_ints(values);
  std::vector<int32_t> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int32_t>{0, 1, 2, 3}));
  for (int i = 0; i < 3; ++i) copy.Next();
  EXPECT_EQ(copy.Next(), game_random().Next()) << "three draws for four elements";

  copy = game_random();
  std::vector<int32_t> one{7};
  shuffle_ints(one);
  EXPECT_EQ(one, std::vector<int32_t>{7});
  EXPECT_EQ(copy.Next(), game_random().Next()) << "no draw for one element";
}

TEST_F(RandomHelpers, SeedingRepeatsTheSequence) {
  seed_game_random_fixed(99);
  const uint32_t a = game_random().Next();
  seed_game_random_fixed(99);
  EXPECT_EQ(game_random().Next(), a);
  // A plain generator with the same seed gives the same first value, so the seed reaches the
  // game's generator unchanged.
  QM50::TRandom reference;
  reference.Seed(99);
  EXPECT_EQ(reference.Next(), a);
}

// float_fmod keeps the sign of the dividend, so -7.5 by 2 leaves -1.5, and it gives 0 for a zero
// divisor, where the standard fmod gives NaN. Colour channels are divided by 256: 0x80 is exactly
// 0.5 and 0xFF is 255/256, just short of 1.
TEST(FloatHelpers, Table) {
  const struct {
    const char* what;
    float value, expected;
  } cases[] = {
      {"abs_float(-2.5)", abs_float(-2.5f), 2.5f},
      {"float_fmod(7.5, 2)", float_fmod(7.5f, 2.0f), 1.5f},
      {"float_fmod(-7.5, 2)", float_fmod(-7.5f, 2.0f), -1.5f},
      {"float_fmod(3, 0)", float_fmod(3.0f, 0.0f), 0.0f},
      {"float_mod(5, 3)", float_mod(5.0f, 3.0f), 2.0f},
      {"color_red_unit(0xFF0000)", color_red_unit(0xFF0000), 0.99609375f},
      {"color_green_unit(0x008000)", color_green_unit(0x008000), 0.5f},
      {"color_blue_unit(0x0000FF)", color_blue_unit(0x0000FF), 0.99609375f},
      {"color_red_unit(0x00FFFF)", color_red_unit(0x00FFFF), 0.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(c.value, c.expected) << c.what;
}

TEST_F(RandomHelpers, TimerDurationsFollowBaseAndSpread) {
  random_timer timer;
  // Base 13 and spread 3 mean half the spread to either side: from 11.5 up to, but not including,
  // 14.5.
  timer.set(13.0f, 3.0f);
  for (int i = 0; i < 500; ++i) {
    timer.restart();
    EXPECT_GE(timer.duration(), 11.5f);
    EXPECT_LT(timer.duration(), 14.5f);
    EXPECT_TRUE(timer.is_running());
    EXPECT_FLOAT_EQ(timer.fraction_left(), 1.0f);
  }
}

TEST_F(RandomHelpers, TimerFiresOnceAndStaysRunOut) {
  random_timer timer;
  timer.set(1.0f, 0.0f);
  timer.restart();
  // (frame time, update result, remaining after, fired flag taken)
  const struct {
    float dt;
    bool fires;
    float remaining;
  } steps[] = {{0.5f, false, 0.5f}, {0.4f, false, 0.1f}, {0.3f, true, -0.2f}, {0.3f, false, -0.2f}, {0.0f, false, -0.2f}};
  // The timer counts 1.0, 0.5, 0.1, -0.2 and fires in the step that passes zero. After that it
  // stands still at -0.2 and does not fire again, whatever the frame time.
  for (const auto& s : steps) {
    set_game_frame_time(s.dt);
    EXPECT_EQ(timer.update(), s.fires) << s.dt;
    EXPECT_NEAR(timer.remaining(), s.remaining, 1e-6f);
  }
  // The fraction is not held at zero: -0.2 left of 1.0 is below it.
  EXPECT_LT(timer.fraction_left(), 0.0f);
  EXPECT_FALSE(timer.is_running());
  // The fired flag is kept apart from update's result: it waits until it is taken, and taking it
  // clears it.
  EXPECT_TRUE(timer.take_fired());
  EXPECT_FALSE(timer.take_fired());
  timer.restart();
  timer.reset();
  EXPECT_FALSE(timer.is_running());
  // Five seconds would run out the one-second timer if reset had left it running.
  set_game_frame_time(5.0f);
  EXPECT_FALSE(timer.update()) << "a reset timer does not fire";
  EXPECT_FALSE(timer.take_fired());
  EXPECT_FLOAT_EQ(timer.duration(), 1.0f);
}

}  // namespace
