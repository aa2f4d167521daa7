// The particle operators on the register stack: arithmetic, fades, cycles, indexes, expiry,
// and the bounds that keep a stream inside its particle and its stack.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/particles/particlefunction.h"

using namespace QM50;

namespace {

// Collects what operators report.
class TRecorder : public TFailure {
 public:
  // Drops the position, so messages from both report functions end up in one list in the order
  // they were made.
  void ReportAt(const str& message, int32_t, const char*) override { lines.push_back(message.c_str()); }
  void Report(const str& message) override { lines.push_back(message.c_str()); }
  std::vector<std::string> lines;
};

// One particle of 10 floats (members of widths 2, 2, 1, 4, 1) and a stack.
struct Machine {
  // The widths add up to the 10 floats of the block and place the members at offsets 0, 2, 4, 5
  // and 9. Change the two together.
  std::vector<uint8_t> widths{2, 2, 1, 4, 1};
  // Starts at zero so that a test can recognise a written float by its being non-zero.
  std::vector<float> block = std::vector<float>(10, 0.0f);
  TParticleStack stack;
  TParticleRegisters view;
  TParticleEvalContext context;

  // The view and the context point into this object's own block and stack. A copied Machine would
  // still work on the original's memory, so tests use it in place.
  Machine() {
    view.SetWidths(widths.data(), static_cast<int32_t>(widths.size()));
    view.data = block.data();
    context.stack = &stack;
  }

  // The value stays empty when the operator fails or does not leave exactly one register, so check
  // ok before indexing it.
  struct Result {
    bool ok;
    std::vector<float> value;
  };

