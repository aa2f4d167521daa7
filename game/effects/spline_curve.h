#pragma once

// Cubic segments through control points (value, handle): the segment from (a, ha) to (b, hb)
// runs from a to b with slopes 3 ha and 3 hb. Every segment takes an equal share of t.

#include <cstddef>
#include <vector>

class spline_curve {
 public:
  struct point {
    float value = 0.0f;
    float handle = 0.0f;
  };
  struct segment_coefficients {
    float k3 = 0.0f, k2 = 0.0f, k1 = 0.0f, k0 = 0.0f;
  };

  static segment_coefficients segment(const point& a, const point& b);
  // Inserts at index n: the segments to and from the neighbours are rebuilt.
  void insert_point(size_t n, const point& p);
  void add_point(const point& p) { insert_point(mPoints.size(), p); }
  // 0 with fewer than two points (no segment).
  float evaluate(float t) const;

  size_t point_count() const { return mPoints.size(); }
  size_t segment_count() const { return mSegments.size(); }

 private:
  std::vector<point> mPoints;
  std::vector<segment_coefficients> mSegments;
};
