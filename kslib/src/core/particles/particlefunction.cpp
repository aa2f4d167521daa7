/*
 * Runs a compiled stream of particle operators as a small stack machine over one particle, and
 * implements the operators. RunParticleStream makes the top registers an entry's operands; the
 * operator computes from them and pushes its result over them, where later entries find it, while
 * assignments write into the particle's floats. An operator that returns false ends the stream for
 * that particle, and earlier writes stay. The random generator, the cycle counters and the failure
 * reporter keep their state between runs. TParticleBatch has to match these results bit for bit,
 * so arithmetic and rounding must change in both together.
 */
#include "core/particles/particlefunction.h"

#include <cmath>
#include <cstring>

#include "core/base/color.h"
#include "core/base/debuglog.h"
#include "core/particles/luaparticlesystem.h"
#include "core/base/random.h"

namespace QM50 {

namespace {

// Truncation toward zero; NaN reads as 0 and values beyond the int32 range are clamped.
int32_t Trunc(float f) {
  if (f != f) return 0;
  // As a float this literal is 2147483648, so the largest value that gets past this test is
  // 2147483520, which the cast can hold. Casting a value outside the int32 range would be
  // undefined.
  if (f >= 2147483647.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(f);
}

const char* kSourceFile = "particlefunction.cpp";

TFailure gDefaultFailure;
TFailure* gFailure = &gDefaultFailure;

// Operands of vector arithmetic live in a local buffer of at most 4 floats.
constexpr int32_t kMaxVector = 4;

}  // namespace

// Builds running sums: widths 3, 1, 4 give offsets 0, 3, 4, 8, and the last one is what FloatCount
// returns. The limit of 255 keeps offsets[n] inside its 256 entries. The widths array is kept by
// pointer, so it has to outlive the registers.
void TParticleRegisters::SetWidths(uint8_t* w, int32_t n) {
  if (n < 0) n = 0;
  if (n > 255) n = 255;
  widths = w;
  count = n;
  offsets[0] = 0;
  for (int32_t i = 0; i < n; ++i) offsets[i + 1] = offsets[i] + w[i];
}

// regs points into this object's own arrays, so a memberwise copy of a stack would still work on
// the original's data.
TParticleStack::TParticleStack() {
  regs.data = data;
  regs.widths = widths;
  Reset();
}

// The floats and the higher offsets keep their old contents; Push sets a register's end offset and
// width when it fills that register.
void TParticleStack::Reset() {
  std::memset(widths, 0, sizeof widths);
  regs.offsets[0] = 0;
  regs.count = 0;
}

TFailure::~TFailure() = default;

void TFailure::ReportAt(const str& message, int32_t line, const char* file) {
  DebugLog(str::Format("%s(%d): %s", file ? file : "", line, message));
}

void TFailure::Report(const str& message) { DebugLog(str::Format("%s", message)); }

TFailure* TFailure::Current() { return gFailure; }

// Null brings back the default reporter, which keeps Current from returning null. The reporter is
// not owned here and must outlive its use.
void TFailure::SetCurrent(TFailure* reporter) { gFailure = reporter ? reporter : &gDefaultFailure; }

namespace {
// Serves only as an address that identifies the base class; the class is abstract, so there is
// nothing to create.
TParticleFunction* CreateBase() { return nullptr; }
}  // namespace

TParticleFunction::ClassIdType TParticleFunction::ClassId() { return reinterpret_cast<ClassIdType>(&CreateBase); }

TParticleFunction::~TParticleFunction() = default;

namespace {
// FAssign's work: the value (operand 0) into the member at the offset (operand 1).
inline bool Assign(TParticleRegisters& particle, TParticleEvalContext& c) {
  // Operand 2, the width, has to be present but is not read: the number of floats copied is the
  // width of operand 0. A value of width 3 at offset 5 fills floats 5 to 7.
  if (c.operandCount != 3) return false;
  const int32_t o = Trunc(c.Operand(1)[0]);
  const int32_t w = c.Width(0);
  if (o < 0 || o + w > particle.FloatCount()) return false;
  const float* value = c.Operand(0);
  for (int32_t i = 0; i < w; ++i) particle.data[o + i] = value[i];
  return true;
}
}  // namespace

// Traced for a + b: the first push fills register 0 and leaves base = height = 1, the second
// leaves both at 2. FAdd then pops 2, which moves base back to 0, and its push puts the sum in
// register 0 with height 1.
void RunParticleStream(const TParticleStreamEntry* entries, int32_t count, TParticleRegisters& particle,
                       TParticleEvalContext& context) {
  context.base = 0;
  context.height = 0;
  context.operandCount = 0;
  particle.alive = true;
  for (int32_t i = 0; i < count; ++i) {
    const TParticleStreamEntry& e = entries[i];
    TParticleFunction* op = e.op.get();
    // An entry whose operands are not all on the stack would read registers below its own.
    if (context.height < e.count || !op) return;
    context.Pop(e.count);
    // The push is done here without a virtual call. It must keep giving the same result as the
    // operator's own Evaluate, which other callers can still use.
    if (op->mPushWidth != 0) {
      // A constant or a member, pushed as its Evaluate would.
      const float* value = op->mPushValue;
      if (op->mPushMember >= 0) {
        if (op->mPushMember + op->mPushWidth > particle.FloatCount()) return;
        value = particle.data + op->mPushMember;
      }
      if (!context.Push(value, op->mPushWidth)) return;
    } else if (op->mAssigns) {
      if (!Assign(particle, context)) return;
    } else if (!op->Evaluate(particle, context)) {
      return;
    }
    // After a push base already equals height. An assignment or FDebug pushes nothing, so this is
    // what drops its operands: three operands at height 3 leave height 0.
    context.height = context.base;
  }
}

// Operators that draw share one sequence, so adding, removing or reordering draws changes the
// numbers that later operators get. The fallback is built on first use and keeps its state between
// calls.
TRandom& ParticleRandom() {
  if (TRandom* shared = TLuaParticleSystem::GetSharedRandom()) return *shared;
  static TRandom fallback;
  return fallback;
}

bool FGetParticleParam::Evaluate(TParticleRegisters& particle, TParticleEvalContext& context) {
  if (mOffset >= 0) {
    const int32_t o = mOffset & 0xFF;
    if (o + mWidth > particle.FloatCount()) return false;
    return context.Push(particle.data + o, mWidth);
  }
  // Negative offsets count parameters from -1, so -3 is parameter 2. The parameter is evaluated in
  // the same context and pushes its value into the register this operator would have filled.
  TParticleFunction* p = context.system ? context.system->GetParameter(-mOffset - 1) : nullptr;
  if (!p) return false;
  return p->Evaluate(particle, context);
}

// Width 0 marks a statement: no value is left on the stack.
uint8_t FAssign::GetResultWidth(uint8_t, const uint8_t*) const { return 0; }
bool FAssign::Evaluate(TParticleRegisters& particle, TParticleEvalContext& c) { return Assign(particle, c); }

namespace {
uint8_t FirstWidth(uint8_t count, const uint8_t* widths) { return count > 0 && widths ? widths[0] : 0; }
uint8_t SecondWidth(uint8_t count, const uint8_t* widths) { return count > 1 && widths ? widths[1] : 0; }

// Two operands of one width up to 4.
bool PairOk(const TParticleEvalContext& c) {
  // The width limit protects the local result buffers of the callers, which hold kMaxVector
  // floats.
  return c.operandCount == 2 && c.Width(0) <= kMaxVector && c.Width(1) == c.Width(0);
}
}  // namespace

uint8_t FAdd::GetResultWidth(uint8_t n, const uint8_t* w) const { return FirstWidth(n, w); }
bool FAdd::Evaluate(TParticleRegisters&, TParticleEvalContext& c) {
  if (!PairOk(c)) return false;
  const int32_t w = c.Width(0);
  // Push writes to the place of operand 0, so the result is gathered in a local buffer first.
  float r[kMaxVector];
  for (int32_t i = 0; i < w; ++i) r[i] = c.Operand(0)[i] + c.Operand(1)[i];
  return c.Push(r, w);
}

uint8_t FSub::GetResultWidth(uint8_t n, const uint8_t* w) const { return FirstWidth(n, w); }
bool FSub::Evaluate(TParticleRegisters&, TParticleEvalContext& c) {
  if (!PairOk(c)) return false;
  const int32_t w = c.Width(0);
  float r[kMaxVector];
  for (int32_t i = 0; i < w; ++i) r[i] = c.Operand(0)[i] - c.Operand(1)[i];
  return c.Push(r, w);
}

uint8_t FMul::GetResultWidth(uint8_t n, const uint8_t* w) const { return FirstWidth(n, w); }
bool FMul::Evaluate(TParticleRegisters&, TParticleEvalContext& c) {
  // The scalar has to be the second operand: (2, 4, 6) times 0.5 gives (1, 2, 3), while a scalar
  // followed by a vector fails.
  if (c.operandCount != 2 || c.Width(1) != 1 || c.Width(0) > kMaxVector) return false;
  const int32_t w = c.Width(0);
  const float s = c.Operand(1)[0];
  float r[kMaxVector];
  for (int32_t i = 0; i < w; ++i) r[i] = c.Operand(0)[i] * s;
  return c.Push(r, w);
}

uint8_t FDiv::GetResultWidth(uint8_t n, const uint8_t* w) const { return FirstWidth(n, w); }
bool FDiv::Evaluate(TParticleRegisters&, TParticleEvalContext& c) {
  if (c.operandCount != 2 || c.Width(1) != 1 || c.Width(0) > kMaxVector) return false;
  const int32_t w = c.Width(0);
  const float s = c.Operand(1)[0];
  float r[kMaxVector];
  for (int32_t i = 0; i < w; ++i) r[i] = c.Operand(0)[i] / s;
  return c.Push(r, w);
}

uint8_t FUnm::GetResultWidth(uint8_t n, const uint8_t* w) const { return FirstWidth(n, w); }
bool FUnm::Evaluate(TParticleRegisters&, TParticleEvalContext& c) {
  if (c.operandCount != 1 || c.Width(0) > kMaxVector) return false;
  const int32_t w = c.Width(0);
  float r[kMaxVector];
  for (int32_t i = 0; i < w; ++i) r[i] = -c.Operand(0)[i];
  return c.Push(r, w);
}

// Comparisons yield 1 or 0 as a float, which FExpire can take as its condition. A NaN on either
// side gives 0.
uint8_t FLt::GetResultWidth(uint8_t, const uint8_t*) const { return 1; }
bool FLt::Evaluate(TParticleRegisters&, TParticleEvalContext& c) {
  if (c.operandCount != 2 || c.Width(0) != 1 || c.Width(1) != 1) return false;
  const float r = c.Operand(0)[0] < c.Operand(1)[0] ? 1.0f : 0.0f;
  return c.Push(&r, 1);
}

uint8_t FLe::GetResultWidth(uint8_t, const uint8_t*) const { return 1; }
bool FLe::Evaluate(TParticleRegisters&, TParticleEvalContext& c) {
  if (c.operandCount != 2 || c.Width(0) != 1 || c.Width(1) != 1) return false;
  const float r = c.Operand(0)[0] <= c.Operand(1)[0] ? 1.0f : 0.0f;
  return c.Push(&r, 1);
}

uint8_t FIndex::GetResultWidth(uint8_t, const uint8_t*) const { return 1; }
// Reads one float by a 1-based index. A base that is not negative is a member offset in the
// particle: base 4 with index 2 reads float 5. A negative base names a system parameter.
bool FIndex::Evaluate(TParticleRegisters& particle, TParticleEvalContext& c) {
  if (c.operandCount != 2 || c.Width(0) != 1 || c.Width(1) != 1) return false;
  const float b = c.Operand(0)[0];
  const int32_t k = Trunc(c.Operand(1)[0]);
  const int32_t i = k - 1;
  if (!(b < 0.0f)) {
    // The unsigned conversion lets one comparison reject negative positions too: base 0 with index
    // 0 gives -1, which becomes 4294967295.
    const uint32_t position = static_cast<uint32_t>((Trunc(b) & 0xFF) + i);
    if (position >= static_cast<uint32_t>(particle.FloatCount())) {
      TFailure::Current()->ReportAt(str::Format("Out of range parameter index [%d]", k), __LINE__, kSourceFile);
      return false;
    }
    return c.Push(particle.data + position, 1);
  }
  // The same numbering as in FGetParticleParam: -1 is parameter 0, -3 is parameter 2.
  const int32_t index = -Trunc(b) - 1;
  TParticleFunction* p = c.system ? c.system->GetParameter(index) : nullptr;
  if (!p) return false;
  if (static_cast<uint32_t>(i) >= p->GetResultWidth(0, nullptr)) {
    TFailure::Current()->ReportAt(str::Format("Out of range parameter index [%d] when indexing %s", k, p->GetName()),
                                  __LINE__, kSourceFile);
    return false;
  }
  // Both operands have been read by now, so their registers are given up and the parameter puts
  // its value at base. Pop(1) then makes that value operand 0, from which the component is taken.
  const uint8_t base = c.base;
  c.height = base;
  c.operandCount = 0;
  float value = 0.0f;
  if (p->Evaluate(particle, c)) {
    c.Pop(1);
    if (c.base == base && i < c.Width(0)) value = c.Operand(0)[i];
  }
  // A parameter that fails to evaluate yields 0 here instead of ending the stream. Base and height
  // are put back first so that the push lands in this operator's own register.
  c.base = c.height = base;
  c.Push(&value, 1);
  return true;
}

uint8_t FVIndex::GetResultWidth(uint8_t, const uint8_t*) const { return 1; }
bool FVIndex::Evaluate(TParticleRegisters&, TParticleEvalContext& c) {
  if (c.operandCount != 2) return false;
  // Indices are 1-based: on a value of width 4, index 4 reads the last float, while 0 and 5 fail
  // without a log line.
  const int32_t i = Trunc(c.Operand(1)[0]) - 1;
  if (i < 0 || i >= c.Width(0)) return false;
  const float v = c.Operand(0)[i];
  return c.Push(&v, 1);
}

uint8_t FNewIndex::GetResultWidth(uint8_t, const uint8_t*) const { return 1; }
// Stores x at base + index - 1 in the particle and also leaves x on the stack as the result,
// unlike FAssign. Negative bases, which FIndex reads as parameters, are refused, and so is NaN.
bool FNewIndex::Evaluate(TParticleRegisters& particle, TParticleEvalContext& c) {
  if (c.operandCount != 3 || c.Width(0) != 1 || c.Width(1) != 1 || c.Width(2) != 1) return false;
  const float b = c.Operand(0)[0];
  if (!(b >= 0.0f)) return false;
  // The sum is formed in 64 bits, since a clamped index near the int32 limit plus the base would
  // overflow 32.
  const int64_t position = static_cast<int64_t>(Trunc(b) & 0xFF) + Trunc(c.Operand(1)[0]) - 1;
  if (position < 0 || position >= particle.FloatCount()) return false;
  const float x = c.Operand(2)[0];
  particle.data[position] = x;
  return c.Push(&x, 1);
}

uint8_t FTimeScale::GetResultWidth(uint8_t n, const uint8_t* w) const { return FirstWidth(n, w); }
bool FTimeScale::Evaluate(TParticleRegisters& particle, TParticleEvalContext& c) {
  if (c.operandCount != 1 || c.Width(0) > kMaxVector) return false;
  const int32_t w = c.Width(0);
  // Scales by time / 1000: a value of 10 at time 500 gives 5. Time is rounded to float first,
  // while product and quotient stay in long double and are rounded once at the end. Another order
  // could change the last bit.
  const long double t = static_cast<float>(particle.time);
  float r[kMaxVector];
  for (int32_t i = 0; i < w; ++i) r[i] = static_cast<float>(c.Operand(0)[i] * t / 1000.0L);
  return c.Push(r, w);
}

uint8_t FAge::GetResultWidth(uint8_t, const uint8_t*) const { return 1; }
bool FAge::Evaluate(TParticleRegisters& particle, TParticleEvalContext& c) {
  if (c.operandCount != 0) return false;
  // The time is pushed as it is, without the division by 1000 that FTimeScale applies.
  const float t = static_cast<float>(particle.time);
  return c.Push(&t, 1);
}

uint8_t FExpire::GetResultWidth(uint8_t, const uint8_t*) const { return 1; }
bool FExpire::Evaluate(TParticleRegisters& particle, TParticleEvalContext& c) {
  if (c.operandCount != 1 || c.Width(0) != 1) return false;
  float r = 0.0f;
  // Expiring does not end the stream: later entries still run and may write members. A later
  // FExpire with 0 does not revive the particle, because alive is set to true only at the start of
  // a run.
  if (c.Operand(0)[0] != 0.0f) {
    particle.alive = false;
    r = 1.0f;
  }
  return c.Push(&r, 1);
}

uint8_t FVec::GetResultWidth(uint8_t n, const uint8_t*) const { return n; }
// Joins n scalars into one vector. They already lie next to each other in the stack, so the copy
// takes n floats starting at operand 0, and that is correct only when each operand has width 1.
bool FVec::Evaluate(TParticleRegisters&, TParticleEvalContext& c) {
  const int32_t n = c.operandCount;
  if (n < 1 || n > kMaxVector || c.FloatsFromBase() < n) return false;
  float r[kMaxVector];
  std::memcpy(r, c.Operand(0), sizeof(float) * static_cast<size_t>(n));
  return c.Push(r, n);
}

uint8_t FHSL::GetResultWidth(uint8_t n, const uint8_t* w) const { return FirstWidth(n, w); }
bool FHSL::Evaluate(TParticleRegisters&, TParticleEvalContext& c) {
  // The stream itself stops without a message on failure, so this log line is what tells a
  // script's author about the wrong argument.
  if (c.operandCount != 1) {
    TFailure::Current()->ReportAt(
        str::Format("fHsl: Wrong number of parameters. Expecting 1, found %d", static_cast<int32_t>(c.operandCount)),
        __LINE__, kSourceFile);
    return false;
  }
  if (c.Width(0) != 4) {
    TFailure::Current()->ReportAt("fHsl: Parameter not a Color() value", __LINE__, kSourceFile);
    return false;
  }
  const float* a = c.Operand(0);
  const TVec4 rgb = HslToRgb(a[0], a[1], a[2], a[3]);
  const float r[4] = {rgb.x, rgb.y, rgb.z, rgb.w};
  return c.Push(r, 4);
}

uint8_t FDistance::GetResultWidth(uint8_t, const uint8_t*) const { return 1; }
// Points (1, 2) and (4, 6) differ by 3 and 4, so the result is the root of 25, which is 5.
bool FDistance::Evaluate(TParticleRegisters&, TParticleEvalContext& c) {
  if (!PairOk(c)) return false;
  float sum = 0.0f;
  for (int32_t i = 0; i < c.Width(0); ++i) {
    const float d = c.Operand(0)[i] - c.Operand(1)[i];
    sum += d * d;
  }
  const float r = std::sqrt(sum);
  return c.Push(&r, 1);
}

uint8_t FOpenCycle::GetResultWidth(uint8_t, const uint8_t*) const { return 1; }
// The counter belongs to the operator, not to the particle, so particles that run the same
// operator take successive points. With a = 0, b = 10 and n = 5 the open cycle gives 0, 2, 4, 6, 8
// and the closed one 0, 2.5, 5, 7.5, 10. Just the first float of each operand is used.
bool FOpenCycle::Step(TParticleEvalContext& c, bool closed) {
  if (c.operandCount != 3 || c.Width(0) != c.Width(1) || c.Width(0) < 1 || c.Width(2) < 1) return false;
  const float a = c.Operand(0)[0];
  const float b = c.Operand(1)[0];
  const float n = c.Operand(2)[0];
  const long double divisor = closed ? static_cast<long double>(n) - 1.0L : static_cast<long double>(n);
  // A cycle of one point (closed) or of none stays at a instead of dividing by zero.
  const float s = divisor != 0.0L ? static_cast<float>(static_cast<long double>(mCounter) / divisor) : 0.0f;
  const float r = a + s * (b - a);
  const uint32_t next = mCounter + 1;
  // Wraps after n points. An n of 1 or less puts the counter back to 0 each time, so the result
  // stays at a.
  mCounter = static_cast<float>(next) >= n ? 0 : next;
  return c.Push(&r, 1);
}
bool FOpenCycle::Evaluate(TParticleRegisters&, TParticleEvalContext& c) { return Step(c, false); }
bool FClosedCycle::Evaluate(TParticleRegisters&, TParticleEvalContext& c) { return Step(c, true); }

uint8_t FDebug::GetResultWidth(uint8_t, const uint8_t*) const { return 0; }
// Prints one bracketed group per operand, such as "(1.000000,2.000000) " for a value of width 2,
// and pushes nothing.
bool FDebug::Evaluate(TParticleRegisters&, TParticleEvalContext& c) {
  str text;
  for (int32_t j = 0; j < c.operandCount; ++j) {
    text += "(";
    for (int32_t i = 0; i < c.Width(j); ++i) {
      if (i > 0) text += ",";
      text += str::Format("%f", c.Operand(j)[i]);
    }
    text += ") ";
  }
  TFailure::Current()->Report(str::Format("Particle Values: %s", text));
  return true;
}

uint8_t FAlpha::GetResultWidth(uint8_t, const uint8_t*) const { return 4; }
bool FAlpha::Evaluate(TParticleRegisters&, TParticleEvalContext& c) {
  // Keeps the first three floats and takes the fourth from operand 1, so a value of width 3 grows
  // to 4 and one of width 4 has its last float replaced.
  if (c.operandCount != 2 || c.Width(0) < 3 || c.Width(0) > kMaxVector || c.Width(1) < 1) return false;
  const float* a = c.Operand(0);
  const float r[4] = {a[0], a[1], a[2], c.Operand(1)[0]};
  return c.Push(r, 4);
}

uint8_t FRange::GetResultWidth(uint8_t n, const uint8_t* w) const { return FirstWidth(n, w); }
bool FRange::Evaluate(TParticleRegisters&, TParticleEvalContext& c) {
  if (!PairOk(c)) return false;
  const int32_t w = c.Width(0);
  float r[kMaxVector];
  for (int32_t i = 0; i < w; ++i) {
    // Each component makes its own draw, so a range of width 3 advances the generator three times.
    // For bounds 2 and 6, u = 0.25 gives 3.
    const float u = static_cast<float>(static_cast<double>(ParticleRandom().Next()) * (1.0 / 4294967296.0));
    r[i] = c.Operand(0)[i] + u * (c.Operand(1)[i] - c.Operand(0)[i]);
  }
  return c.Push(r, w);
}

uint8_t FPick::GetResultWidth(uint8_t n, const uint8_t* w) const { return FirstWidth(n, w); }
bool FPick::Evaluate(TParticleRegisters&, TParticleEvalContext& c) {
  const int32_t n = c.operandCount;
  if (n < 1) return false;
  // With three operands a draw of 0.7 gives 2.1 and so picks operand 2. The clamp below covers a
  // product that reaches n. GetResultWidth reports the width of operand 0, so the choices should
  // share one width.
  int32_t index = static_cast<int32_t>(mt_genrand_res53(ParticleRandom()) * n);
  if (index >= n) index = n - 1;
  return c.Push(c.Operand(index), c.Width(index));
}

uint8_t FSelect::GetResultWidth(uint8_t n, const uint8_t* w) const { return SecondWidth(n, w); }
bool FSelect::Evaluate(TParticleRegisters&, TParticleEvalContext& c) {
  if (c.operandCount < 2) return false;
  // The selector counts from 0 and its fraction is dropped: 1.9 picks the second choice, operand
  // 2. With three choices, selector 3 fails and ends the stream.
  const int32_t j = Trunc(c.Operand(0)[0]);
  if (j < 0 || 1 + j >= c.operandCount) return false;
  return c.Push(c.Operand(1 + j), c.Width(1 + j));
}

uint8_t FFade::GetResultWidth(uint8_t n, const uint8_t* w) const { return SecondWidth(n, w); }
// Operands are a time, then values with durations between them. For time 150 and 0, 100, 10, 100,
// 20 the first duration is used up, leaving t = 50 and i = 3. Then f = 0.5 and the result lies
// halfway between 10 and 20, at 15. At time 250 both durations are used up and the last value, 20,
// is held.
bool FFade::Evaluate(TParticleRegisters&, TParticleEvalContext& c) {
  const int32_t n = c.operandCount;
  if (n < 2) return false;
  float t = c.Operand(0)[0];
  if (t < 0.0f) t = 0.0f;
  if (n <= 2) return c.Push(c.Operand(1), c.Width(1));
  const int32_t width = c.Width(1);
  if (width > kMaxVector) return false;
  int32_t i = 1;
  float d = 1.0f;
  do {
    d = c.Operand(i + 1)[0];
    // The test is strict, so a duration of 0 is skipped at once and never becomes the divisor of
    // an interpolation.
    if (d > t) break;
    t = static_cast<float>(t - d);
    i += 2;
  } while (i + 1 < n);
  // Past a trailing duration there is no value: hold the last one.
  if (i >= n) i -= 2;
  // After a break d is greater than t, and f runs from 0 to below 1. If the loop ran out instead,
  // i is at the last value and the next line returns it without using f.
  const float f = static_cast<float>(t / d);
  if (i >= n - 2) return c.Push(c.Operand(i), c.Width(i));
  if (c.Width(i) != width || c.Width(i + 2) != width) return false;
  float r[kMaxVector];
  const float* k0 = c.Operand(i);
  const float* k1 = c.Operand(i + 2);
  for (int32_t j = 0; j < width; ++j) r[j] = k0[j] + f * (k1[j] - k0[j]);
  return c.Push(r, width);
}

uint8_t F2dRadius::GetResultWidth(uint8_t, const uint8_t*) const { return 2; }
// One draw picks the angle, so points lie on the circle of radius r and not inside it: u = 0.25 is
// a quarter turn, about (0, r).
bool F2dRadius::Evaluate(TParticleRegisters&, TParticleEvalContext& c) {
  const int32_t n = c.operandCount;
  if (n < 1 || n > 2 || c.Width(0) != 1 || (n == 2 && c.Width(1) != 2)) return false;
  const float r = c.Operand(0)[0];
  const float u = static_cast<float>(static_cast<double>(ParticleRandom().Next()) * (1.0 / 4294967296.0));
  const float angle = (u + u) * 3.1415927f;
  const float out[2] = {static_cast<float>(std::cos(angle) * r), static_cast<float>(std::sin(angle) * r)};
  return c.Push(out, 2);
}

uint8_t F2dRotation::GetResultWidth(uint8_t, const uint8_t*) const { return 2; }
// Turns an angle in radians into a unit direction: 0 gives (1, 0).
bool F2dRotation::Evaluate(TParticleRegisters&, TParticleEvalContext& c) {
  if (c.operandCount != 1 || c.Width(0) != 1) return false;
  const float a = c.Operand(0)[0];
  const float out[2] = {std::cos(a), std::sin(a)};
  return c.Push(out, 2);
}

}  // namespace QM50
