/*
 * Keeps a heap buffer with a size, a capacity and one position shared by reads and writes. The end
 * flag is raised by a read that asks for more than is left, not by reaching the last byte. A seek
 * that was not clamped lowers it.
 */
#include "core/file/stringfiledata.h"

#include <cstdlib>
#include <cstring>

namespace QM50 {

TStringFileData::~TStringFileData() { std::free(mBuffer); }

bool TStringFileData::Open(const str&, int32_t mode) {
  Close();
  // Must follow Close, which raises the end flag.
  mEnd = false;
  mMode = mode;
  return true;
}

void TStringFileData::Close() {
  std::free(mBuffer);
  mBuffer = nullptr;
  mCapacity = 0;
  mSize = 0;
  mPosition = 0;
  mEnd = true;
}

void TStringFileData::UngetLastByte() {
  Seek(-1, kSeekCurrent);
  mEnd = false;
}

int32_t TStringFileData::Seek(int32_t offset, int32_t origin) {
  bool clamped = false;
  mPosition = MemorySeekPosition(mPosition, mSize, offset, origin, &clamped);
  if (!clamped) mEnd = false;
  return 0;
}

int32_t TStringFileData::Read(uint8_t* buffer, int32_t count) {
  if (!buffer || count <= 0) return 0;
  if (count > mSize - mPosition) {
    count = mSize - mPosition;
    mEnd = true;
  }
  if (count > 0) std::memcpy(buffer, mBuffer + mPosition, size_t(count));
  mPosition += count;
  return count;
}

int32_t TStringFileData::Write(const uint8_t* data, int32_t count) {
  if (!data || count <= 0) return 0;
  const int64_t needed = int64_t(mPosition) + count;
  if (needed > 0x7fffffff) return 0;
  // Doubles, or adds twice the count when doubling is too little: with capacity 20 and position
  // 10, 15 bytes give 40, while 50 bytes need 60 and give 20 * 2 + 50 * 2 = 140. Growing moves the
  // data, so a pointer from GetBuffer is stale afterwards.
  if (needed > mCapacity) {
    int64_t capacity = int64_t(mCapacity) * 2;
    if (capacity < needed) capacity = int64_t(mCapacity) * 2 + int64_t(count) * 2;
    if (capacity > 0x7fffffff) capacity = needed;
    auto* grown = static_cast<uint8_t*>(std::malloc(size_t(capacity)));
    if (!grown) return 0;
    if (mSize > 0) std::memcpy(grown, mBuffer, size_t(mSize));
    std::free(mBuffer);
    mBuffer = grown;
    mCapacity = int32_t(capacity);
  }
  std::memcpy(mBuffer + mPosition, data, size_t(count));
  mPosition += count;
  // Overwriting inside the data leaves the size alone.
  if (mPosition > mSize) mSize = mPosition;
  return count;
}

}  // namespace QM50
