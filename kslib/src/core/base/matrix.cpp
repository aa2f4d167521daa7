/*
 * Implements 3x3 and 4x4 matrix arithmetic for row vectors, working out products and transposes on
 * plain float arrays copied from the rows. The copies are taken before the result is written,
 * which is what lets an output be one of the operands. The 4x4 inverse starts from the cofactors
 * of Adjugate, takes the determinant from their first row, then transposes and divides.
 */
#include "core/base/matrix.h"

#include <cmath>

namespace QM50 {

namespace {
struct F3 {
  float m[3][3];
};
struct F4 {
  float m[4][4];
};

F3 ToArray(const TMat3& a) {
  F3 f;
  for (int i = 0; i < 3; ++i) {
    const TVec3& r = a.Row(i);
    f.m[i][0] = r.x;
    f.m[i][1] = r.y;
    f.m[i][2] = r.z;
  }
  return f;
}

TMat3 FromArray(const F3& f) {
  return TMat3(f.m[0][0], f.m[0][1], f.m[0][2], f.m[1][0], f.m[1][1], f.m[1][2], f.m[2][0],
               f.m[2][1], f.m[2][2]);
}

F4 ToArray(const TMat4& a) {
  F4 f;
  a.ToRows(f.m);
  return f;
}

TMat4 FromArray(const F4& f) { return TMat4::FromRows(f.m); }
}  // namespace

// ---- TMat4 rows

void TMat4::ToRows(float (&out)[4][4]) const {
  for (int i = 0; i < 4; ++i) {
    out[i][0] = mRows[i].x;
    out[i][1] = mRows[i].y;
    out[i][2] = mRows[i].z;
    out[i][3] = mRows[i].w;
  }
}

TMat4 TMat4::FromRows(const float (&in)[4][4]) {
  return TMat4(TVec4(in[0][0], in[0][1], in[0][2], in[0][3]), TVec4(in[1][0], in[1][1], in[1][2], in[1][3]),
               TVec4(in[2][0], in[2][1], in[2][2], in[2][3]), TVec4(in[3][0], in[3][1], in[3][2], in[3][3]));
}

// ---- TMat3

TMat3::TMat3(float m00, float m01, float m02, float m10, float m11, float m12, float m20,
             float m21, float m22)
    : mRows{TVec3(m00, m01, m02), TVec3(m10, m11, m12), TVec3(m20, m21, m22)} {}

void TMat3::Multiply(TMat3& out, const TMat3& a, const TMat3& b) {
  const F3 fa = ToArray(a), fb = ToArray(b);
  F3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 3; ++k) s += fa.m[i][k] * fb.m[k][j];
      r.m[i][j] = s;
    }
  out = FromArray(r);
}

void TMat3::MultiplyLinear(TMat3& out, const TMat3& a, const TMat3& b) {
  const F3 fa = ToArray(a), fb = ToArray(b);
  F3 r;
  // Only the 2x2 block is multiplied. If row 2 of a is (5, 7, 1), it comes through as (5, 7, 1)
  // whatever b holds there.
  for (int i = 0; i < 2; ++i) {
    for (int j = 0; j < 2; ++j) r.m[i][j] = fa.m[i][0] * fb.m[0][j] + fa.m[i][1] * fb.m[1][j];
    r.m[i][2] = 0.0f;
  }
  for (int j = 0; j < 3; ++j) r.m[2][j] = fa.m[2][j];
  out = FromArray(r);
}

// A quarter turn gives the rows (0, 1, 0) and (-1, 0, 0) up to rounding, so the vector (1, 0)
// becomes (0, 1).
TMat3 TMat3::MakeRotation(float radians) {
  const float c = std::cos(radians), s = std::sin(radians);
  return TMat3(c, s, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 1.0f);
}

void TMat3::Rotate(float radians) { MultiplyLinear(*this, *this, MakeRotation(radians)); }

void TMat3::Scale(float sx, float sy) {
  // The scale is the right operand, so it acts after the linear part already held: following a
  // quarter turn, Scale(2, 1) stretches along the outer x axis, not along the turned one.
  MultiplyLinear(*this, *this, TMat3(sx, 0.0f, 0.0f, 0.0f, sy, 0.0f, 0.0f, 0.0f, 1.0f));
}

TVec2 TransformVector(const TVec2& v, const TMat3& m) {
  const TVec3 &r0 = m.Row(0), &r1 = m.Row(1);
  return TVec2(v.x * r0.x + v.y * r1.x, v.x * r0.y + v.y * r1.y);
}

// ---- TMat4

