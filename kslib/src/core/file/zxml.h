#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace QM50 {

// The compressed XML container: "ZXML", u32 packed size, u32 unpacked size (little-endian), then
// one zlib stream of the XML text.
constexpr size_t kZxmlHeaderSize = 12;
// Largest unpacked size accepted from a header.
constexpr uint32_t kZxmlMaxUnpacked = 256u << 20;

// True when the bytes begin with the magic "ZXML".
bool IsZxml(const void* data, size_t size);

// Reads the two sizes of a header of at least 12 bytes.
void ZxmlReadSizes(const uint8_t* header, uint32_t* packedSize, uint32_t* unpackedSize);

// Inflates a packed body into `text`. The stated unpacked size is bounded (by kZxmlMaxUnpacked
// and by what zlib can expand the packed bytes to); only bytes the inflater wrote are kept.
// False, with a log line naming `who`, for a bad size or a stream that does not inflate.
bool ZxmlInflate(const uint8_t* packed, size_t packedSize, uint32_t unpackedSize, std::string& text,
                 const char* who);

// Unpacks a whole container held in memory; false (logged) when it is short or damaged.
bool ZxmlUnpack(const uint8_t* data, size_t size, std::string& text, const char* who);

// Packs text into a container.
std::string ZxmlPack(std::string_view text);

// zlib's one-call decompression; on success *destSize becomes the decompressed length.
int UncompressBuffer(uint8_t* dest, unsigned long* destSize, const uint8_t* source, unsigned long sourceSize);

}  // namespace QM50
