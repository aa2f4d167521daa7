/*
 * Serves caller-owned memory as a read-only file by carrying its address and length as text in a
 * resolved name. Registration puts that text in the file index, and opening parses it back into a
 * pointer and size that reads then copy from.
 */
#include "core/file/memoryfile.h"

#include "core/file/fileindex.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace QM50 {

str MemoryBlockName(const void* data, int32_t length) {
  char text[64];
  std::snprintf(text, sizeof text, "&%lu,%lu", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(data)),
                static_cast<unsigned long>(static_cast<uint32_t>(length)));
  return str(text);
}

void RegisterMemoryFile(const str& name, const uint8_t* data, int32_t length) {
  if (data && length < 0) length = 0;
  FileIndexSetEntry(name, data ? MemoryBlockName(data, length) : str());
}

bool TMemoryFile::Open(const str& name, int32_t mode) {
  Close();
  mMode = mode;
  if (mode >= kFileWrite) return false;
  const char* text = name.c_str();
  if (text[0] != '&') return false;
  char* end = nullptr;
  const unsigned long address = std::strtoul(text + 1, &end, 10);
  // Zero also covers text with no leading digits, since strtoul returns 0 for it.
  if (address == 0) return false;
  const char* comma = std::strchr(text, ',');
  if (!comma) {
    Close();
    return false;
  }
  const unsigned long size = std::strtoul(comma + 1, nullptr, 10);
  mBase = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address));
  // A length of -1 is printed as 4294967295, so it opens as an empty file.
  mSize = size > 0x7fffffffUL ? 0 : int32_t(size);
  mPosition = 0;
  return true;
}

void TMemoryFile::Close() {
  mBase = nullptr;
  mSize = 0;
  mPosition = 0;
}

void TMemoryFile::UngetLastByte() { Seek(-1, kSeekCurrent); }

int32_t TMemoryFile::Seek(int32_t offset, int32_t origin) {
  mPosition = MemorySeekPosition(mPosition, mSize, offset, origin, nullptr);
  return 0;
}

int32_t TMemoryFile::Read(uint8_t* buffer, int32_t count) {
  if (!mBase || !buffer || count <= 0) return 0;
  // With 10 bytes and position 8, a request for 5 copies 2; at the end it returns 0.
  if (count > mSize - mPosition) count = mSize - mPosition;
  std::memcpy(buffer, mBase + mPosition, size_t(count));
  mPosition += count;
  return count;
}

}  // namespace QM50
