#pragma once

// Ogg pages carry a CRC: a mutated page is dropped by the page reader before any decoder sees
// it. The Ogg targets therefore mutate through this hook, which sets every complete page's
// checksum after the mutation, so saved inputs are what a damaged but well-framed file holds.

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace fuzz {

inline uint32_t OggCrc(const uint8_t* bytes, size_t size) {
  static uint32_t table[256];
  static const bool ready = [] {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t r = i << 24;
      for (int k = 0; k < 8; ++k) r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : r << 1;
      table[i] = r;
    }
    return true;
  }();
  (void)ready;
  uint32_t crc = 0;
  for (size_t i = 0; i < size; ++i) crc = (crc << 8) ^ table[((crc >> 24) & 0xff) ^ bytes[i]];
  return crc;
}

// Rewrites the checksum of every complete page found at "OggS" capture patterns.
inline void FixOggChecksums(uint8_t* data, size_t size) {
  size_t at = 0;
  while (at + 27 <= size) {
    if (std::memcmp(data + at, "OggS", 4) != 0) {
      ++at;
      continue;
    }
    const size_t segments = data[at + 26];
    size_t length = 27 + segments;
    if (at + length > size) break;
    for (size_t i = 0; i < segments; ++i) length += data[at + 27 + i];
    if (at + length > size) break;
    std::memset(data + at + 22, 0, 4);
    const uint32_t crc = OggCrc(data + at, length);
    for (int i = 0; i < 4; ++i) data[at + 22 + i] = uint8_t(crc >> (8 * i));
    at += length;
  }
}

}  // namespace fuzz

// The mutation hook of the Ogg targets.
#define KS_FUZZ_OGG_MUTATOR                                                                       \
  extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned) { \
    size = LLVMFuzzerMutate(data, size, maxSize);                                                 \
    fuzz::FixOggChecksums(data, size);                                                            \
    return size;                                                                                  \
  }
