#pragma once

#include <cstdint>

#include "core/matrix.h"
#include "core/rect.h"
#include "core/vec.h"

namespace QM50 {

// How one texture is drawn in 2D: where, how transformed, tinted and which part of it.
class TDrawSpec {
 public:
  // Flag 8 is what every window class adds; 0x10 asks for the no-flip centre rule.
  TDrawSpec(const TVec2& position, float alpha, float scale, int flags)
      : alpha(alpha), scale(scale), flags(flags) {
    transform.Row(2) = TVec3(position.x, position.y, 1.0f);
  }

  TVec2 GetPosition() const { return TVec2(transform.Row(2).x, transform.Row(2).y); }

  TVec2 offset;          // added to the position before the transform
  TMat3 transform;       // identity translated to the position
  TVec4 color{1.0f, 1.0f, 1.0f, 1.0f};
  float alpha = 1.0f;
  float scale = 1.0f;
  int flags = 0;
  bool wholeTexture = true;  // source: the whole texture unless a rectangle is set
  TRect source;
};

}  // namespace QM50
