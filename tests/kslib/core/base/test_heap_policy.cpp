#include <gtest/gtest.h>

#include <thread>

#include "core/base/heappolicy.h"

using namespace QM50;

// The policy is applied once per process: the application applies it at start, and a second
// call (a test harness, a benchmark that applies it as the game has it) changes nothing.
TEST(HeapPolicy, AppliesOnceAndGivesBackOnRequest) {
  THeapPolicy::Apply();
  EXPECT_TRUE(THeapPolicy::IsApplied());
  EXPECT_FALSE(THeapPolicy::Apply()) << "a second call applies nothing";
  std::thread other([] { EXPECT_FALSE(THeapPolicy::Apply()); });
  other.join();
  EXPECT_TRUE(THeapPolicy::IsApplied());

  const uint64_t before = THeapPolicy::GetGiveBackCountForTest();
  THeapPolicy::GiveBack();
  EXPECT_EQ(THeapPolicy::GetGiveBackCountForTest(), before + 1);
}
