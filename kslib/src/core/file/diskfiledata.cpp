/*
 * Implements file access over a stdio stream, plus the seek arithmetic on a plain position and
 * size. Open picks the stdio mode, and the later calls work on mStream, doing nothing when no
 * stream is open. Read remembers its last byte so that UngetLastByte can push it back once.
 */
#include "core/file/diskfiledata.h"

namespace QM50 {

int32_t MemorySeekPosition(int32_t position, int32_t size, int32_t offset, int32_t origin, bool* clamped) {
  int64_t target = position;
  if (origin == kSeekCurrent) {
    target = int64_t(position) + offset;
  } else if (origin == kSeekStart) {
    target = offset;
  } else if (origin == kSeekEnd) {
    target = int64_t(size) + offset;
  }
  // A target outside 0..size lands at the end, even a negative one: position 10, size 100 and
  // offset -20 from the current position give 100.
  const bool outside = target < 0 || target > size;
  if (clamped) *clamped = outside;
  return outside ? size : int32_t(target);
}

TDiskFileData::~TDiskFileData() { Close(); }

bool TDiskFileData::Open(const str& name, int32_t mode) {
  Close();
  if (name.IsEmpty()) return false;
  // Modes not named below read. "wb" empties an existing file, while "rb+" keeps its content and
  // fails when there is none.
  const char* how = "rb";
  if (mode == kFileWrite) {
    how = "wb";
  } else if (mode == kFileAppend) {
    how = "ab";
  } else if (mode == kFileUpdate) {
    how = "rb+";
  }
  mStream = OpenRegularFile(name.c_str(), how);
  mLastByte = -1;
  return mStream != nullptr;
}

void TDiskFileData::Close() {
  if (mStream) std::fclose(mStream);
  mStream = nullptr;
  mLastByte = -1;
}

void TDiskFileData::UngetLastByte() {
  if (!mStream || mLastByte < 0) return;
  std::ungetc(mLastByte, mStream);
  mLastByte = -1;
}

int32_t TDiskFileData::Seek(int32_t offset, int32_t origin) {
  if (!mStream) return -1;
  int whence = SEEK_SET;
  if (origin == kSeekCurrent) {
    whence = SEEK_CUR;
  } else if (origin == kSeekEnd) {
    whence = SEEK_END;
  }
  return std::fseek(mStream, offset, whence);
}

int32_t TDiskFileData::GetSize() {
  if (!mStream) return 0;
  const long saved = std::ftell(mStream);
  std::fseek(mStream, 0, SEEK_END);
  const long size = std::ftell(mStream);
  std::fseek(mStream, saved, SEEK_SET);
  return int32_t(size);
}

int32_t TDiskFileData::Tell() { return mStream ? int32_t(std::ftell(mStream)) : 0; }

int32_t TDiskFileData::Read(uint8_t* buffer, int32_t count) {
  if (!mStream || !buffer || count <= 0) return 0;
  const size_t got = std::fread(buffer, 1, size_t(count), mStream);
  if (got > 0) mLastByte = buffer[got - 1];
  return int32_t(got);
}

int32_t TDiskFileData::Write(const uint8_t* data, int32_t count) {
  if (!mStream || !data || count <= 0) return 0;
  return int32_t(std::fwrite(data, 1, size_t(count), mStream));
}

// feof turns true only after a read has run into the end, not when the last byte has just been
// read.
bool TDiskFileData::IsEof() { return !mStream || std::feof(mStream) != 0; }

}  // namespace QM50
