#pragma once

#include <cstdint>

namespace QM50 {

// Descriptor over caller-owned vertices; the data stays with its owner.
//   format 2: 24 bytes (x, y, z floats; packed colour; u, v floats)
//   format 3: 28 bytes pre-transformed (x, y, z, rhw floats; packed colour; u, v floats)
class TVertexArray {
 public:
  static TVertexArray* CreateFormat2(void* data, int count) { return new TVertexArray(data, count, 2, 24); }
  static TVertexArray* CreateFormat3(void* data, int count) { return new TVertexArray(data, count, 3, 28); }

  void SetCount(int count) { mCount = count < 0 ? 0 : (count > mCapacity ? mCapacity : count); }
  int GetCount() const { return mCount; }
  int GetFormat() const { return mFormat; }
  int GetStride() const { return mStride; }
  const void* GetData() const { return mData; }
  // Frees the descriptor.
  void Release() { delete this; }

 private:
  TVertexArray(void* data, int count, int format, int stride)
      : mData(data), mCapacity(count < 0 ? 0 : count), mCount(mCapacity), mFormat(format), mStride(stride) {}
  ~TVertexArray() = default;

  void* mData;
  int mCapacity;
  int mCount;
  int mFormat;
  int mStride;
};

}  // namespace QM50
