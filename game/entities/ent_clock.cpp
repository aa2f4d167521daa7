#include "entities/ent_clock.h"

#include <cmath>

#include "core/base/debuglog.h"
#include "core/render/renderer.h"

using namespace QM50;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr int32_t kTriangleList = 4;

// The points on the edge of the unit square that start the eight octants, clockwise from the
// top centre (y grows downward).
constexpr float kBoundary[9][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}};

}  // namespace

ent_clock::ent_clock() : mArray(nullptr, 0, 2) {
  mClassName = "ent_clock";
  mArray.SetData(mVertices.data());
}

TVertex ent_clock::make_vertex(float a, float b) const {
  TVertex v;
  v.position = TVec3(mLastX + float(mWidth) * a / 2.0f, mLastY + float(mHeight) * b / 2.0f, 0.0f);
  v.color = TColor(mColor);
  v.uv = TVec2(a / 2.0f + 0.5f, b / 2.0f + 0.5f);
  return v;
}

void ent_clock::rebuild() {
  const float f = mFraction;
  int n = int(f * 8.0f);
  if (n >= 8) n = 7;
  for (int i = 0; i < n; ++i) {
    mVertices[size_t(3 * i)] = make_vertex(kBoundary[i][0], kBoundary[i][1]);
    mVertices[size_t(3 * i + 1)] = make_vertex(0.0f, 0.0f);
    mVertices[size_t(3 * i + 2)] = make_vertex(kBoundary[i + 1][0], kBoundary[i + 1][1]);
  }
  // The partial sector ends where the angle 2 pi f meets the square's edge.
  const int q = n / 2;
  const float d = float(2 * q) / 8.0f;
  const float cx = kBoundary[2 * q + 1][0], cy = kBoundary[2 * q + 1][1];
  float fx = 1.0f, fy = 1.0f;
  if (n % 2 == 0)
    fx = std::tan(2.0f * kPi * (f - d));
  else
    fy = std::tan(kPi * (0.5f - 2.0f * (f - d)));
  float ex = fx * cx, ey = fy * cy;
  if (q % 2 == 1) std::swap(ex, ey);
  mVertices[size_t(3 * n)] = make_vertex(kBoundary[n][0], kBoundary[n][1]);
  mVertices[size_t(3 * n + 1)] = make_vertex(0.0f, 0.0f);
  mVertices[size_t(3 * n + 2)] = make_vertex(ex, ey);
  mSectors = n + 1;
  mArray.SetCount(3 * mSectors);
  ++mRebuilds;
}

void ent_clock::set_fraction(float f) {
  // Outside 0 .. 1 the fan would run past its eight sectors.
  if (!(f >= 0.0f && f <= 1.0f)) {
    const float clamped = f > 1.0f ? 1.0f : 0.0f;
    DebugLog(str::Format("ent_clock %s: fraction %g is outside 0 .. 1; %g is used", mName, double(f), double(clamped)));
    f = clamped;
  }
  mFraction = f;
  rebuild();
}

void ent_clock::print_at(float px, float py) {
  if (px != mLastX || py != mLastY || mRebuilds == 0) {
    mLastX = px;
    mLastY = py;
    rebuild();
  }
  if (TRenderer* r = TRenderer::Instance()) r->DrawVertices(kTriangleList, mArray);
}
