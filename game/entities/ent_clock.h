#pragma once

// A filled pie over the entity's box: a fraction of a full turn, starting at twelve o'clock and
// growing clockwise, built as a fan of up to eight triangles of 2D vertices (one sector per
// octant of the box's edge, the last one partial). The layout kind "clock". The vertices are
// built again when the print position changes and when the fraction is set.

#include <array>
#include <cstdint>

#include "core/render/vertexarray.h"
#include "entities/ent_2d.h"

class ent_clock : public ent_2d {
 public:
  ent_clock();
  ent_clock(const ent_clock&) = delete;
  ent_clock& operator=(const ent_clock&) = delete;

  // Rebuilds when (px, py) is not the point the vertices were built for, then draws them as a
  // triangle list with the current effect and texture.
  void print_at(float px, float py) override;

  // f is clamped to 0 .. 1 (NaN gives 0); the vertices are rebuilt at once.
  void set_fraction(float f);
  float fraction() const { return mFraction; }
  int32_t sectors() const { return mSectors; }
  const QM50::TVertex& vertex(int n) const { return mVertices[size_t(n)]; }
  const QM50::TVertexArray& vertex_array() const { return mArray; }
  // How many times the vertices were built.
  int32_t rebuilds() const { return mRebuilds; }

 private:
  void rebuild();
  QM50::TVertex make_vertex(float a, float b) const;

  std::array<QM50::TVertex, 24> mVertices{};
  QM50::TVertexArray mArray;
  int32_t mSectors = 0;
  float mFraction = 0.0f;
  float mLastX = 0.0f, mLastY = 0.0f;
  int32_t mRebuilds = 0;
};
