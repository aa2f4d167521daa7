#pragma once

#include <cstdint>
#include <memory>

#include "core/base/str.h"
#include "core/base/vec.h"

namespace QM50 {

class TLuaParticleSystem;
class TRandom;

// Floats and registers of one evaluation. Used two ways: as the view of one particle (data is
// the particle's block, the registers its members) and as the register stack of a pass.
struct TParticleRegisters {
  float* data = nullptr;
  uint8_t* widths = nullptr;
  int32_t offsets[256] = {};
  int32_t count = 0;
  uint32_t time = 0;
  bool alive = true;

  // Number of floats the registers cover.
  int32_t FloatCount() const { return offsets[count & 0xFF]; }
  // Sets count registers of the given widths and their offsets.
  void SetWidths(uint8_t* w, int32_t n);
};

// The register stack of one pass: 255 registers of up to 4 floats.
struct TParticleStack {
  static constexpr int32_t kRegisters = 255;
  static constexpr int32_t kFloats = 1020;
  float data[kFloats];
  uint8_t widths[kRegisters];
  TParticleRegisters regs;

  TParticleStack();
  // Zeroes the widths for a new pass.
  void Reset();
};

// What an operator works on: the system, the stack and the window of its operands.
struct TParticleEvalContext {
  TLuaParticleSystem* system = nullptr;
  TParticleStack* stack = nullptr;
  uint8_t base = 0;
  uint8_t height = 0;
  uint8_t operandCount = 0;

  // Puts a value of the width in register base; then base = height = base + 1. False (and
  // nothing changed) when the stack has no room for it. Inline: every operator ends with it.
  inline bool Push(const float* values, int32_t width);
  // Makes the top n registers the operands: base = height - n. Nothing when fewer exist.
  void Pop(int32_t n) {
    if (n < 0 || height < n) return;
    base = static_cast<uint8_t>(height - n);
    operandCount = static_cast<uint8_t>(n);
  }

  // Operand j: its first float and its width.
  const float* Operand(int32_t j) const { return stack->regs.data + stack->regs.offsets[base + j]; }
  int32_t Width(int32_t j) const { return stack->widths[base + j]; }
  // Number of floats from operand 0 to the end of the stack's data.
  int32_t FloatsFromBase() const { return TParticleStack::kFloats - stack->regs.offsets[base]; }
};

bool TParticleEvalContext::Push(const float* values, int32_t width) {
  TParticleRegisters& r = stack->regs;
  if (base >= TParticleStack::kRegisters || width < 0 || width > 255) return false;
  const int32_t start = r.offsets[base];
  if (start + width > TParticleStack::kFloats) return false;
  stack->widths[base] = static_cast<uint8_t>(width);
  r.offsets[base + 1] = start + width;
  r.count = base + 1;
  // Values come from the particle or from operands at or above base: a forward copy is safe.
  float* out = r.data + start;
  for (int32_t i = 0; i < width; ++i) out[i] = values[i];
  base = height = static_cast<uint8_t>(base + 1);
  return true;
}

// Writes operator failures to the debug log.
class TFailure {
 public:
  virtual ~TFailure();
  // "<file>(<line>): <message>".
  virtual void ReportAt(const str& message, int32_t line, const char* file);
  virtual void Report(const str& message);

  // The current reporter (never null).
  static TFailure* Current();
  static void SetCurrent(TFailure* reporter);
};

struct TParticleStreamEntry;

// Base of the particle operators. An operator takes its operands from the registers base ..
// base + operandCount - 1 of the stack and leaves its result in register base.
class TParticleFunction {
 public:
  using ClassIdType = const void*;
  using TCreate = TParticleFunction* (*)();

  static ClassIdType ClassId();

  TParticleFunction() = default;
  virtual ~TParticleFunction();

