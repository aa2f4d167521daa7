#pragma once

#include <cmath>
#include <cstdint>

namespace QM50 {

class TColor;

// Float vectors of two, three and four components. Plain values, copied freely;
// default construction gives the zero vector.

struct TVec2 {
  float x = 0.0f, y = 0.0f;

  TVec2() = default;
  TVec2(float ax, float ay) : x(ax), y(ay) {}

  TVec2& operator+=(const TVec2& v) {
    x += v.x;
    y += v.y;
    return *this;
  }
  TVec2& operator*=(float s) {
    x *= s;
    y *= s;
    return *this;
  }
  TVec2& operator/=(float s) {
    x /= s;
    y /= s;
    return *this;
  }
  TVec2 operator-() const { return TVec2(-x, -y); }
  TVec2 operator+(const TVec2& v) const { return TVec2(x + v.x, y + v.y); }
  TVec2 operator*(float s) const { return TVec2(x * s, y * s); }

  float LengthSquared() const { return x * x + y * y; }
  float Length() const { return std::sqrt(LengthSquared()); }
  // Scales to unit length; the zero vector stays as it is.
  void Normalize() {
    const float len = Length();
    if (len != 0.0f) *this /= len;
  }
};

struct TVec3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;

  TVec3() = default;
  TVec3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
  TVec3(const TVec2& v, float az) : x(v.x), y(v.y), z(az) {}

  TVec3& operator+=(const TVec3& v) {
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
  }
  TVec3& operator-=(const TVec3& v) {
    x -= v.x;
    y -= v.y;
    z -= v.z;
    return *this;
  }
  TVec3& operator*=(float s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
  TVec3& operator/=(float s) {
    x /= s;
    y /= s;
    z /= s;
    return *this;
  }
  TVec3 operator-() const { return TVec3(-x, -y, -z); }
  TVec3 operator+(const TVec3& v) const { return TVec3(x + v.x, y + v.y, z + v.z); }
  TVec3 operator-(const TVec3& v) const { return TVec3(x - v.x, y - v.y, z - v.z); }
  TVec3 operator*(float s) const { return TVec3(x * s, y * s, z * s); }
  // Exact comparison of every component.
  bool operator==(const TVec3& v) const { return x == v.x && y == v.y && z == v.z; }

  float LengthSquared() const { return x * x + y * y + z * z; }
  float Length() const { return std::sqrt(LengthSquared()); }
  void Normalize() {
    const float len = Length();
    if (len != 0.0f) *this /= len;
  }
};

// Also the float RGBA colour: x red, y green, z blue, w alpha, nominally 0..1.
struct TVec4 {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

  TVec4() = default;
  TVec4(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
  TVec4(const TVec3& v, float aw) : x(v.x), y(v.y), z(v.z), w(aw) {}
  // The packed colour as floats: each byte / 255.
  explicit TVec4(const TColor& c);

  TVec4& operator+=(const TVec4& v) {
    x += v.x;
    y += v.y;
    z += v.z;
    w += v.w;
    return *this;
  }
  TVec4& operator*=(float s) {
    x *= s;
    y *= s;
    z *= s;
    w *= s;
    return *this;
  }
  TVec4& operator/=(float s) {
    x /= s;
    y /= s;
    z /= s;
    w /= s;
    return *this;
  }
  TVec4 operator-() const { return TVec4(-x, -y, -z, -w); }
  TVec4 operator+(const TVec4& v) const { return TVec4(x + v.x, y + v.y, z + v.z, w + v.w); }
  TVec4 operator*(float s) const { return TVec4(x * s, y * s, z * s, w * s); }
  TVec4 operator/(float s) const { return TVec4(x / s, y / s, z / s, w / s); }
  bool operator!=(const TVec4& v) const { return x != v.x || y != v.y || z != v.z || w != v.w; }

  float LengthSquared() const { return x * x + y * y + z * z + w * w; }
  float Length() const { return std::sqrt(LengthSquared()); }
  void Normalize() {
    const float len = Length();
    if (len != 0.0f) *this /= len;
  }

  // Colour channels from bytes 0..255: each component := value / 255.
  void SetFromBytes(int r, int g, int b, int a) {
    x = static_cast<float>(r) / 255.0f;
    y = static_cast<float>(g) / 255.0f;
    z = static_cast<float>(b) / 255.0f;
    w = static_cast<float>(a) / 255.0f;
  }
};

inline TVec3 operator*(float s, const TVec3& v) { return v * s; }
inline TVec4 operator*(float s, const TVec4& v) { return v * s; }

inline float Dot(const TVec2& u, const TVec2& v) { return u.x * v.x + u.y * v.y; }
inline float Dot(const TVec3& u, const TVec3& v) { return u.x * v.x + u.y * v.y + u.z * v.z; }
inline float Dot(const TVec4& u, const TVec4& v) {
  return u.x * v.x + u.y * v.y + u.z * v.z + u.w * v.w;
}

inline TVec3 Cross(const TVec3& u, const TVec3& v) {
  return TVec3(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
}

// The four-dimensional cross product: the vector c with Dot(x, c) = det(rows x, a, b, cc)
// for every x.
TVec4 Cross(const TVec4& a, const TVec4& b, const TVec4& c);

// Packs float RGBA into A<<24 | R<<16 | G<<8 | B. Each channel byte is floor(c * 255) for c in
// 0..1; values outside that range are not clamped and wrap inside their own byte.
uint32_t color_floats_to_argb(float r, float g, float b, float a);

}  // namespace QM50
