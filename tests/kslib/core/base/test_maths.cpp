/*
 * Checks vector, matrix, colour and rectangle arithmetic against values worked out by hand or
 * against identities such as a matrix times its inverse. Points are row vectors multiplied from
 * the left, so a translation sits in the last row and the left factor of a product acts first.
 * Translation, Scaling and kGeneral supply the inputs for the 4x4 tests, and the ExpectNear
 * overloads compare results component by component. A tolerance of zero is passed where the float
 * arithmetic is exact.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "core/base/matrix.h"
#include "core/base/rect.h"
#include "core/base/vec.h"

using namespace QM50;

namespace {

// Absolute tolerance, fit for results around 1. Tests with larger values pass a wider one.
constexpr float kEps = 1e-5f;

void ExpectNear(const TVec4& a, const TVec4& b, float eps = kEps) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
  EXPECT_NEAR(a.w, b.w, eps);
}

// Hands each row to the vector overload; the trace adds the row number to a failure message.
void ExpectNear(const TMat4& a, const TMat4& b, float eps = kEps) {
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ExpectNear(a.Row(i), b.Row(i), eps);
  }
}

TMat4 Translation(float x, float y, float z) {
  return TMat4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1);
}

TMat4 Scaling(float x, float y, float z) {
  return TMat4(x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1);
}

// A general invertible matrix with no special structure.
const TMat4 kGeneral(2, -1, 0, 3, 1, 4, -2, 0, 0, 5, 1, -1, 3, 0, 2, 1);

}  // namespace

TEST(Vectors, DefaultsToZeroAndMatricesToIdentity) {
  const TVec4 v;
  EXPECT_FALSE(v != TVec4(0, 0, 0, 0));
  EXPECT_EQ(TVec3(), TVec3(0, 0, 0));
  ExpectNear(TMat4(), Scaling(1, 1, 1), 0.0f);
  const TMat3 m;
  EXPECT_EQ(m.Row(0), TVec3(1, 0, 0));
  EXPECT_EQ(m.Row(1), TVec3(0, 1, 0));
  EXPECT_EQ(m.Row(2), TVec3(0, 0, 1));
}

TEST(Vectors, NormalizeScalesToUnitAndLeavesZeroAlone) {
  // Length is 5, from 9 + 16 = 25, hence 0.6 and 0.8.
  TVec2 a(3, 4);
  a.Normalize();
  EXPECT_NEAR(a.x, 0.6f, kEps);
  EXPECT_NEAR(a.y, 0.8f, kEps);

  TVec2 z2;
  z2.Normalize();
  TVec3 z3;
  z3.Normalize();
  TVec4 z4;
  z4.Normalize();
  EXPECT_TRUE(z2.x == 0 && z2.y == 0);
  EXPECT_EQ(z3, TVec3(0, 0, 0));
  EXPECT_FALSE(z4 != TVec4(0, 0, 0, 0));  // no NaN from 0 / 0

  TVec3 b(0, -2, 0);
  b.Normalize();
  EXPECT_EQ(b, TVec3(0, -1, 0));
  TVec4 c(1, 1, 1, 1);
  c.Normalize();
  // Four ones have length 2, so each component becomes 0.5.
  EXPECT_NEAR(c.Length(), 1.0f, kEps);
}

TEST(Vectors, ArithmeticAndExactComparison) {
  EXPECT_TRUE(TVec3(1, 2, 3) == TVec3(1, 2, 3));
  EXPECT_FALSE(TVec3(1, 2, 3) == TVec3(1, 2, 3.001f));
  EXPECT_TRUE(TVec3(1, 2, 3) != TVec3(1, 2, 3.001f));
  EXPECT_TRUE(TVec4(1, 2, 3, 4) != TVec4(1, 2, 3, 5));

  TVec3 u(1, 2, 3);
  // (1, 2, 3) becomes (0, 1, 2), then (0, 2, 4), then (0, 0.5, 1). These values are exact in
  // binary, so the exact comparison holds.
  u -= TVec3(1, 1, 1);
  u *= 2;
  u /= 4;
  EXPECT_EQ(u, TVec3(0, 0.5f, 1));
  EXPECT_EQ(2.0f * TVec3(1, 2, 3) - TVec3(1, 1, 1), TVec3(1, 3, 5));
  EXPECT_EQ(-TVec3(1, -2, 3), TVec3(-1, 2, -3));
  EXPECT_FALSE(TVec4(2, 4, 6, 8) / 2 != TVec4(1, 2, 3, 4));
  // The product binds first: (2, 2, 2, 2) is added to (1, 2, 3, 4).
  EXPECT_FALSE(TVec4(TVec3(1, 2, 3), 4) + TVec4(1, 1, 1, 1) * 2 != TVec4(3, 4, 5, 6));
  EXPECT_EQ(TVec3(TVec2(1, 2), 3), TVec3(1, 2, 3));
  EXPECT_EQ(Dot(TVec2(1, 2), TVec2(3, 4)), 11.0f);
  EXPECT_EQ(Dot(TVec4(1, 2, 3, 4), TVec4(1, 1, 1, 1)), 10.0f);
  // 4 + 9 + 36 = 49, whose root is exactly 7.
  EXPECT_EQ(TVec3(2, 3, 6).Length(), 7.0f);
}

TEST(Vectors, CrossProducts) {
  EXPECT_EQ(Cross(TVec3(1, 0, 0), TVec3(0, 1, 0)), TVec3(0, 0, 1));
  EXPECT_EQ(Cross(TVec3(0, 1, 0), TVec3(1, 0, 0)), TVec3(0, 0, -1));
  // By components: 2*6 - 3*5 = -3, 3*4 - 1*6 = 6 and 1*5 - 2*4 = -3.
  EXPECT_EQ(Cross(TVec3(1, 2, 3), TVec3(4, 5, 6)), TVec3(-3, 6, -3));

  // The 4-D cross product of three rows: Dot(x, Cross(a, b, c)) = det(x, a, b, c).
  const TVec4 a = kGeneral.Row(1), b = kGeneral.Row(2), c = kGeneral.Row(3);
  // Dotting the result with one of its own inputs gives a determinant with two equal rows, which
  // is zero. This is why the three checks below expect 0.
  const TVec4 n = Cross(a, b, c);
  EXPECT_NEAR(Dot(n, a), 0.0f, kEps);
  EXPECT_NEAR(Dot(n, b), 0.0f, kEps);
  EXPECT_NEAR(Dot(n, c), 0.0f, kEps);
  // Fixes the sign, which the zero products above can't: the remaining unit vector completes the
  // identity matrix, whose determinant is +1.
  const TVec4 e0 = Cross(TVec4(0, 1, 0, 0), TVec4(0, 0, 1, 0), TVec4(0, 0, 0, 1));
  ExpectNear(e0, TVec4(1, 0, 0, 0), 0.0f);
}

TEST(ColorFloatsToArgb, PacksFlooredBytes) {
  struct Case {
    float r, g, b, a;
    uint32_t expected;
  };
  // Arguments come as r, g, b, a but the word is packed with alpha in the top byte. The first row
  // shows it: alpha FF, red FF, green 7F, blue 00.
  const Case cases[] = {
      {1, 0.5f, 0, 1, 0xFFFF7F00u},           // 0.5 * 65280 = 0x7F80 keeps byte 0x7F
      {0.5f, 0.5f, 0.5f, 0.5f, 0x7F7F7F7Fu},  //
      {0, 0, 0, 0, 0u},                       //
      {1, 1, 1, 1, 0xFFFFFFFFu},              // exactly 1.0 gives 255
      {0.999f, 0, 0, 0, 0x00FE0000u},         // truncation, not rounding
      {0, 0, 2.0f, 0, 0x000000FEu},           // 510 wraps inside the blue byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.r << "," << c.g << "," << c.b << "," << c.a);
    EXPECT_EQ(color_floats_to_argb(c.r, c.g, c.b, c.a), c.expected);
  }
}

TEST(Mat4, InverseUndoesTheMatrix) {
  TMat4 inv;
  ASSERT_TRUE(kGeneral.Inverse(inv));
  TMat4 product;
  TMat4::Multiply(product, kGeneral, inv);
  ExpectNear(product, TMat4());
  // The inverse is multiplied from both sides, so an error that happens to cancel in one order
  // still shows.
  TMat4::Multiply(product, inv, kGeneral);
  ExpectNear(product, TMat4());

  ASSERT_TRUE(Translation(3, -4, 5).Inverse(inv));
  ExpectNear(inv, Translation(-3, 4, -5));

  // In place: the result may be the matrix itself.
  TMat4 m = kGeneral;
  // Source and result are the same object here, so Inverse must not overwrite an entry it still
  // has to read.
  ASSERT_TRUE(m.Inverse(m));
  TMat4::Multiply(product, kGeneral, m);
  ExpectNear(product, TMat4());
}

TEST(Mat4, SingularMatrixInvertsToIdentity) {
  // The first two rows are equal, which makes the determinant zero.
  const TMat4 twoEqualRows(1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 0, 1, 5, 0, 2, 1);
  // Starts as something other than the identity, to show that a failed Inverse writes its output
  // rather than leaving it untouched.
  TMat4 out = kGeneral;
  EXPECT_FALSE(twoEqualRows.Inverse(out));
  ExpectNear(out, TMat4(), 0.0f);
  EXPECT_EQ(twoEqualRows.Determinant(), 0.0f);
}

TEST(Mat4, DeterminantAdjugateAndTranspose) {
  // Expanding along the first row gives 44 + 9 + 0 - 156 = -103.
  EXPECT_NEAR(kGeneral.Determinant(), -103.0f, 1e-3f);
  TMat4 adj;
  kGeneral.Adjugate(adj);
  // Row i of the result is dotted with row i of the source, not with a column. Adjugate therefore
  // stores the cofactors in the places of their elements, without the transposition of the
  // textbook adjugate.
  for (int i = 0; i < 4; ++i)
    EXPECT_NEAR(Dot(adj.Row(i), kGeneral.Row(i)), kGeneral.Determinant(), 1e-3f) << i;
  TMat4 t;
  kGeneral.Transposed(t);
  EXPECT_EQ(t.Row(0).y, kGeneral.Row(1).x);
  EXPECT_EQ(t.Row(3).z, kGeneral.Row(2).w);
  EXPECT_NEAR(t.Determinant(), kGeneral.Determinant(), 1e-3f);
}

TEST(Mat4, RowVectorConvention) {
  // Translate then scale: the product applies its left factor first.
  TMat4 ts;
  // The point (1, 1, 1) moves to (2, 3, 4) and is then scaled to (4, 9, 16). In the opposite order
  // below it is scaled to (2, 3, 4) first and ends at (3, 5, 7).
  TMat4::Multiply(ts, Translation(1, 2, 3), Scaling(2, 3, 4));
  EXPECT_EQ(TransformPoint(TVec3(1, 1, 1), ts), TVec3(4, 9, 16));
  ExpectNear(ts.Row(3), TVec4(2, 6, 12, 1), 0.0f);  // the translation is scaled as well
  TMat4 st;
  TMat4::Multiply(st, Scaling(2, 3, 4), Translation(1, 2, 3));
  EXPECT_EQ(TransformPoint(TVec3(1, 1, 1), st), TVec3(3, 5, 7));

  ExpectNear(TVec4(1, 1, 1, 1) * ts, TVec4(4, 9, 16, 1), 0.0f);
  ExpectNear(TVec4(1, 0, 0, 0) * kGeneral, kGeneral.Row(0), 0.0f);

  // The column form reads the translation from column 3.
  TMat4 colT;
  Translation(1, 2, 3).Transposed(colT);
  EXPECT_EQ(TransformPointColumns(colT, TVec3(10, 20, 30)), TVec3(11, 22, 33));
  // An untransposed translation has zeros at the top of column 3, so the column form leaves the
  // point where it was.
  EXPECT_EQ(TransformPointColumns(Translation(1, 2, 3), TVec3(10, 20, 30)), TVec3(10, 20, 30));
}

TEST(Mat4, OrthoOffCenterMapsTheBoxToClipSpace) {
  TMat4 m;
  // Arguments run left, right, bottom, top, near, far. Passing 600 as bottom and 0 as top flips
  // the y axis, so pixel (0, 0) lands at (-1, 1). Depth maps to 0..1, not -1..1.
  m.SetOrthoOffCenter(0, 800, 600, 0, 0, 1);  // a pixel projection, y downward
  struct Case {
    TVec3 in, out;
  };
  const Case cases[] = {
      {TVec3(0, 0, 0), TVec3(-1, 1, 0)},
      {TVec3(800, 600, 1), TVec3(1, -1, 1)},
      {TVec3(400, 300, 0.5f), TVec3(0, 0, 0.5f)},
  };
  for (const Case& c : cases) {
    const TVec3 p = TransformPoint(c.in, m);
    EXPECT_NEAR(p.x, c.out.x, kEps);
    EXPECT_NEAR(p.y, c.out.y, kEps);
    EXPECT_NEAR(p.z, c.out.z, kEps);
  }
  // The w column must stay 0, 0, 0, 1, so that transformed points keep w = 1 and need no division.
  EXPECT_EQ(m.Row(3).w, 1.0f);
  EXPECT_EQ(m.Row(0).w, 0.0f);
  EXPECT_EQ(m.Row(2).w, 0.0f);
}

TEST(Mat3, RotateAndScaleTurnAboutTheTranslation) {
  TMat3 m(1, 0, 0, 0, 1, 0, 100, 50, 1);
  m.Rotate(float(M_PI / 2));
  // Rotate must leave the translation row alone; if it turned that row too, the position would
  // swing around the origin.
  EXPECT_EQ(m.Row(2), TVec3(100, 50, 1));
  EXPECT_EQ(m.Row(0).z, 0.0f);
  EXPECT_EQ(m.Row(1).z, 0.0f);
  m.Scale(2);

  // The point (1, 0) is turned to (0, 1), doubled to (0, 2) and moved to (100, 52). Likewise (0,
  // 1) goes through (-2, 0) to (98, 50).
  struct Case {
    TVec2 in, out;
  };
  // A positive angle turns +x toward +y; the sprite turns and scales about its position.
  const Case cases[] = {
      {TVec2(0, 0), TVec2(100, 50)},
      {TVec2(1, 0), TVec2(100, 52)},
      {TVec2(0, 1), TVec2(98, 50)},
  };
  for (const Case& c : cases) {
    const TVec2 p = TransformPoint(c.in, m);
    // Wider than kEps because floats near 100 are spaced more coarsely than floats near 1.
    EXPECT_NEAR(p.x, c.out.x, 1e-4f);
    EXPECT_NEAR(p.y, c.out.y, 1e-4f);
  }
  // A vector is a direction, so the translation of (100, 50) must not show in the result.
  const TVec2 v = TransformVector(TVec2(1, 0), m);
  EXPECT_NEAR(v.x, 0.0f, 1e-5f);
  EXPECT_NEAR(v.y, 2.0f, 1e-5f);

  TMat3 s;
  s.Scale(2, 3);
  s.Rotate(0);
  EXPECT_EQ(s.Row(0), TVec3(2, 0, 0));
  EXPECT_EQ(s.Row(1), TVec3(0, 3, 0));
  s.SetIdentity();
  EXPECT_EQ(s.Row(0), TVec3(1, 0, 0));
}

TEST(Mat3, MultiplyFullAndLinear) {
  const TMat3 a(1, 2, 0, 3, 4, 0, 5, 6, 1);
  const TMat3 b(0, 1, 0, 1, 0, 0, 7, 8, 1);
  TMat3 full;
  TMat3::Multiply(full, a, b);
  // Row (1, 2, 0) times b is 1*(0, 1) + 2*(1, 0) = (2, 1).
  EXPECT_EQ(full.Row(0), TVec3(2, 1, 0));
  EXPECT_EQ(full.Row(2), TVec3(6 + 7, 5 + 8, 1));  // a's translation mapped, plus b's
  TMat3 lin = a;
  TMat3::MultiplyLinear(lin, lin, b);  // in place
  EXPECT_EQ(lin.Row(0), TVec3(2, 1, 0));
  EXPECT_EQ(lin.Row(1), TVec3(4, 3, 0));
  EXPECT_EQ(lin.Row(2), TVec3(5, 6, 1));  // a's translation kept, b's ignored
}

TEST(Rect, WidthHeightAndClear) {
  // Sizes are signed differences, so a rectangle with swapped edges gives a negative size instead
  // of being clamped to 0. Across the full int32 range the difference is 2^32 - 1, which wraps to
  // -1.
  struct Case {
    TRect r;
    int32_t w, h;
  };
  const Case cases[] = {
      {TRect(10, 20, 110, 70), 100, 50},
      {TRect(5, 5, 0, 0), -5, -5},
      {TRect(), 0, 0},
      {TRect(INT32_MIN, 0, INT32_MAX, 1), -1, 1},  // wraps, no overflow trap
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.r.Width(), c.w);
    EXPECT_EQ(c.r.Height(), c.h);
  }
  TRect r(1, 2, 3, 4);
  r.Clear();
  EXPECT_TRUE(r.left == 0 && r.top == 0 && r.right == 0 && r.bottom == 0);
  r = TRect(1, 2, 3, 4);
  r.Zero();
  EXPECT_EQ(r.Width(), 0);
  const TPoint p(3, -4);
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(TPoint().y, 0);
}