  // Pushes the operands, applies the operator and reads the register it left its result in.
  Result Apply(TParticleFunction& op, const std::vector<std::vector<float>>& operands, uint32_t time = 0) {
    // Only the stack, the time and the alive flag are reset. The block and the operator's own
    // state carry over from one call to the next, which the cycle test relies on.
    stack.Reset();
    context.base = context.height = 0;
    view.time = time;
    view.alive = true;
    for (const auto& o : operands) EXPECT_TRUE(context.Push(o.data(), static_cast<int32_t>(o.size())));
    context.Pop(static_cast<int32_t>(operands.size()));
    // After the pop, base marks the register where the result has to appear. A result counts only
    // if the operator moves base up by exactly one.
    const uint8_t base = context.base;
    Result r{op.Evaluate(view, context), {}};
    if (r.ok && context.base == base + 1) {
      // A register is a run of floats in one shared array: offsets says where it starts and widths
      // how many floats it has.
      const float* at = stack.data + stack.regs.offsets[base];
      r.value.assign(at, at + stack.widths[base]);
    }
    return r;
  }
};

using Operands = std::vector<std::vector<float>>;
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The factories return a new object that the caller owns; the unique_ptr deletes it.
std::unique_ptr<TParticleFunction> Make(TParticleFunction* (*create)()) { return std::unique_ptr<TParticleFunction>(create()); }

TEST(ParticleOperators, ResultsOfOperatorsOverTheirOperands) {
  const std::vector<float> red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
  struct Case {
    const char* what;
    TParticleFunction* (*create)();
    Operands operands;
    // The length of the update in milliseconds. For 98 per second over 20 ms the time scale gives
    // 98 * 20 / 1000 = 1.96.
    uint32_t time;
    bool ok;
    std::vector<float> value;
  };
  // Fade operands are time, first value, then pairs of duration and value. Durations belong to
  // their segment and are not absolute times: at 1000 with durations 500 and 1000, the second
  // segment is (1000 - 500) / 1000 = 0.5 done, halfway from green to blue. A trailing duration
  // without a value is ignored. Note the index bases: vindex counts from 1, select from 0.
  const Case cases[] = {
      {"mul, scalar second", &FMul::Create, {{3, 4}, {2}}, 0, true, {6, 8}},
      {"mul, scalar first fails", &FMul::Create, {{2}, {3, 4}}, 0, false, {}},
      {"div", &FDiv::Create, {{3, 4}, {2}}, 0, true, {1.5f, 2}},
      {"add", &FAdd::Create, {{1, 2}, {10, 20}}, 0, true, {11, 22}},
      {"add of different widths fails", &FAdd::Create, {{1, 2}, {10}}, 0, false, {}},
      {"sub", &FSub::Create, {{1, 2, 3}, {1, 1, 1}}, 0, true, {0, 1, 2}},
      {"unm", &FUnm::Create, {{1, -2}}, 0, true, {-1, 2}},
      {"lt", &FLt::Create, {{1}, {2}}, 0, true, {1}},
      {"lt with NaN", &FLt::Create, {{1}, {kNaN}}, 0, true, {0}},
      {"le with NaN", &FLe::Create, {{kNaN}, {1}}, 0, true, {0}},
      {"le of vectors fails", &FLe::Create, {{1, 2}, {1}}, 0, false, {}},
      {"vindex 1", &FVIndex::Create, {{5, 6}, {1}}, 0, true, {5}},
      {"vindex past the width fails", &FVIndex::Create, {{5, 6}, {3}}, 0, false, {}},
      {"vindex 0 fails", &FVIndex::Create, {{5, 6}, {0}}, 0, false, {}},
      {"time scale of 20 ms", &FTimeScale::Create, {{0, 98}}, 20, true, {0, 98 * 20 / 1000.0f}},
      {"age in an update of 16 ms", &FAge::Create, {}, 16, true, {16}},
      {"age while initialising", &FAge::Create, {}, 0, true, {0}},
      {"vec of scalars", &FVec::Create, {{1}, {2}, {3}}, 0, true, {1, 2, 3}},
      {"vec of five fails", &FVec::Create, {{1}, {2}, {3}, {4}, {5}}, 0, false, {}},
      {"distance", &FDistance::Create, {{0, 0}, {3, 4}}, 0, true, {5}},
      {"hsl red", &FHSL::Create, {{0, 1, 0.5f, 0.25f}}, 0, true, {1, 0, 0, 0.25f}},
      {"hsl light blue", &FHSL::Create, {{2 / 3.0f, 1, 0.75f, 1}}, 0, true, {0.5f, 0.5f, 1, 1}},
      {"alpha", &FAlpha::Create, {{0.1f, 0.2f, 0.3f, 1}, {0.5f}}, 0, true, {0.1f, 0.2f, 0.3f, 0.5f}},
      {"alpha of a vector of two fails", &FAlpha::Create, {{0.1f, 0.2f}, {0.5f}}, 0, false, {}},
      {"select 1", &FSelect::Create, {{1}, {7}, {8, 9}}, 0, true, {8, 9}},
      {"select past the candidates fails", &FSelect::Create, {{2}, {7}, {8, 9}}, 0, false, {}},
      {"select below 0 fails", &FSelect::Create, {{-1}, {7}}, 0, false, {}},
      {"pick of nothing fails", &FPick::Create, {}, 0, false, {}},
      {"pick of one", &FPick::Create, {{4, 5}}, 0, true, {4, 5}},
      {"fade before the first duration", &FFade::Create, {{250}, red, {500}, green, {1000}, blue}, 0, true, {0.5f, 0.5f, 0, 1}},
      {"fade at a duration", &FFade::Create, {{500}, red, {500}, green, {1000}, blue}, 0, true, green},
      {"fade in the second segment", &FFade::Create, {{1000}, red, {500}, green, {1000}, blue}, 0, true, {0, 0.5f, 0.5f, 1}},
      {"fade past the end", &FFade::Create, {{2000}, red, {500}, green, {1000}, blue}, 0, true, blue},
      {"fade at a negative time", &FFade::Create, {{-5}, red, {500}, green, {1000}, blue}, 0, true, red},
      {"fade with a trailing duration", &FFade::Create, {{5000}, red, {500}, green, {1000}}, 0, true, green},
      {"fade of one value", &FFade::Create, {{5}, red}, 0, true, red},
      {"fade without values fails", &FFade::Create, {{5}}, 0, false, {}},
      {"rotation", &F2dRotation::Create, {{0}}, 0, true, {1, 0}},
      {"radius needs a scalar", &F2dRadius::Create, {{1, 2}}, 0, false, {}},
      {"radius with a centre of three fails", &F2dRadius::Create, {{1}, {1, 2, 3}}, 0, false, {}},
  };
  for (const Case& c : cases) {
    // A fresh machine and operator for each case, so no case sees the state of an earlier one.
    Machine m;
    auto op = Make(c.create);
    const Machine::Result r = m.Apply(*op, c.operands, c.time);
    EXPECT_EQ(r.ok, c.ok) << c.what;
    // Nothing to compare when failure was expected, or when an unexpected failure has just been
    // reported.
    if (!c.ok || !r.ok) continue;
    // Fatal, because the loop below indexes both vectors by the expected size.
    ASSERT_EQ(r.value.size(), c.value.size()) << c.what;
    for (size_t i = 0; i < c.value.size(); ++i) EXPECT_NEAR(r.value[i], c.value[i], 1e-5) << c.what << " [" << i << "]";
  }
}

TEST(ParticleOperators, ExpireEndsTheParticleOnlyForANonZeroCondition) {
  struct Case {
    float condition;
    bool alive;
    float result;
  };
  // NaN compares unequal to 0, so it counts as a true condition and ends the particle.
  for (const Case& c : {Case{0, true, 0}, Case{0.5f, false, 1}, Case{kNaN, false, 1}}) {
    Machine m;
    FExpire op;
    const Machine::Result r = m.Apply(op, {{c.condition}});
    // Ending the particle is not a failure: the operator succeeds either way, and its result
    // repeats whether the particle expired.
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(m.view.alive, c.alive) << c.condition;
    EXPECT_EQ(r.value[0], c.result);
  }
}

TEST(ParticleOperators, CyclesStepThroughEvenlySpacedPoints) {
  Machine m;
  // An open cycle leaves out its end: 4 points from 0 to 10 are 10 / 4 = 2.5 apart, and the fifth
  // call is back at 0. The position lives in the operator, so the same object is applied each
  // time.
  FOpenCycle open;
  std::vector<float> got;
  for (int i = 0; i < 5; ++i) got.push_back(m.Apply(open, {{0}, {10}, {4}}).value.at(0));
  EXPECT_EQ(got, (std::vector<float>{0, 2.5f, 5, 7.5f, 0}));

  // A closed cycle includes its end: 5 points are 10 / (5 - 1) = 2.5 apart, so 10 itself is
  // reached before the sixth call wraps to 0.
  FClosedCycle closed;
  got.clear();
  for (int i = 0; i < 6; ++i) got.push_back(m.Apply(closed, {{0}, {10}, {5}}).value.at(0));
  EXPECT_EQ(got, (std::vector<float>{0, 2.5f, 5, 7.5f, 10, 0}));

  // A closed cycle of one point stays at its start instead of dividing zero by zero.
  FClosedCycle single;
  EXPECT_EQ(m.Apply(single, {{3}, {10}, {1}}).value.at(0), 3);
}

TEST(ParticleOperators, IndexIsBoundedByTheParticleAndReportsOutOfRange) {
  TRecorder recorder;
  TFailure::SetCurrent(&recorder);
  Machine m;
  // Each float holds ten times its own index, so the value read tells which float it came from.
  for (int i = 0; i < 10; ++i) m.block[i] = float(i) * 10;
  FIndex index;
  // Member at offset 0 of width 2: k = 3 reads the particle's float 2.
  Machine::Result r = m.Apply(index, {{0}, {3}});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.value[0], 20);
  // The index counts from 1, so 0 + 11 - 1 = 10 is one past the last float. The bound is the whole
  // particle, not the member's width of 2.
  EXPECT_FALSE(m.Apply(index, {{0}, {11}}).ok);
  ASSERT_EQ(recorder.lines.size(), 1u);
  EXPECT_EQ(recorder.lines[0], "Out of range parameter index [11]");

