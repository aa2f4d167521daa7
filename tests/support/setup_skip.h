#pragma once

// A test that needs something tools/setup installs (a program, an SDL driver, Xvfb) skips when it
// is missing on a developer's machine, but fails under CI (CI=true), where a missing piece means
// the set-up is broken and a quiet skip would hide it:
//   if (!HaveOpenssl()) SKIP_OR_FAIL_UNDER_CI("openssl is not installed");
// Like GTEST_SKIP and GTEST_FAIL it returns from the test body.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

inline bool UnderCi() {
  const char* ci = std::getenv("CI");
  return ci && std::strcmp(ci, "true") == 0;
}

// One statement (do/while): an else after it cannot bind to its inner if.
#define SKIP_OR_FAIL_UNDER_CI(message)                                      \
  do {                                                                      \
    if (UnderCi()) {                                                        \
      GTEST_FAIL() << message << " (CI=true, and tools/setup installs it)"; \
    } else {                                                                \
      GTEST_SKIP() << message;                                              \
    }                                                                       \
  } while (false)
