#pragma once

#include <cstdint>

#include "core/base/color.h"
#include "core/base/matrix.h"
#include "core/base/vec.h"

namespace QM50 {

// Descriptor over caller-owned vertices; the data stays with its owner. Four layouts:
//   format 0: 32 bytes lit 3D (position x, y, z; normal x, y, z; u, v)
//   format 1: 24 bytes coloured 3D (x, y, z floats; packed colour; u, v floats)
//   format 2: 24 bytes as format 1, for 2D sprites and quads
//   format 3: 28 bytes pre-transformed (x, y, z, rhw floats; packed colour; u, v floats)
class TVertexArray {
 public:
  static TVertexArray* CreateFormat0(void* data, int count) { return new TVertexArray(data, count, 0); }
  static TVertexArray* CreateFormat1(void* data, int count) { return new TVertexArray(data, count, 1); }
  static TVertexArray* CreateFormat2(void* data, int count) { return new TVertexArray(data, count, 2); }
  static TVertexArray* CreateFormat3(void* data, int count) { return new TVertexArray(data, count, 3); }
  // The other array's format and count over another data pointer.
  static TVertexArray* CloneWithData(const TVertexArray& other, void* data) {
    return new TVertexArray(data, other.mCount, other.mFormat);
  }
  // Bytes per vertex of a format (0 for an unknown one).
  static int GetVertexSize(int format) {
    switch (format) {
      case 0: return 32;
      case 1:
      case 2: return 24;
      case 3: return 28;
      default: return 0;
    }
  }

  void SetCount(int count) { mCount = count < 0 ? 0 : count; }
  int GetCount() const { return mCount; }
  int GetFormat() const { return mFormat; }
  void SetFormat(int format) { mFormat = format; }
  int GetStride() const { return GetVertexSize(mFormat); }
  const void* GetData() const { return mData; }
  void* GetData() { return mData; }
  void SetData(void* data) { mData = data; }
  // Frees a descriptor made by one of the Create functions.
  void Release() { delete this; }

  // A descriptor for a single draw may live on the stack instead (never Released).
  TVertexArray(void* data, int count, int format) : mData(data), mCount(count < 0 ? 0 : count), mFormat(format) {}
  ~TVertexArray() = default;

 private:
  void* mData;
  int mCount;
  int mFormat;
};

// The vertex of formats 1 and 2.
struct TVertex {
  TVec3 position;
  TColor color;
  TVec2 uv;
  void Clear() { *this = TVertex(); }
};
static_assert(sizeof(TVertex) == 24, "format 1 and 2 vertices are 24 bytes");

// The vertex of format 0.
struct TVertexPNT {
  TVec3 position;
  TVec3 normal;
  TVec2 uv;
};
static_assert(sizeof(TVertexPNT) == 32, "format 0 vertices are 32 bytes");

// Fills four format-2 vertices of a quad. Corners: top-left, top-right, bottom-right,
// bottom-left; texture corners: the top-left and bottom-right texture coordinates. Alpha is
// clamped to 0..1; colour components are expected in 0..1. Depth 0.1.
void BuildQuadVertices(TVertex* out, const TVec2 corners[4], const TVec2 uv[2], float alpha, const TVec3& color);
// The same with each corner first replaced by corner x transform (in the caller's array) and
// then moved by the offset.
void BuildTransformedQuadVertices(const TVec2& offset, TVertex* out, TVec2 corners[4], const TVec2 uv[2], const TMat3& transform,
                                  float alpha, const TVec3& color);

}  // namespace QM50