  FHSL hsl;
  // Two operands fail on their number; the next call has one operand, but only three floats wide,
  // and fails on its type. Each adds one line to the recorder.
  EXPECT_FALSE(m.Apply(hsl, {{1, 1, 1, 1}, {1}}).ok);
  EXPECT_FALSE(m.Apply(hsl, {{1, 1, 1}}).ok);
  ASSERT_EQ(recorder.lines.size(), 3u);
  EXPECT_EQ(recorder.lines[1], "fHsl: Wrong number of parameters. Expecting 1, found 2");
  EXPECT_EQ(recorder.lines[2], "fHsl: Parameter not a Color() value");

  FDebug debug;
  EXPECT_TRUE(m.Apply(debug, {{1.5f}, {2, 3}}).ok);
  EXPECT_EQ(recorder.lines.back(), "Particle Values: (1.500000) (2.000000,3.000000) ");
  // The recorder is a local object, so it must be uninstalled before it goes out of scope.
  TFailure::SetCurrent(nullptr);
}

// Writes land inside the particle or nowhere.
TEST(ParticleOperators, WritesOutsideTheParticleFail) {
  struct Case {
    const char* what;
    TParticleFunction* (*create)();
    Operands operands;
    bool ok;
    int written;  // float index that changed, -1 none
  };
  // Assign takes value, offset and size; newindex takes the member's offset, an index from 1 and
  // the value, so 5 + 2 - 1 = 6 is written and 5 + 6 - 1 = 10 is refused. An assignment that would
  // cross the end writes nothing at all, not even the part that fits.
  const Case cases[] = {
      {"assign inside", &FAssign::Create, {{7}, {9}, {1}}, true, 9},
      {"assign across the end", &FAssign::Create, {{7, 8}, {9}, {2}}, false, -1},
      {"assign far out", &FAssign::Create, {{7}, {250}, {1}}, false, -1},
      {"assign negative", &FAssign::Create, {{7}, {-1}, {1}}, false, -1},
      {"newindex inside", &FNewIndex::Create, {{5}, {2}, {7}}, true, 6},
      {"newindex past the end", &FNewIndex::Create, {{5}, {6}, {7}}, false, -1},
      {"newindex negative base", &FNewIndex::Create, {{-1}, {1}, {7}}, false, -1},
  };
  for (const Case& c : cases) {
    Machine m;
    auto op = Make(c.create);
    EXPECT_EQ(m.Apply(*op, c.operands).ok, c.ok) << c.what;
    // Looks at all ten floats, so a write to the wrong place is caught as well as a missing one.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(m.block[i] != 0, i == c.written) << c.what << " float " << i;
  }
}

