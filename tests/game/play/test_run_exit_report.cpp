// A running-game test's child that some library ends by exit() says so on its output's first
// line, with the code given, and ends before the leak check: left alone, the leak check's report
// (which begins with an empty line and ends with code 1) would stand where the reason should,
// and a call of exit(0) with nothing leaked would even pass a test that checked nothing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/fresh_data_folder.h"
#include "support/game_run.h"

namespace {

// A block nobody frees: what a run that ends mid-play leaves for the leak check.
void* gLeaked = nullptr;

void EndByExit(int code) {
  use_fresh_data_folder();
  ReportExitCalls();
  gLeaked = std::malloc(64);
  gLeaked = nullptr;
  std::exit(code);
}

TEST(RunExitReport, AnExitCallSaysSoFirstAndFails) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int code : {0, 1}) {
    const std::string first = "^FAILED: the run's process called exit\\(" + std::to_string(code) + "\\)";
    EXPECT_EXIT(EndByExit(code), ::testing::ExitedWithCode(1), first) << "exit(" << code << ")";
  }
}

}  // namespace
