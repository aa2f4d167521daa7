#include "core/particles/particlebatch.h"

#include <algorithm>
#include <typeinfo>

namespace QM50 {

namespace {

// Truncation toward zero as the operators do it; NaN reads as 0, the int32 range is clamped.
int32_t Trunc(float f) {
  if (f != f) return 0;
  if (f >= 2147483647.0f) return INT32_MAX;
  if (f <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(f);
}

template <class T>
bool Is(const TParticleFunction& op) {
  return typeid(op) == typeid(T);
}

}  // namespace

void TParticleBatch::Clear() {
  mSteps.clear();
  mOperands.clear();
  mRegisters.clear();
  mCompiled = false;
}

bool TParticleBatch::Compile(const TParticleStreamEntry* entries, int32_t count, int32_t floatCount) {
  Clear();
  constexpr int32_t kRegisters = TParticleStack::kRegisters;
  constexpr int32_t kFloats = TParticleStack::kFloats;
  // The stack as every particle's run leaves it after each entry: widths and offsets of the
  // registers, and the constants pushed (a member write takes its offset from one).
  uint8_t widths[kRegisters] = {};
  int32_t offsets[kRegisters + 1] = {};
  bool known[kRegisters] = {};
  float constant[kRegisters] = {};
  int32_t height = 0;
  int32_t used = 0;
  std::vector<TStep> steps;
  std::vector<uint16_t> operands;

  // TParticleEvalContext::Push for a value of the width in register base: false when it does
  // not fit, which ends every particle's run at that entry.
  const auto push = [&](int32_t base, int32_t width) {
    if (base >= kRegisters || width < 0 || width > 255) return false;
    const int32_t start = offsets[base];
    if (start + width > kFloats) return false;
    widths[base] = static_cast<uint8_t>(width);
    offsets[base + 1] = start + width;
    known[base] = false;
    used = std::max(used, start + width);
    height = base + 1;
    return true;
  };

  for (int32_t i = 0; i < count; ++i) {
    const TParticleStreamEntry& e = entries[i];
    const TParticleFunction* op = e.op.get();
    // The checks below that fail for every particle alike end the stream there, as they end
    // each particle's run; the ones that would depend on the particle leave it unbatched.
    if (height < e.count || !op) break;
    const int32_t n = e.count;
    const int32_t base = height - n;
    const auto W = [&](int32_t j) { return static_cast<int32_t>(widths[base + j]); };
    const auto O = [&](int32_t j) { return static_cast<uint16_t>(offsets[base + j]); };
    TStep s;
    s.out = O(0);
    s.a = O(0);
    s.b = n > 1 ? O(1) : O(0);
    int32_t result = -1;  // width pushed; -1: none

    if (op->mPushWidth != 0) {
      const int32_t w = op->mPushWidth;
      if (op->mPushMember >= 0) {
        if (op->mPushMember + w > floatCount) break;
        s.kind = TKind::kMember;
        s.member = op->mPushMember;
      } else {
        s.kind = TKind::kConstant;
        std::copy(op->mPushValue, op->mPushValue + 4, s.value);
      }
      s.width = static_cast<uint8_t>(w);
      if (!push(base, w)) break;
      steps.push_back(s);
      if (s.kind == TKind::kConstant) {
        known[base] = true;
        constant[base] = s.value[0];
      }
      continue;
    }
    if (op->mAssigns) {
      if (n != 3) break;
      if (W(1) < 1 || !known[base + 1]) return false;
      const int32_t o = Trunc(constant[base + 1]);
      const int32_t w = W(0);
      if (o < 0 || o + w > floatCount) break;
      s.kind = TKind::kAssign;
      s.width = static_cast<uint8_t>(w);
      s.member = o;
      steps.push_back(s);
      height = base;
      continue;
    }

    if (Is<FAdd>(*op) || Is<FSub>(*op)) {
      if (n != 2 || W(0) > 4 || W(1) != W(0)) break;
      s.kind = Is<FAdd>(*op) ? TKind::kAdd : TKind::kSub;
      result = W(0);
    } else if (Is<FMul>(*op) || Is<FDiv>(*op)) {
      if (n != 2 || W(1) != 1 || W(0) > 4) break;
      s.kind = Is<FMul>(*op) ? TKind::kMul : TKind::kDiv;
      result = W(0);
    } else if (Is<FLt>(*op) || Is<FLe>(*op)) {
      if (n != 2 || W(0) != 1 || W(1) != 1) break;
      s.kind = Is<FLt>(*op) ? TKind::kLt : TKind::kLe;
      result = 1;
    } else if (Is<FTimeScale>(*op)) {
      if (n != 1 || W(0) > 4) break;
      s.kind = TKind::kTimeScale;
      result = W(0);
    } else if (Is<FAge>(*op)) {
      if (n != 0) break;
      s.kind = TKind::kAge;
      result = 1;
    } else if (Is<FExpire>(*op)) {
      if (n != 1 || W(0) != 1) break;
      s.kind = TKind::kExpire;
      result = 1;
    } else if (Is<FVec>(*op)) {
      // The operands' floats, already in place.
      if (n < 1 || n > 4 || kFloats - offsets[base] < n) break;
      if (!push(base, n)) break;
      continue;
    } else if (Is<FAlpha>(*op)) {
      if (n != 2 || W(0) < 3 || W(0) > 4 || W(1) < 1) break;
      // The colour's first three floats stay; the alpha moves next to them.
      const bool move = W(0) == 4;
      s.kind = TKind::kMove;
      s.out = static_cast<uint16_t>(O(0) + 3);
      s.a = O(1);
      s.width = 1;
      if (!push(base, 4)) break;
      if (move) steps.push_back(s);
      continue;
    } else if (Is<FFade>(*op)) {
      if (n < 2) break;
      // The time and the durations are read as numbers: an operand without a float would read
      // whatever the stack holds there.
      if (W(0) < 1) return false;
      if (n == 2) {
        s.kind = TKind::kMove;
        s.a = O(1);
        result = W(1);
      } else {
        if (W(1) > 4) break;
        for (int32_t j = 2; j < n; ++j)
          if ((j % 2 == 0 && W(j) < 1) || (j % 2 == 1 && W(j) != W(1))) return false;
        s.kind = TKind::kFade;
        s.first = static_cast<uint32_t>(operands.size());
        s.operands = static_cast<uint32_t>(n);
        for (int32_t j = 0; j < n; ++j) operands.push_back(O(j));
        result = W(1);
      }
    } else {
      return false;
    }
    s.width = static_cast<uint8_t>(result);
    if (!push(base, result)) break;
    steps.push_back(s);
  }
  mSteps = std::move(steps);
  mOperands = std::move(operands);
  mRegisters.assign(static_cast<size_t>(std::max(used, 1)) * kLanes, 0.0f);
  mCompiled = true;
  return true;
}

void TParticleBatch::RunFade(const TStep& s, int32_t count) {
  const uint16_t* o = mOperands.data() + s.first;
  const int32_t n = static_cast<int32_t>(s.operands);
  const int32_t width = s.width;
  const float* time = Lane(o[0]);
  for (int32_t lane = 0; lane < count; ++lane) {
    float t = time[lane];
    if (t < 0.0f) t = 0.0f;
    int32_t i = 1;
    float d = 1.0f;
    do {
      d = Lane(o[i + 1])[lane];
      if (d > t) break;
      t = static_cast<float>(t - d);
      i += 2;
    } while (i + 1 < n);
    if (i >= n) i -= 2;
    const float f = static_cast<float>(t / d);
    float r[4];
    if (i >= n - 2) {
      for (int32_t k = 0; k < width; ++k) r[k] = Lane(o[i] + k)[lane];
    } else {
      for (int32_t k = 0; k < width; ++k) {
        const float k0 = Lane(o[i] + k)[lane];
        const float k1 = Lane(o[i + 2] + k)[lane];
        r[k] = k0 + f * (k1 - k0);
      }
    }
    for (int32_t k = 0; k < width; ++k) Lane(s.out + k)[lane] = r[k];
  }
}

void TParticleBatch::Run(float* const* blocks, int32_t count, uint32_t time, bool* alive) {
  const int32_t n = std::clamp(count, 0, kLanes);
  for (int32_t i = 0; i < n; ++i) alive[i] = true;
  if (!mCompiled) return;
  const float age = static_cast<float>(time);
  const long double seconds = age;
  // Results are written component by component in rising order: a result starts at its first
  // operand's float, and every float still to be read lies above the one written.
  for (const TStep& s : mSteps) {
    const int32_t w = s.width;
    switch (s.kind) {
      case TKind::kConstant:
        for (int32_t k = 0; k < w; ++k) std::fill_n(Lane(s.out + k), n, s.value[k]);
        break;
      case TKind::kMember:
        for (int32_t k = 0; k < w; ++k) {
          float* r = Lane(s.out + k);
          const int32_t m = s.member + k;
          for (int32_t i = 0; i < n; ++i) r[i] = blocks[i][m];
        }
        break;
      case TKind::kAssign:
        for (int32_t k = 0; k < w; ++k) {
          const float* x = Lane(s.a + k);
          const int32_t m = s.member + k;
          for (int32_t i = 0; i < n; ++i) blocks[i][m] = x[i];
        }
        break;
      case TKind::kMove:
        for (int32_t k = 0; k < w; ++k) std::copy_n(Lane(s.a + k), n, Lane(s.out + k));
        break;
      case TKind::kAdd:
      case TKind::kSub:
        for (int32_t k = 0; k < w; ++k) {
          float* r = Lane(s.out + k);
          const float* x = Lane(s.a + k);
          const float* y = Lane(s.b + k);
          if (s.kind == TKind::kAdd) {
            for (int32_t i = 0; i < n; ++i) r[i] = x[i] + y[i];
          } else {
            for (int32_t i = 0; i < n; ++i) r[i] = x[i] - y[i];
          }
        }
        break;
      case TKind::kMul:
      case TKind::kDiv: {
        // The scalar lies above the vector's floats; a copy spares the loops their alias checks.
        float y[kLanes];
        std::copy_n(Lane(s.b), n, y);
        for (int32_t k = 0; k < w; ++k) {
          float* r = Lane(s.out + k);
          const float* x = Lane(s.a + k);
          if (s.kind == TKind::kMul) {
            for (int32_t i = 0; i < n; ++i) r[i] = x[i] * y[i];
          } else {
            for (int32_t i = 0; i < n; ++i) r[i] = x[i] / y[i];
          }
        }
        break;
      }
      case TKind::kLt:
      case TKind::kLe: {
        float* r = Lane(s.out);
        const float* y = Lane(s.b);
        if (s.kind == TKind::kLt) {
          for (int32_t i = 0; i < n; ++i) r[i] = r[i] < y[i] ? 1.0f : 0.0f;
        } else {
          for (int32_t i = 0; i < n; ++i) r[i] = r[i] <= y[i] ? 1.0f : 0.0f;
        }
        break;
      }
      case TKind::kTimeScale:
        for (int32_t k = 0; k < w; ++k) {
          float* r = Lane(s.out + k);
          for (int32_t i = 0; i < n; ++i) r[i] = static_cast<float>(r[i] * seconds / 1000.0L);
        }
        break;
      case TKind::kAge:
        std::fill_n(Lane(s.out), n, age);
        break;
      case TKind::kExpire: {
        float* r = Lane(s.out);
        for (int32_t i = 0; i < n; ++i) {
          const bool expired = r[i] != 0.0f;
          if (expired) alive[i] = false;
          r[i] = expired ? 1.0f : 0.0f;
        }
        break;
      }
      case TKind::kFade:
        RunFade(s, n);
        break;
    }
  }
}

}  // namespace QM50
