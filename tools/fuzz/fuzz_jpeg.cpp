/*
 * Fuzzes the JPEG decoder by giving FuzzDecode the input and a callback that decodes by name.
 */
#include "fuzz_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzDecode("fuzz.jpg", data, size, [](const QM50::str& name, uint32_t** pixels, uint32_t* width, uint32_t* height) {
    return QM50::DecodeJpegImage(name, pixels, width, height);
  });
}
