/*
 * Fuzzes the PNG decoder through FuzzDecode.
 */
#include "fuzz_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return FuzzDecode("fuzz.png", data, size, [](const QM50::str& name, uint32_t** pixels, uint32_t* width, uint32_t* height) {
    // The callback has no alpha output, so the flag is dropped here.
    bool alpha = false;
    return QM50::DecodePngImage(name, pixels, width, height, &alpha);
  });
}
