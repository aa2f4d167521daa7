// The math and bitwise globals, called from Lua through their real registration.

#include <gtest/gtest.h>
#include <lua.hpp>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/game_script.h"
#include "base/script_math.h"
#include "core/script/script.h"
#include "support/temp_folder.h"

namespace {

// Calls the math and bitwise functions as a script would, from Lua text run in a state they were
// registered on. Number assigns an expression to a global and reads it back, so a case covers the
// reading of the arguments and the returned value as well as the calculation. The script also
// serves as the game script while a test runs.
class ScriptMath : public ::testing::Test {
 protected:
  ScriptMath() {
    register_math_functions(script.GetState());
    set_game_script(&script);
  }
  // The destructor body runs before the members go, so the global pointer is cleared while the
  // script still exists.
  ~ScriptMath() override { set_game_script(nullptr); }
  double Number(const std::string& expression) {
    script.DoLuaString(("result = " + expression).c_str());
    return script.GetGlobalNumber("result");
  }
  QM50::TScript script;
};

// math_mod takes the C remainder and adds the divisor if that is negative: -1 by 5 gives -1 + 5 =
// 4, and -7 by -5 gives -2 - 5 = -7. The sum wraps at 32 bits, hence 2147483647. A zero or missing
// divisor gives 0, and so does the lowest integer by -1, whose C remainder would overflow.
TEST_F(ScriptMath, IntegerFunctions) {
  const struct {
    const char* expression;
    double expected;
  } cases[] = {
      {"math_mod(-1, 5)", 4},
      {"math_mod(7, 5)", 2},
      {"math_mod(-5, 5)", 0},
      {"math_mod(7, -5)", 2},
      {"math_mod(-7, -5)", -7},
      {"math_mod(7.9, 5)", 2},
      {"math_mod(7, 0)", 0},
      {"math_mod(-2147483648, -1)", 0},
      {"math_mod(-1, -2147483648)", 2147483647},
      {"math_mod('12', '5')", 2},
      {"math_mod(7)", 0},
      {"bitwise_or(12, 3)", 15},
      {"bitwise_and(12, 10)", 8},
      {"bitwise_xor(12, 10)", 6},
      {"bitwise_complement(0)", -1},
      {"bitwise_complement(-1)", 0},
      {"bitwise_or(-2147483648, 1)", -2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(Number(c.expression), c.expected) << c.expression;
}

// math_arctg adds pi when x is negative, so (-1, -1) gives 5*pi/4, while (1, -1) stays at -pi/4
// and is not turned into a positive angle. A missing argument counts as 0, as does the root of a
// negative number.
TEST_F(ScriptMath, FloatFunctions) {
  const float pi = 3.1415927f;
  const struct {
    const char* expression;
    float expected;
  } cases[] = {
      {"math_abs(-2.5)", 2.5f},
      {"math_floor(-2.5)", -3.0f},
      {"math_ceil(-2.5)", -2.0f},
      {"math_floor(2.5)", 2.0f},
      {"math_sqrt(16)", 4.0f},
      {"math_sqrt(-4)", 0.0f},
      {"math_pow(2, 10)", 1024.0f},
      {"math_pow(9, 0.5)", 3.0f},
      {"math_sin(0)", 0.0f},
      {"math_cos(0)", 1.0f},
      {"math_atan(1)", pi / 4},
      {"math_arctg(0, 0)", 4.712389f},
      {"math_arctg(0, 1)", 1.5707964f},
      {"math_arctg(0, -1)", 4.712389f},
      {"math_arctg(-1, 0)", pi},
      {"math_arctg(1, -1)", -pi / 4},
      {"math_arctg(1, 1)", pi / 4},
      {"math_arctg(-1, -1)", 5 * pi / 4},
      {"math_abs()", 0.0f},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(static_cast<float>(Number(c.expression)), c.expected) << c.expression;
}

TEST_F(ScriptMath, ScriptExecuteRunsAFileAndReturnsNothing) {
  const TempFolder scratch("ks_math_");
  ASSERT_FALSE(scratch.path().empty());
  const std::string dir = scratch.string();
  // The stream is a temporary, so the file is written and closed at the end of this statement,
  // before Lua opens it.
  std::ofstream(dir + "/run.lua") << "ran = (ran or 0) + 1\n";
  // select('#', ...) counts the values a call returns: 0 means none at all, where a returned nil
  // would count as 1. The file is called once for r and once inside select, hence the expected
  // count of 2.
  script.DoLuaString(("r = script_execute('::" + dir + "/run.lua') n = select('#', script_execute('::" + dir +
                      "/run.lua'))").c_str());
  EXPECT_EQ(script.GetGlobalNumber("ran"), 2);
  EXPECT_EQ(script.GetGlobalNumber("n"), 0);
  // The assignment follows in the same chunk, so it is reached only if the call raises no Lua
  // error.
  script.DoLuaString("script_execute('::/nonexistent/none.lua') after = 1");
  EXPECT_EQ(script.GetGlobalNumber("after"), 1) << "a missing file does not stop the caller";
}

}  // namespace
