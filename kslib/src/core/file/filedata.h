#pragma once

#include "core/base/str.h"

#include <cstdint>

namespace QM50 {

// Open modes of TFile and its back-ends.
enum : int32_t {
  kFileRead = 0,
  kFileWrite = 1,   // create or truncate
  kFileAppend = 2,
  kFileUpdate = 3,  // read and write an existing file
};

// Seek origins (this system's own numbering, not stdio's).
enum : int32_t {
  kSeekCurrent = 0,
  kSeekStart = 1,
  kSeekEnd = 2,
};

// Where the bytes of an open TFile live: disk, a memory block, a growing buffer or an archive entry.
class TFileData {
 public:
  TFileData() = default;
  TFileData(const TFileData&) = delete;
  TFileData& operator=(const TFileData&) = delete;
  virtual ~TFileData() = default;

  virtual bool Open(const str& name, int32_t mode) = 0;
  virtual void Close() = 0;
  virtual void UngetLastByte() = 0;
  virtual int32_t Seek(int32_t offset, int32_t origin) = 0;
  virtual int32_t GetSize() = 0;
  virtual int32_t Tell() = 0;
  virtual int32_t Read(uint8_t* buffer, int32_t count) = 0;
  virtual int32_t Write(const uint8_t* data, int32_t count) = 0;
  virtual bool IsEof() = 0;
  virtual uint8_t* GetBuffer() { return nullptr; }
};

// Position arithmetic shared by the in-memory back-ends: the new position for a seek, where a
// position outside 0..size (compared as unsigned, so negative ones too) becomes the size.
// `clamped` tells whether that happened.
int32_t MemorySeekPosition(int32_t position, int32_t size, int32_t offset, int32_t origin, bool* clamped);

}  // namespace QM50
