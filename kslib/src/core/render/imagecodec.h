#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/str.h"

namespace QM50 {

// Image files read and written through the SDK file API, so images come from loose files,
// archives or memory files alike. Pixels are 32-bit words of four bytes in the order blue,
// green, red, alpha, rows top to bottom without gaps.
//
// Decoders allocate the pixels; the caller frees them with FreeImagePixels. A missing file
// fails quietly; a damaged or oversized one fails with a line in the debug log.

// Largest side and largest pixel buffer a decoder accepts. Checked before any allocation.
constexpr uint32_t kMaxImageSide = 16384;
constexpr size_t kMaxImageBytes = size_t(256) * 1024 * 1024;

// width * height * 4, or 0 when a side is 0, a side exceeds kMaxImageSide or the result
// exceeds kMaxImageBytes.
size_t ImageByteSize(uint32_t width, uint32_t height);

// Zeroed pixel storage for an image of the size (null when ImageByteSize refuses it or memory
// runs out), and its release.
uint32_t* AllocImagePixels(uint32_t width, uint32_t height);
void FreeImagePixels(uint32_t* pixels);

// Makes the two JPEG 2000 syntaxes known ("jp2" files and "jpc" code streams) and arranges
// that they are forgotten at exit. Idempotent; the decoder calls it itself when needed.
void RegisterJpeg2000Codecs();
void ShutdownImageCodecs();

// PNG: palette, grey and low-depth images expand to 8-bit BGRA; a gamma chunk is corrected to
// a screen gamma of 2.2. *hasAlpha (when given) tells whether the file carries transparency:
// an alpha channel or a transparency chunk.
bool DecodePngImage(const str& name, uint32_t** pixels, uint32_t* width, uint32_t* height, bool* hasAlpha);
// JPEG: every pixel opaque. libjpeg's own warnings go to the debug log.
bool DecodeJpegImage(const str& name, uint32_t** pixels, uint32_t* width, uint32_t* height);
// The size (and for PNG whether it carries transparency) from the file's header alone, without
// decoding the pixels; the same checks and failures as the decoders up to that point.
bool ReadPngHeader(const str& name, uint32_t* width, uint32_t* height, bool* hasAlpha);
bool ReadJpegHeader(const str& name, uint32_t* width, uint32_t* height);
// JPEG 2000 file or code stream: grey or colour, with an opacity component when present.
// Deeper components are scaled down to 8 bits.
bool DecodeJp2Image(const str& name, uint32_t** pixels, uint32_t* width, uint32_t* height, bool* hasAlpha);

// Writers: `pitch` is the distance between rows in bytes. A failed write removes the file.
// quality 0..1 (JPEG quality = its integer part times 100); the PNG writer does not use it.
bool EncodeJpegImage(const str& name, float quality, uint32_t width, uint32_t height, int32_t pitch,
                     const uint32_t* pixels);
bool EncodePngImage(const str& name, float quality, uint32_t width, uint32_t height, int32_t pitch,
                    const uint32_t* pixels);

}  // namespace QM50
