/*
 * Checks that the program's version string starts with four dotted integers, none of them
 * negative.
 */
#include "host/win32/version.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(ProgramVersion, IsFourDottedNumbers) {
  const char* v = host::ProgramVersion();
  int parts[4] = {-1, -1, -1, -1};
  ASSERT_EQ(std::sscanf(v, "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]), 4) << v;
  for (int p : parts) EXPECT_GE(p, 0);
}
