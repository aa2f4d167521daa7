#pragma once

#include "core/base/vec.h"

namespace QM50 {

// 3x3 matrix, three rows. As a 2-D affine transform rows 0 and 1 hold the linear part and
// row 2 the translation (tx, ty, 1); points are row vectors multiplied from the left.
class TMat3 {
 public:
  TMat3() = default;  // identity
  TMat3(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
        float m22);

  void SetIdentity() { *this = TMat3(); }
  TVec3& Row(int n) { return mRows[n]; }
  const TVec3& Row(int n) const { return mRows[n]; }

  // out = a * b. out may be a or b.
  static void Multiply(TMat3& out, const TMat3& a, const TMat3& b);
  // out's 2x2 linear part = a's linear part * b's; out keeps a's translation row and ignores
  // b's translation. out may be a or b.
  static void MultiplyLinear(TMat3& out, const TMat3& a, const TMat3& b);
  // Rows (cos, sin, 0), (-sin, cos, 0), (0, 0, 1): a positive angle turns +x toward +y.
  static TMat3 MakeRotation(float radians);

  // Rotation and scale act on the linear part only, so a transform that already holds a
  // position turns and scales about that position.
  void Rotate(float radians);
  void Scale(float sx, float sy);
  void Scale(float s) { Scale(s, s); }

 private:
  TVec3 mRows[3] = {TVec3(1, 0, 0), TVec3(0, 1, 0), TVec3(0, 0, 1)};
};

// (x, y, 1) * m: the point with translation.
inline TVec2 TransformPoint(const TVec2& p, const TMat3& m) {
  const TVec3 &r0 = m.Row(0), &r1 = m.Row(1), &r2 = m.Row(2);
  return TVec2(p.x * r0.x + p.y * r1.x + r2.x, p.x * r0.y + p.y * r1.y + r2.y);
}
// (x, y, 0) * m: a direction, without translation.
TVec2 TransformVector(const TVec2& v, const TMat3& m);

// 4x4 matrix, four rows, row-vector convention: p' = p * M, translation in row 3.
class TMat4 {
 public:
  TMat4() = default;  // identity
  TMat4(float m00, float m01, float m02, float m03, float m10, float m11, float m12, float m13,
        float m20, float m21, float m22, float m23, float m30, float m31, float m32, float m33);
  TMat4(const TVec4& r0, const TVec4& r1, const TVec4& r2, const TVec4& r3)
      : mRows{r0, r1, r2, r3} {}

  TVec4& Row(int n) { return mRows[n]; }
  const TVec4& Row(int n) const { return mRows[n]; }

  // The sixteen values row by row (m[row][column]), the layout device matrices use.
  void ToRows(float (&out)[4][4]) const;
  static TMat4 FromRows(const float (&in)[4][4]);

  TMat4& operator/=(float s);

  // out = a * b: under row vectors the result applies a first, then b. out may be a or b.
  static void Multiply(TMat4& out, const TMat4& a, const TMat4& b);

  void Transposed(TMat4& out) const;
  float Determinant() const;
  // Row i of out holds the cofactors of row i, so Dot(out row i, row i) is the determinant.
  void Adjugate(TMat4& out) const;
  // out := the inverse. A singular matrix (determinant exactly 0) gives the identity and
  // false.
  bool Inverse(TMat4& out) const;

  // Left-handed off-centre orthographic projection.
  void SetOrthoOffCenter(float left, float right, float bottom, float top, float zNear, float zFar);

 private:
  TVec4 mRows[4] = {TVec4(1, 0, 0, 0), TVec4(0, 1, 0, 0), TVec4(0, 0, 1, 0), TVec4(0, 0, 0, 1)};
};

// The row vector times the matrix: r[j] = sum over k of v[k] * m[k][j].
TVec4 operator*(const TVec4& v, const TMat4& m);
// (x, y, z, 1) * m without division by w.
TVec3 TransformPoint(const TVec3& p, const TMat4& m);
// The column form m * (x, y, z, 1)^T, translation taken from column 3.
TVec3 TransformPointColumns(const TMat4& m, const TVec3& p);

}  // namespace QM50