  virtual const char* GetClassName() const { return "TParticleFunction"; }
  virtual bool IsKindOf(ClassIdType id) const { return id == ClassId(); }
  virtual bool IsA(ClassIdType id) const { return IsKindOf(id); }
  // Width of the value Evaluate pushes for operands of these widths; 0 for statements.
  virtual uint8_t GetResultWidth(uint8_t count, const uint8_t* widths) const = 0;
  // False when the operator cannot be applied to its operands.
  virtual bool Evaluate(TParticleRegisters& particle, TParticleEvalContext& context) = 0;

  const str& GetName() const { return mName; }
  void SetName(const str& name) { mName = name; }

 protected:
  friend void RunParticleStream(const TParticleStreamEntry*, int32_t, TParticleRegisters&, TParticleEvalContext&);
  friend class TParticleBatch;
  // Operators that only push a value say so here, so that a stream pushes it without a call:
  // a width of 1..4, and either a particle member's offset (0..255) or, with offset -1, the
  // constant in mPushValue. Width 0: call Evaluate.
  void SetPushes(int16_t memberOffset, uint8_t width, const float* constant) {
    mPushMember = memberOffset;
    mPushWidth = width;
    for (int i = 0; i < width && constant; ++i) mPushValue[i] = constant[i];
  }
  // The assignment (value, offset, width) to a member: done by the stream without a call.
  void SetAssigns() { mAssigns = true; }

 private:
  str mName;
  float mPushValue[4] = {};
  int16_t mPushMember = -1;
  uint8_t mPushWidth = 0;
  bool mAssigns = false;
};

// One compiled operator call: the operator and its operand count, with the operand widths
// known at compile time (inline for up to 3 operands, else in the system's widths pool).
struct TParticleStreamEntry {
  std::shared_ptr<TParticleFunction> op;
  const uint8_t* pooledWidths = nullptr;
  uint8_t inlineWidths[3] = {};
  uint8_t count = 0;

