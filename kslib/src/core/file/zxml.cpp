/*
 * Packs XML text into a container and gets it back. ZxmlUnpack checks that the header and the
 * stated body fit in the data, then passes the body to ZxmlInflate, which bounds the stated size
 * before it allocates and calls zlib through UncompressBuffer. ZxmlPack writes the same layout the
 * other way. A failed unpack leaves the text empty.
 */
#include "core/file/zxml.h"

#include "core/base/debuglog.h"
#include "core/base/str.h"

#include <zlib.h>

#include <cstring>

namespace QM50 {

namespace {

uint32_t ReadU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xff);
}

// zlib cannot expand a stream by more than about 1032 to 1.
constexpr uint64_t kMaxRatio = 1032;

}  // namespace

bool IsZxml(const void* data, size_t size) { return data && size >= 4 && std::memcmp(data, "ZXML", 4) == 0; }

void ZxmlReadSizes(const uint8_t* header, uint32_t* packedSize, uint32_t* unpackedSize) {
  *packedSize = ReadU32(header + 4);
  *unpackedSize = ReadU32(header + 8);
}

int UncompressBuffer(uint8_t* dest, unsigned long* destSize, const uint8_t* source, unsigned long sourceSize) {
  uLongf size = *destSize;
  const int result = uncompress(dest, &size, source, sourceSize);
  if (result == Z_OK) *destSize = size;
  return result;
}

bool ZxmlInflate(const uint8_t* packed, size_t packedSize, uint32_t unpackedSize, std::string& text,
                 const char* who) {
  text.clear();
  // The arithmetic is in 64 bits, so a 32-bit packed size times 1032 cannot wrap. A body of 100
  // bytes may state at most 100 * 1032 + 64 = 103264 bytes.
  if (unpackedSize > kZxmlMaxUnpacked || uint64_t(unpackedSize) > uint64_t(packedSize) * kMaxRatio + 64) {
    DebugLog(str::Format<const char*, unsigned int>("%s: compressed XML states an impossible size (%u bytes)", who,
                                                    unpackedSize));
    return false;
  }
  // The extra byte keeps the buffer non-empty when the stated size is 0. zlib is told of
  // unpackedSize bytes, so a longer stream fails instead of running over.
  text.resize(size_t(unpackedSize) + 1);
  unsigned long length = unpackedSize;
  const int result = UncompressBuffer(reinterpret_cast<uint8_t*>(text.data()), &length, packed, packedSize);
  if (result != Z_OK) {
    DebugLog(str::Format<const char*, int>("%s: compressed XML does not inflate (zlib %d)", who, result));
    text.clear();
    return false;
  }
  // The stream may hold less than stated; this cuts the rest and the extra byte.
  text.resize(length);
  return true;
}

bool ZxmlUnpack(const uint8_t* data, size_t size, std::string& text, const char* who) {
  text.clear();
  if (!data || size < kZxmlHeaderSize) {
    DebugLog(str::Format<const char*>("%s: compressed XML shorter than its header", who));
    return false;
  }
  uint32_t packedSize = 0, unpackedSize = 0;
  ZxmlReadSizes(data, &packedSize, &unpackedSize);
  // The size check above keeps this subtraction from wrapping. Bytes after the packed body are
  // ignored.
  if (packedSize > size - kZxmlHeaderSize) {
    DebugLog(str::Format<const char*>("%s: compressed XML is truncated", who));
    return false;
  }
  return ZxmlInflate(data + kZxmlHeaderSize, packedSize, unpackedSize, text, who);
}

std::string ZxmlPack(std::string_view text) {
  uLongf bound = compressBound(uLong(text.size()));
  std::string packed(bound, '\0');
  // bound goes in as the room available and comes back as the compressed length.
  if (compress(reinterpret_cast<Bytef*>(packed.data()), &bound, reinterpret_cast<const Bytef*>(text.data()),
               uLong(text.size())) != Z_OK) {
    return std::string();
  }
  packed.resize(bound);
  std::string out("ZXML");
  PutU32(out, uint32_t(packed.size()));
  PutU32(out, uint32_t(text.size()));
  out += packed;
  return out;
}

}  // namespace QM50
