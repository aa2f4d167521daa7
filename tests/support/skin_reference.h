#pragma once

// The skinning of lit vertices written as plainly as it reads: per influence the skin matrix
// moves the position and the normal matrix turns the normal, which is made unit length; the
// weighted sums are the vertex, and the summed normal is made unit length. A vertex none of
// whose influences names a bone of the skin keeps its base position and unit base normal.
// The skin's own loop must agree with it within float rounding (tests) and beat it (bench).

#include <cstddef>
#include <vector>

#include "core/base/matrix.h"
#include "core/models/skinmesh.h"

namespace skin_reference {

inline QM50::TVec3 TurnNormal(const QM50::TMat4& m, const QM50::TVec3& n) {
  const QM50::TVec4 &r0 = m.Row(0), &r1 = m.Row(1), &r2 = m.Row(2);
  return QM50::TVec3(r0.x * n.x + r0.y * n.y + r0.z * n.z, r1.x * n.x + r1.y * n.y + r1.z * n.z,
                     r2.x * n.x + r2.y * n.y + r2.z * n.z);
}

// Skins count vertices of base into out with the skin's current bone matrices.
inline void SkinPNT(const QM50::TVertexPNT* base, const QM50::TSkinWeights* weights, int count,
                    const std::vector<QM50::TSkinBone>& bones, QM50::TVertexPNT* out) {
  for (int v = 0; v < count; ++v) {
    QM50::TVec3 position, normal;
    bool any = false;
    for (int i = 0; i < 4; ++i) {
      const float w = weights[v].weights[i];
      if (w == 0.0f) break;
      const size_t c = weights[v].bones[i];
      if (c >= bones.size()) continue;
      any = true;
      const QM50::TVec3 moved = QM50::TransformPointColumns(bones[c].skin, base[v].position);
      QM50::TVec3 turned = TurnNormal(bones[c].normal, base[v].normal);
      turned.Normalize();
      position += moved * w;
      normal += turned * w;
    }
    if (!any) {
      position = base[v].position;
      normal = base[v].normal;
    }
    normal.Normalize();
    out[v].position = position;
    out[v].normal = normal;
  }
}

}  // namespace skin_reference
