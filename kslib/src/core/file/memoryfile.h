#pragma once

#include "core/file/filedata.h"

namespace QM50 {

// A block of memory the program already holds, readable in place under a file name.
// The resolved name is "&<address>,<length>" in unsigned decimal.
class TMemoryFile : public TFileData {
 public:
  TMemoryFile() = default;
  ~TMemoryFile() override = default;

  bool Open(const str& name, int32_t mode) override;
  void Close() override;
  void UngetLastByte() override;
  int32_t Seek(int32_t offset, int32_t origin) override;
  int32_t GetSize() override { return mSize; }
  int32_t Tell() override { return mPosition; }
  int32_t Read(uint8_t* buffer, int32_t count) override;
  int32_t Write(const uint8_t*, int32_t) override { return 0; }
  bool IsEof() override { return mPosition == mSize; }

 private:
  const uint8_t* mBase = nullptr;
  int32_t mPosition = 0;
  int32_t mSize = 0;
  int32_t mMode = 0;
};

// Publishes a block under a name (lower-cased) in the file index; null data removes the name.
// The caller keeps the block alive while the name is registered and while any handle reads it.
void RegisterMemoryFile(const str& name, const uint8_t* data, int32_t length);

// The resolved name of a memory block.
str MemoryBlockName(const void* data, int32_t length);

}  // namespace QM50
