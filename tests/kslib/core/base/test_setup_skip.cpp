// SKIP_OR_FAIL_UNDER_CI (tests/support/setup_skip.h): a missing piece of the set-up skips the
// test on a developer's machine and fails it under CI=true.

#include "support/scoped_env.h"
#include "support/setup_skip.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Stays false unless control runs past the macro; reset for each case.
bool gAfterTheMacro = false;

// The macro ends the function it stands in. Keeping it in a helper lets the calling test go on and
// inspect the result.
void NeedsMissingTool() {
  SKIP_OR_FAIL_UNDER_CI("frobtool is not installed");
  gAfterTheMacro = true;
}

TEST(SetupSkip, SkipsOnADevelopersMachineAndFailsUnderCi) {
  struct Case {
    // An absent value means CI is unset, a case kept apart from CI set to an empty text.
    std::optional<std::string> ci;
    testing::TestPartResult::Type expected;
  };
  const Case cases[] = {
      {std::nullopt, testing::TestPartResult::kSkip},
      {"false", testing::TestPartResult::kSkip},
      {"", testing::TestPartResult::kSkip},
      {"true", testing::TestPartResult::kFatalFailure},
  };
  for (const Case& c : cases) {
    const std::string label = c.ci ? "CI=" + *c.ci : "CI unset";
    ScopedEnv env("CI", c.ci);
    gAfterTheMacro = false;
    testing::TestPartResultArray results;
    {
      // Collects results in the array instead of reporting them. The inner scope must close before
      // the checks below, or their own failures would be swallowed as well.
      testing::ScopedFakeTestPartResultReporter reporter(
          testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      NeedsMissingTool();
    }
    // Fatal, because the next line reads entry 0.
    ASSERT_EQ(results.size(), 1) << label;
    const testing::TestPartResult& r = results.GetTestPartResult(0);
    EXPECT_EQ(r.type(), c.expected) << label;
    EXPECT_NE(std::string(r.message()).find("frobtool is not installed"), std::string::npos) << label << ": " << r.message();
    EXPECT_FALSE(gAfterTheMacro) << label << ": the test body goes on after the macro";
  }
}

}  // namespace
