/*
 * Declares file access over one stdio stream, which the object opens, owns and closes, with a
 * one-byte push-back of the last byte read.
 */
#pragma once

#include "core/file/filedata.h"
#include "core/base/regularfile.h"

#include <cstdio>

namespace QM50 {

// A file on disk through a stdio stream.
class TDiskFileData : public TFileData {
 public:
  TDiskFileData() = default;
  ~TDiskFileData() override;

  bool Open(const str& name, int32_t mode) override;
  void Close() override;
  void UngetLastByte() override;
  int32_t Seek(int32_t offset, int32_t origin) override;
  int32_t GetSize() override;
  int32_t Tell() override;
  int32_t Read(uint8_t* buffer, int32_t count) override;
  int32_t Write(const uint8_t* data, int32_t count) override;
  bool IsEof() override;

 private:
  FILE* mStream = nullptr;
  // -1 when there is no byte to push back.
  int32_t mLastByte = -1;
};

}  // namespace QM50
