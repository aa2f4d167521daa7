#pragma once

#include <cstdint>

#include "core/matrix.h"
#include "core/rect.h"
#include "core/vec.h"

namespace QM50 {

// The parameters of one sprite draw (TTexture::Draw).
class TDrawSpec {
 public:
  // Draw flags.
  enum : int32_t {
    kFlipHorizontal = 0x01,
    kFlipVertical = 0x02,
    kSourceRect = 0x04,     // draw the source rectangle instead of the whole texture
    kOffsetIsOrigin = 0x08, // the offset names the quad's point at the origin, else it is centred
    kFlipInPlace = 0x10,    // mirror inside the quad's own rectangle
    kRotated = 0x20,        // the source region is stored turned by a quarter
  };

  // Identity, scaled when the scale is not 1, with the position as translation.
  TDrawSpec(const TVec2& position, float alpha, float scale, int flags) : alpha(alpha), flags(flags) {
    if (scale != 1.0f) transform.Scale(scale);
    transform.Row(2) = TVec3(position.x, position.y, 1.0f);
  }

  TVec2 GetPosition() const { return TVec2(transform.Row(2).x, transform.Row(2).y); }

  TMat3 transform;
  TVec2 offset;
  TVec4 color{1.0f, 1.0f, 1.0f, 1.0f};
  float alpha = 1.0f;
  TRect source;  // (0, 0, 0, 0): the whole texture
  int32_t flags = 0;
  int32_t blendMode = -1;  // -1 keeps the effect's blend mode
};

}  // namespace QM50