TEST(ParticleOperators, StreamAddsGravityToTheVelocityMember) {
  Machine m;
  m.block[2] = 3;  // velocity (3, 5) at offset 2
  m.block[3] = 5;
  const float gravity[2] = {0, 98};
  const float offset = 2, size = 2;
  std::vector<TParticleStreamEntry> stream;
  // The count is the number of operands that the entry takes off the stack. Entries share
  // ownership of their operator, so copying part of a stream below is cheap and valid.
  auto add = [&](std::shared_ptr<TParticleFunction> op, uint8_t n) {
    TParticleStreamEntry e;
    e.op = std::move(op);
    e.count = n;
    stream.push_back(e);
  };
  // The stack runs through (3, 5), then (0, 98) on top, which the time scale turns into (0, 1.96).
  // The sum is (3, 6.96); with offset 2 and size 2 above it, the assignment writes it back to
  // floats 2 and 3.
  add(std::make_shared<FGetParticleParam>(2, 2), 0);
  add(std::make_shared<FPush<2>>(gravity), 0);
  add(std::shared_ptr<TParticleFunction>(FTimeScale::Create()), 1);
  add(std::shared_ptr<TParticleFunction>(FAdd::Create()), 2);
  add(std::make_shared<FPush<1>>(&offset), 0);
  add(std::make_shared<FPush<1>>(&size), 0);
  add(std::shared_ptr<TParticleFunction>(FAssign::Create()), 3);
  m.view.time = 20;
  RunParticleStream(stream.data(), int32_t(stream.size()), m.view, m.context);
  EXPECT_FLOAT_EQ(m.block[2], 3);
  EXPECT_FLOAT_EQ(m.block[3], 5 + 1.96f);

  // An entry whose operands are missing ends the stream instead of reading below the stack.
  std::vector<TParticleStreamEntry> broken(stream.begin() + 3, stream.end());
  m.block[3] = 5;
  RunParticleStream(broken.data(), int32_t(broken.size()), m.view, m.context);
  EXPECT_FLOAT_EQ(m.block[3], 5);

  // A member read beyond the particle fails.
  FGetParticleParam beyond(9, 2);
  EXPECT_FALSE(m.Apply(beyond, {}).ok);
}

TEST(ParticleOperators, TheStackRefusesAPushBeyondItsRegisters) {
  Machine m;
  const float v[4] = {1, 2, 3, 4};
  // The cap of 1000 ends the loop even if a push is never refused, so the test fails instead of
  // hanging.
  int pushed = 0;
  while (m.context.Push(v, 1) && pushed < 1000) ++pushed;
  EXPECT_EQ(pushed, TParticleStack::kRegisters);
  // Floats run out before registers with wide values.
  Machine wide;
  pushed = 0;
  const std::vector<float> big(200, 1.0f);
  while (wide.context.Push(big.data(), 200) && pushed < 1000) ++pushed;
  // The division rounds down: a value that fits only in part is refused as a whole.
  EXPECT_EQ(pushed, TParticleStack::kFloats / 200);
}

}  // namespace
