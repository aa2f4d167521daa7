/*
 * Drives a TClock against a fake platform time and checks what it reads after each operation. The
 * fixture installs FakeNow as the time source before each test, and the tests move time by
 * assigning gFakeNow, so results don't depend on real delays. Most behaviour is covered by a table
 * of scenarios that RunScenario plays step by step on a new clock; the remaining tests check
 * Pause's return value, the class identity and shared ownership.
 */
#include "core/base/clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QM50::TClock;

namespace {

uint32_t gFakeNow = 0;
uint32_t FakeNow() { return gFakeNow; }

class ClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gFakeNow = 0;
    TClock::SetTimeSource(&FakeNow);
  }
  // The source is set on the class, not on one clock, so without this call FakeNow would stay
  // installed after the test.
  void TearDown() override { TClock::SetTimeSource(nullptr); }
};

// One step of a scenario: move the platform time to `at`, apply `op`, then expect the clock
// to read `reads`.
struct Step {
  uint32_t at;
  std::string op;  // "start", "pause", "reset", "set:<t>", "" (only read)
  int32_t reads;
};

// Each scenario gets its own clock, but gFakeNow still holds the previous scenario's last value
// when Create runs. Time must be set before the operation, since the operation and the read after
// it both happen at that moment. An unrecognised op only reads.
void RunScenario(const std::vector<Step>& steps) {
  auto clock = TClock::Create();
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    gFakeNow = s.at;
    if (s.op == "start") {
      clock->Start();
    } else if (s.op == "pause") {
      clock->Pause();
    } else if (s.op == "reset") {
      clock->Reset();
    } else if (s.op.rfind("set:", 0) == 0) {
      EXPECT_EQ(clock->SetTime(std::stoi(s.op.substr(4))), std::stoi(s.op.substr(4)));
    }
    EXPECT_EQ(clock->GetTime(), s.reads) << "step " << i << " (" << s.op << " at " << s.at << ")";
  }
}

}  // namespace

TEST_F(ClockTest, Scenarios) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  // For example, pausing at 1500 after a start at 1000 holds 500; starting again at 4000 and
  // reading at 4100 gives 500 + 100 = 600. In the wrap case, unsigned subtraction gives 0x100 -
  // 0xFFFFFF00 = 0x200.
  const std::vector<Case> cases = {
      {"new clock stays at 0 until started",
       {{0, "", 0}, {5000, "", 0}, {6000, "start", 0}, {6250, "", 250}}},
      {"pause and resume continue from the paused time",
       {{1000, "start", 0}, {1500, "pause", 500}, {3000, "", 500}, {4000, "start", 500}, {4100, "", 600}}},
      {"second pause keeps the first pause's time",
       {{0, "start", 0}, {300, "pause", 300}, {900, "pause", 300}, {950, "", 300}}},
      {"set time on a running clock runs on from it",
       {{9000, "start", 0}, {10000, "set:2000", 2000}, {10250, "", 2250}}},
      {"set time on a paused clock holds it until started",
       {{0, "start", 0}, {100, "pause", 100}, {200, "set:2000", 2000}, {900, "", 2000},
        {1000, "start", 2000}, {1300, "", 2300}}},
      {"set time before the first start is lost",
       {{0, "set:2000", 2000}, {500, "start", 0}, {700, "", 200}}},
      {"reset then start begins at 0",
       {{0, "start", 0}, {400, "reset", 0}, {1400, "", 0}, {1400, "start", 0}, {1450, "", 50}}},
      {"start on a running clock changes nothing",
       {{0, "start", 0}, {100, "start", 100}, {200, "", 200}}},
      {"platform time wrapping past 2^32",
       {{0xFFFFFF00u, "start", 0}, {0x00000100u, "", 0x200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunScenario(c.steps);
  }
}

TEST_F(ClockTest, PauseReportsWhetherAlreadyPaused) {
  auto clock = TClock::Create();
  EXPECT_TRUE(clock->Pause());  // a new clock is paused
  clock->Start();
  EXPECT_FALSE(clock->Pause());
  EXPECT_TRUE(clock->Pause());
}

TEST_F(ClockTest, IdentityAndSharedSelf) {
  auto clock = TClock::Create();
  EXPECT_STREQ(clock->GetClassName(), "TClock");
  EXPECT_TRUE(clock->IsKindOf(TClock::TypeTag()));
  EXPECT_TRUE(clock->IsA(TClock::TypeTag()));
  EXPECT_FALSE(clock->IsKindOf(nullptr));
  // shared_from_this needs an object that a shared_ptr already owns, so this also depends on how
  // Create hands out the clock.
  EXPECT_EQ(clock->shared_from_this(), clock);
}
