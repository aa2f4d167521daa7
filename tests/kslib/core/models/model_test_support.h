/*
 * Lets the model tests compare vectors and matrices component by component and build the simple
 * poses they expect. Near3 and Near4 return an assertion result that prints both values on
 * failure, and NearMat applies Near4 row by row. The translation and rotation makers supply the
 * expected values.
 */
#pragma once

// Helpers of the 3D model tests: vector comparison with a tolerance and the folder of the
// scene-file fixtures.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/base/matrix.h"
#include "core/base/vec.h"

namespace mtest {

inline std::string FixtureDir() { return std::string(KS_FIXTURES_DIR) + "/p3d"; }

inline ::testing::AssertionResult Near3(const QM50::TVec3& got, const QM50::TVec3& want, float tolerance = 1e-5f) {
  // The tolerance is absolute and inclusive, so 0 asks for equal values. A NaN component fails,
  // since its comparison is false.
  if (std::fabs(got.x - want.x) <= tolerance && std::fabs(got.y - want.y) <= tolerance &&
      std::fabs(got.z - want.z) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.x << ", " << got.y << ", " << got.z << "), want ("
                                       << want.x << ", " << want.y << ", " << want.z << ")";
}

inline ::testing::AssertionResult Near4(const QM50::TVec4& got, const QM50::TVec4& want, float tolerance = 1e-5f) {
  if (std::fabs(got.x - want.x) <= tolerance && std::fabs(got.y - want.y) <= tolerance &&
      std::fabs(got.z - want.z) <= tolerance && std::fabs(got.w - want.w) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "got (" << got.x << ", " << got.y << ", " << got.z << ", " << got.w
                                       << "), want (" << want.x << ", " << want.y << ", " << want.z << ", " << want.w
                                       << ")";
}

inline ::testing::AssertionResult NearMat(const QM50::TMat4& got, const QM50::TMat4& want, float tolerance = 1e-5f) {
  for (int r = 0; r < 4; ++r) {
    ::testing::AssertionResult row = Near4(got.Row(r), want.Row(r), tolerance);
    // Stops at the first differing row and adds its index to the message of Near4.
    if (!row) return row << " in row " << r;
  }
  return ::testing::AssertionSuccess();
}

// A column-convention translation (the translation in column 3).
inline QM50::TMat4 Translation(float x, float y, float z) {
  // Relies on a new TMat4 being the identity, as only the last column is written here.
  QM50::TMat4 m;
  m.Row(0).w = x;
  m.Row(1).w = y;
  m.Row(2).w = z;
  return m;
}

// The quaternion of a rotation about z.
inline QM50::TVec4 RotationZ(float degrees) {
  // A quaternion holds half the angle: 90 degrees gives 0.785 radians and about (0, 0, 0.7071,
  // 0.7071).
  const float half = degrees * 3.14159265358979f / 360.0f;
  return QM50::TVec4(0, 0, std::sin(half), std::cos(half));
}

}  // namespace mtest
