#include "core/base/vec.h"

#include "core/base/color.h"

namespace QM50 {

TVec4::TVec4(const TColor& c) { SetFromBytes(c.GetRed(), c.GetGreen(), c.GetBlue(), c.GetAlpha()); }

namespace {
// Determinant of columns i, j, k of the three rows a, b, c.
float Det3(const float* a, const float* b, const float* c, int i, int j, int k) {
  return a[i] * (b[j] * c[k] - b[k] * c[j]) - a[j] * (b[i] * c[k] - b[k] * c[i]) +
         a[k] * (b[i] * c[j] - b[j] * c[i]);
}
}  // namespace

TVec4 Cross(const TVec4& a, const TVec4& b, const TVec4& c) {
  const float ra[4] = {a.x, a.y, a.z, a.w};
  const float rb[4] = {b.x, b.y, b.z, b.w};
  const float rc[4] = {c.x, c.y, c.z, c.w};
  return TVec4(Det3(ra, rb, rc, 1, 2, 3), -Det3(ra, rb, rc, 0, 2, 3), Det3(ra, rb, rc, 0, 1, 3),
               -Det3(ra, rb, rc, 0, 1, 2));
}

}  // namespace QM50
