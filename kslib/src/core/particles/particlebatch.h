#pragma once

#include <cstdint>
#include <vector>

#include "core/particles/particlefunction.h"

namespace QM50 {

// A particle stream compiled to run over a batch of particles at once: each operator is applied
// to every particle of the batch before the next one runs, on registers that hold one value per
// particle. This spares the per-particle dispatch of RunParticleStream and lets the arithmetic
// run over arrays. Only streams whose results are bit for bit those of a run particle by
// particle qualify: operators that share no state between particles (no random draws, no
// cycles, no log lines), operand widths that do not depend on the particle, and member writes
// at constant offsets. Any other stream keeps running one particle at a time.
class TParticleBatch {
 public:
  static constexpr int32_t kLanes = 64;

  // Compiles the stream for particle blocks of floatCount floats. False (and nothing to run)
  // when the stream has to run particle by particle.
  bool Compile(const TParticleStreamEntry* entries, int32_t count, int32_t floatCount);
  void Clear();
  bool IsCompiled() const { return mCompiled; }

  // Runs the stream over count blocks (at most kLanes) as RunParticleStream runs it over each
  // block in turn with a view of the time; alive[i] is then block i's alive flag.
  void Run(float* const* blocks, int32_t count, uint32_t time, bool* alive);

 private:
  enum class TKind : uint8_t {
    kConstant,
    kMember,
    kAssign,
    kMove,
    kAdd,
    kSub,
    kMul,
    kDiv,
    kLt,
    kLe,
    kTimeScale,
    kAge,
    kExpire,
    kFade,
  };
  // One operator over the batch. Registers are addressed by their first float in the stack.
  struct TStep {
    TKind kind = TKind::kConstant;
    uint8_t width = 0;   // floats of the result (of the written value for kAssign)
    uint16_t out = 0;    // first float of the result
    uint16_t a = 0;      // first float of the first operand
    uint16_t b = 0;      // first float of the second operand
    int32_t member = 0;  // block offset read (kMember) or written (kAssign)
    uint32_t first = 0;  // kFade: its operands' first floats in mOperands
    uint32_t operands = 0;
    float value[4] = {};  // kConstant
  };

  // The batch's values of stack float f, one per lane.
  float* Lane(int32_t f) { return mRegisters.data() + static_cast<size_t>(f) * kLanes; }
  void RunFade(const TStep& s, int32_t count);

  std::vector<TStep> mSteps;
  std::vector<uint16_t> mOperands;
  std::vector<float> mRegisters;
  bool mCompiled = false;
};

}  // namespace QM50