  const uint8_t* GetWidths() const { return count <= 3 ? inlineWidths : pooledWidths; }
};

// Runs a stream over one particle. The particle's alive flag is set true first; an operator
// that fails ends the stream for this particle.
void RunParticleStream(const TParticleStreamEntry* entries, int32_t count, TParticleRegisters& particle,
                       TParticleEvalContext& context);

// The shared generator the random operators draw from.
TRandom& ParticleRandom();

// Operator classes. Each has Create (its class id) and answers its own class name.
#define KS_PARTICLE_FUNCTION(Name)                                                           \
 public:                                                                                     \
  static TParticleFunction* Create() { return new Name(); }                                  \
  static ClassIdType ClassId() { return reinterpret_cast<ClassIdType>(&Name::Create); }      \
  const char* GetClassName() const override { return #Name; }                                \
  bool IsKindOf(ClassIdType id) const override { return id == ClassId() || TParticleFunction::IsKindOf(id); } \
  bool IsA(ClassIdType id) const override { return IsKindOf(id); }                           \
  uint8_t GetResultWidth(uint8_t count, const uint8_t* widths) const override;               \
  bool Evaluate(TParticleRegisters& particle, TParticleEvalContext& context) override;

// A constant of 1 to 4 floats.
template <int N>
class FPush : public TParticleFunction {
 public:
  explicit FPush(const float* values) {
    for (int i = 0; i < N; ++i) mValue[i] = values[i];
    if constexpr (N >= 1 && N <= 4) SetPushes(-1, N, mValue);
  }
  uint8_t GetResultWidth(uint8_t, const uint8_t*) const override { return N; }
  bool Evaluate(TParticleRegisters&, TParticleEvalContext& context) override { return context.Push(mValue, N); }
  const float* GetValue() const { return mValue; }

 private:
  float mValue[N];
};

// A particle member (offset >= 0) or a parameter of the system (offset -1 is parameter 0).
class FGetParticleParam : public TParticleFunction {
 public:
  FGetParticleParam(int16_t offset, uint8_t width) : mOffset(offset), mWidth(width) {
    if (offset >= 0 && width >= 1 && width <= 4) SetPushes(int16_t(offset & 0xFF), width, nullptr);
  }
  uint8_t GetResultWidth(uint8_t, const uint8_t*) const override { return mWidth; }
  bool Evaluate(TParticleRegisters& particle, TParticleEvalContext& context) override;
  int16_t GetOffset() const { return mOffset; }

 private:
  int16_t mOffset;
  uint8_t mWidth;
};

class FAssign : public TParticleFunction {
 public:
  FAssign() { SetAssigns(); }
  KS_PARTICLE_FUNCTION(FAssign)
};
class FAdd : public TParticleFunction { KS_PARTICLE_FUNCTION(FAdd) };
class FSub : public TParticleFunction { KS_PARTICLE_FUNCTION(FSub) };
class FMul : public TParticleFunction { KS_PARTICLE_FUNCTION(FMul) };
class FDiv : public TParticleFunction { KS_PARTICLE_FUNCTION(FDiv) };
class FUnm : public TParticleFunction { KS_PARTICLE_FUNCTION(FUnm) };
class FLt : public TParticleFunction { KS_PARTICLE_FUNCTION(FLt) };
class FLe : public TParticleFunction { KS_PARTICLE_FUNCTION(FLe) };
class FIndex : public TParticleFunction { KS_PARTICLE_FUNCTION(FIndex) };
class FVIndex : public TParticleFunction { KS_PARTICLE_FUNCTION(FVIndex) };
class FNewIndex : public TParticleFunction { KS_PARTICLE_FUNCTION(FNewIndex) };
class FTimeScale : public TParticleFunction { KS_PARTICLE_FUNCTION(FTimeScale) };
class FAge : public TParticleFunction { KS_PARTICLE_FUNCTION(FAge) };
class FExpire : public TParticleFunction { KS_PARTICLE_FUNCTION(FExpire) };
class FVec : public TParticleFunction { KS_PARTICLE_FUNCTION(FVec) };
class FHSL : public TParticleFunction { KS_PARTICLE_FUNCTION(FHSL) };
class FDistance : public TParticleFunction { KS_PARTICLE_FUNCTION(FDistance) };
class FDebug : public TParticleFunction { KS_PARTICLE_FUNCTION(FDebug) };
class FAlpha : public TParticleFunction { KS_PARTICLE_FUNCTION(FAlpha) };
class FRange : public TParticleFunction { KS_PARTICLE_FUNCTION(FRange) };
class FPick : public TParticleFunction { KS_PARTICLE_FUNCTION(FPick) };
class FSelect : public TParticleFunction { KS_PARTICLE_FUNCTION(FSelect) };
class FFade : public TParticleFunction { KS_PARTICLE_FUNCTION(FFade) };
class F2dRadius : public TParticleFunction { KS_PARTICLE_FUNCTION(F2dRadius) };
class F2dRotation : public TParticleFunction { KS_PARTICLE_FUNCTION(F2dRotation) };

// Steps through N evenly spaced points of a .. b, one per evaluation; the open cycle stops
// short of b, the closed one reaches it.
class FOpenCycle : public TParticleFunction {
  KS_PARTICLE_FUNCTION(FOpenCycle)
 protected:
  bool Step(TParticleEvalContext& context, bool closed);
  uint32_t mCounter = 0;
};
class FClosedCycle : public FOpenCycle {
 public:
  static TParticleFunction* Create() { return new FClosedCycle(); }
  static ClassIdType ClassId() { return reinterpret_cast<ClassIdType>(&FClosedCycle::Create); }
  const char* GetClassName() const override { return "FClosedCycle"; }
  bool IsKindOf(ClassIdType id) const override { return id == ClassId() || TParticleFunction::IsKindOf(id); }
  bool IsA(ClassIdType id) const override { return IsKindOf(id); }
  bool Evaluate(TParticleRegisters& particle, TParticleEvalContext& context) override;
};

#undef KS_PARTICLE_FUNCTION

}  // namespace QM50
