// Numbers from scripts, content and saves on their way into C++ integers and saved texts: every
// value outside its range, NaN and the infinities land inside the range with one log line naming
// the use; values inside pass unchanged and unlogged.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "base/checked_number.h"
#include "support/file_tree.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

class CheckedNumber : public FileTreeTest {};

TEST_F(CheckedNumber, IntegersLandInTheirRangeAndOnlyOutsideValuesAreLogged) {
  struct Case {
    double value;
    int32_t lo, hi;
    int32_t expected;
    bool logged;
  };
  const Case cases[] = {
      {5.0, 1, 4096, 5, false},
      {1.0, 1, 4096, 1, false},                  // the low end itself
      {4096.0, 1, 4096, 4096, false},            // the high end itself
      {4096.75, 1, 4096, 4096, false},           // a fraction above the high end truncates to it
      {4097.0, 1, 4096, 4096, true},
      {0.0, 1, 4096, 1, true},
      {0.5, 1, 4096, 1, true},                   // below the low end though it truncates to 0
      {-1e300, -4096, 4096, -4096, true},
      {1e300, -4096, 4096, 4096, true},
      {kInf, 0, 256, 256, true},
      {-kInf, 0, 256, 0, true},
      {kNaN, 0, 768, 0, true},                   // no number at all: the low end
      {2147483647.0, INT32_MIN, INT32_MAX, INT32_MAX, false},
      {2147483648.0, INT32_MIN, INT32_MAX, INT32_MAX, true},  // would overflow a plain cast
      {-2147483649.0, INT32_MIN, INT32_MAX, INT32_MIN, true},
      {-3.9, -4096, 4096, -3, false},            // truncation toward zero, as a cast does
  };
  for (const Case& c : cases) {
    const size_t before = Log().size();
    EXPECT_EQ(checked_int(c.value, c.lo, c.hi, "test use"), c.expected) << c.value;
    const std::string added = Log().substr(before);
    EXPECT_EQ(added.find("test use:") != std::string::npos, c.logged) << c.value << ": " << added;
  }
}

TEST_F(CheckedNumber, ColoursAreWholeArgbValues) {
  struct Case {
    double value;
    uint32_t expected;
    bool logged;
  };
  const Case cases[] = {
      {0.0, 0u, false},
      {double(0xFF336699u), 0xFF336699u, false},
      {4294967295.0, 0xFFFFFFFFu, false},
      {4294967296.0, 0u, true},  // one past 32 bits
      {-1.0, 0u, true},
      {kNaN, 0u, true},
      {kInf, 0u, true},
  };
  for (const Case& c : cases) {
    const size_t before = Log().size();
    EXPECT_EQ(checked_color(c.value, "tint"), c.expected) << c.value;
    EXPECT_EQ(Log().substr(before).find("tint:") != std::string::npos, c.logged) << c.value;
  }
}

TEST_F(CheckedNumber, OnlyFiniteFloatsAreWrittenToASave) {
  EXPECT_EQ(finite_or_zero(-2.5, "speed"), -2.5);
  EXPECT_EQ(finite_or_zero(std::numeric_limits<double>::max(), "speed"), std::numeric_limits<double>::max());
  EXPECT_EQ(Log().find("speed:"), std::string::npos);
  for (const double bad : {kNaN, kInf, -kInf}) {
    const size_t before = Log().size();
    EXPECT_EQ(finite_or_zero(bad, "speed"), 0.0);
    EXPECT_NE(Log().substr(before).find("speed: "), std::string::npos) << bad;
  }
  EXPECT_NE(Log().find("cannot be saved; 0 is written"), std::string::npos);
}

}  // namespace
