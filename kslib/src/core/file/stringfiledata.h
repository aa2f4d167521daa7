#pragma once

#include "core/file/filedata.h"

namespace QM50 {

// A growing in-memory byte buffer behind the name "buffer:", written and read like a file.
class TStringFileData : public TFileData {
 public:
  TStringFileData() = default;
  ~TStringFileData() override;

  bool Open(const str& name, int32_t mode) override;
  void Close() override;
  void UngetLastByte() override;
  int32_t Seek(int32_t offset, int32_t origin) override;
  int32_t GetSize() override { return mSize; }
  int32_t Tell() override { return mPosition; }
  int32_t Read(uint8_t* buffer, int32_t count) override;
  int32_t Write(const uint8_t* data, int32_t count) override;
  bool IsEof() override { return mEnd; }
  uint8_t* GetBuffer() override { return mBuffer; }

 private:
  int32_t mMode = 0;
  uint8_t* mBuffer = nullptr;
  int32_t mCapacity = 0;
  int32_t mSize = 0;
  int32_t mPosition = 0;
  bool mEnd = true;
};

}  // namespace QM50