TMat4::TMat4(float m00, float m01, float m02, float m03, float m10, float m11, float m12,
             float m13, float m20, float m21, float m22, float m23, float m30, float m31,
             float m32, float m33)
    : mRows{TVec4(m00, m01, m02, m03), TVec4(m10, m11, m12, m13), TVec4(m20, m21, m22, m23),
            TVec4(m30, m31, m32, m33)} {}

TMat4& TMat4::operator/=(float s) {
  for (TVec4& r : mRows) r /= s;
  return *this;
}

void TMat4::Multiply(TMat4& out, const TMat4& a, const TMat4& b) {
  const F4 fa = ToArray(a), fb = ToArray(b);
  F4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += fa.m[i][k] * fb.m[k][j];
      r.m[i][j] = s;
    }
  out = FromArray(r);
}

void TMat4::Transposed(TMat4& out) const {
  const F4 f = ToArray(*this);
  F4 t;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) t.m[i][j] = f.m[j][i];
  out = FromArray(t);
}

// Expands along row 0, with the four-dimensional cross product of the other rows supplying the
// cofactors.
float TMat4::Determinant() const { return Dot(mRows[0], Cross(mRows[1], mRows[2], mRows[3])); }

void TMat4::Adjugate(TMat4& out) const {
  const TVec4 &r0 = mRows[0], &r1 = mRows[1], &r2 = mRows[2], &r3 = mRows[3];
  // The signs alternate because moving row i to the front takes i swaps of neighbouring rows, and
  // each swap flips the sign of the determinant.
  out = TMat4(Cross(r1, r2, r3), -Cross(r0, r2, r3), Cross(r0, r1, r3), -Cross(r0, r1, r2));
}

bool TMat4::Inverse(TMat4& out) const {
  TMat4 cof;
  Adjugate(cof);
  // The cofactors of row 0 are already at hand, so this costs one dot product instead of a second
  // expansion.
  const float det = Dot(cof.Row(0), mRows[0]);
  if (det == 0.0f) {
    out = TMat4();
    return false;
  }
  TMat4 inv;
  // Adjugate leaves its cofactors untransposed, so this step is needed before the division. For
  // the diagonal (2, 4, 1, 1) the determinant is 8 and the cofactors are 4, 2, 8, 8, which gives
  // 0.5, 0.25, 1, 1.
  cof.Transposed(inv);
  inv /= det;
  out = inv;
  return true;
}

// Maps x from [left, right] and y from [bottom, top] to [-1, 1], and z from [zNear, zFar] to [0,
// 1]. With left 0 and right 800, x = 800 gives 800 * 0.0025 - 1 = 1. The bounds of each pair must
// differ, since their difference is a divisor.
void TMat4::SetOrthoOffCenter(float left, float right, float bottom, float top, float zNear,
                              float zFar) {
  *this = TMat4(2.0f / (right - left), 0, 0, 0,  //
                0, 2.0f / (top - bottom), 0, 0,  //
                0, 0, 1.0f / (zFar - zNear), 0,  //
                (left + right) / (left - right), (top + bottom) / (bottom - top),
                zNear / (zNear - zFar), 1.0f);
}

TVec4 operator*(const TVec4& v, const TMat4& m) {
  const TVec4 &r0 = m.Row(0), &r1 = m.Row(1), &r2 = m.Row(2), &r3 = m.Row(3);
  return TVec4(v.x * r0.x + v.y * r1.x + v.z * r2.x + v.w * r3.x,
               v.x * r0.y + v.y * r1.y + v.z * r2.y + v.w * r3.y,
               v.x * r0.z + v.y * r1.z + v.z * r2.z + v.w * r3.z,
               v.x * r0.w + v.y * r1.w + v.z * r2.w + v.w * r3.w);
}

TVec3 TransformPoint(const TVec3& p, const TMat4& m) {
  // Column 3 is not read, so a matrix with perspective needs operator* and a division by the
  // resulting w.
  const TVec4 &r0 = m.Row(0), &r1 = m.Row(1), &r2 = m.Row(2), &r3 = m.Row(3);
  return TVec3(p.x * r0.x + p.y * r1.x + p.z * r2.x + r3.x,
               p.x * r0.y + p.y * r1.y + p.z * r2.y + r3.y,
               p.x * r0.z + p.y * r1.z + p.z * r2.z + r3.z);
}

// Gives the same point as TransformPoint with the transposed matrix.
TVec3 TransformPointColumns(const TMat4& m, const TVec3& p) {
  const TVec4 &r0 = m.Row(0), &r1 = m.Row(1), &r2 = m.Row(2);
  return TVec3(r0.x * p.x + r0.y * p.y + r0.z * p.z + r0.w,
               r1.x * p.x + r1.y * p.y + r1.z * p.z + r1.w,
               r2.x * p.x + r2.y * p.y + r2.z * p.z + r2.w);
}

}  // namespace QM50
