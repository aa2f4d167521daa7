#include "core/render/vertexarray.h"

namespace QM50 {

namespace {

// Texture-corner selection per quad corner: (u from, v from).
constexpr int kUvCorner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// value x 255 truncated toward zero; out-of-range and NaN inputs are kept within int.
int Scale255(float v) {
  v *= 255.0f;
  if (!(v == v)) return 0;
  if (v > 1e9f) return 1000000000;
  if (v < -1e9f) return -1000000000;
  return int(v);
}

TColor PackColor(float alpha, const TVec3& color) {
  int a = Scale255(alpha);
  a = a < 0 ? 0 : (a > 255 ? 255 : a);
  return TColor(Scale255(color.x) & 0xFF, Scale255(color.y) & 0xFF, Scale255(color.z) & 0xFF, a);
}

}  // namespace

void BuildQuadVertices(TVertex* out, const TVec2 corners[4], const TVec2 uv[2], float alpha, const TVec3& color) {
  // Opaque white, most sprites' colour, packs to every bit set.
  const bool white = alpha == 1.0f && color.x == 1.0f && color.y == 1.0f && color.z == 1.0f;
  const TColor c = white ? TColor(0xFFFFFFFFu) : PackColor(alpha, color);
  for (int i = 0; i < 4; ++i) {
    out[i].color = c;
    out[i].position = TVec3(corners[i].x, corners[i].y, 0.1f);
    out[i].uv = TVec2(uv[kUvCorner[i][0]].x, uv[kUvCorner[i][1]].y);
  }
}

void BuildTransformedQuadVertices(const TVec2& offset, TVertex* out, TVec2 corners[4], const TVec2 uv[2], const TMat3& transform,
                                  float alpha, const TVec3& color) {
  for (int i = 0; i < 4; ++i) corners[i] = TransformPoint(corners[i], transform);
  BuildQuadVertices(out, corners, uv, alpha, color);
  for (int i = 0; i < 4; ++i) {
    out[i].position.x += offset.x;
    out[i].position.y += offset.y;
  }
}

}  // namespace QM50
