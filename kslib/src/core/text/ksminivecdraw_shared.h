// Private to core/text: what the files of the text drawer (ksminivecdraw*.cpp) share.

#pragma once

#include <cmath>
#include <cstdint>

#include "core/text/ksminivecdraw.h"

namespace QM50::minivec {

// The replacement for the renderer's drawing that is installed (TKsMiniVecDraw::SetBackend).
TKsVecDrawBackend& Backend();

// Pen positions beyond this many pixels are off any target; they are held there instead of
// overflowing.
constexpr float kPenLimit = 1 << 28;

inline int32_t FloorDiv(int32_t a, int32_t b) {
  int32_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

inline int32_t RoundHalfAway(float v) {
  const float r = std::round(v);
  return r > kPenLimit ? int32_t(kPenLimit) : (r < -kPenLimit ? -int32_t(kPenLimit) : int32_t(r));
}

}  // namespace QM50::minivec
