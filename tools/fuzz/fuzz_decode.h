#pragma once

// One fuzz input is handed to a decoder as a memory file, so it goes through the SDK file API
// exactly as an image in an archive would.

#include <cstddef>
#include <cstdint>

#include "core/render/imagecodec.h"
#include "core/file/memoryfile.h"

template <class Decode>
int FuzzDecode(const char* name, const uint8_t* data, size_t size, Decode decode) {
  if (size > size_t(INT32_MAX)) return 0;
  QM50::RegisterMemoryFile(QM50::str(name), data, int32_t(size));
  uint32_t* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  if (decode(QM50::str(name), &pixels, &width, &height)) {
    // Touch the corners: the buffer must hold width x height pixels.
    volatile uint32_t sum = pixels[0] + pixels[size_t(width) * height - 1];
    (void)sum;
  }
  QM50::FreeImagePixels(pixels);
  QM50::RegisterMemoryFile(QM50::str(name), nullptr, 0);
  return 0;
}
