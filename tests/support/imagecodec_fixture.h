/*
 * Encodes small pictures as PNG, JPEG or JPEG 2000 and returns the file bytes in a std::string. A
 * spec struct or an array of pixels goes to libpng, libjpeg or OpenJPEG, and output is gathered
 * through callbacks or, for JPEG, a buffer the library allocates. BGRA pixels are 0xAARRGGBB words
 * stored row by row, width * height of them. MakePng and MakeJp2 return an empty string when the
 * library reports an error, while MakeJpeg keeps libjpeg's standard handler, which exits the
 * program. PngChunk and BigEndian32 build raw bytes for PNG data put together by hand.
 */
#pragma once

// Small image files made in memory with the libraries themselves, for codec and texture tests.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <openjpeg.h>
#include <png.h>
#include <zlib.h>

namespace image_fixture {

// Height must be at least 1 and rows must hold that many rows of equal length, since MakePng
// divides one by the other to find the row size.
struct PngSpec {
  uint32_t width = 1;
  uint32_t height = 1;
  int colorType = PNG_COLOR_TYPE_RGB;
  int bitDepth = 8;
  // Row data exactly as libpng takes it (packed samples, big-endian 16-bit).
  std::vector<uint8_t> rows;
  std::vector<png_color> palette;
  // One alpha per palette entry from index 0; entries past its end are opaque.
  std::vector<uint8_t> paletteAlpha;  // tRNS for palette images
  bool colourKey = false;             // tRNS for grey or RGB images
  // A grey image uses the gray field, an RGB image red, green and blue, at the image's own bit
  // depth.
  png_color_16 key = {};
  double gamma = 0;                   // gAMA chunk when not 0
  bool interlaced = false;
};

// libpng's write callback; the io pointer is the string that MakePng registered.
inline void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

inline std::string MakePng(const PngSpec& spec) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // With no error handlers given, libpng reports a failure by jumping back here, where both
  // structs are freed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::string();
  }
  png_set_write_fn(png, &out, AppendBytes, nullptr);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bitDepth, spec.colorType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), int(spec.palette.size()));
  if (!spec.paletteAlpha.empty()) {
    png_set_tRNS(png, info, spec.paletteAlpha.data(), int(spec.paletteAlpha.size()), nullptr);
  }
  if (spec.colourKey) png_set_tRNS(png, info, nullptr, 0, &spec.key);
  if (spec.gamma != 0) png_set_gAMA(png, info, spec.gamma);
  // Writes the chunks that precede the pixels, so palette, transparency and gamma must be set by
  // now.
  png_write_info(png, info);
  // Twelve bytes for a 2x2 8-bit RGB image give a stride of 6.
  const size_t stride = spec.rows.size() / spec.height;
  std::vector<png_bytep> pointers(spec.height);
  for (uint32_t y = 0; y < spec.height; ++y) pointers[y] = const_cast<png_bytep>(spec.rows.data() + y * stride);
  // Takes the whole image at once because libpng then runs the Adam7 passes itself.
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Interleaved 8-bit RGBA rows of a size, each pixel from the function (x, y) -> {r, g, b, a}.
inline std::vector<uint8_t> RgbaRows(uint32_t width, uint32_t height,
                                     const std::function<std::vector<uint8_t>(uint32_t, uint32_t)>& pixel) {
  // The function must return exactly four bytes per pixel; nothing here checks it, and another
  // count would shift every later pixel.
  std::vector<uint8_t> rows;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      for (uint8_t byte : pixel(x, y)) rows.push_back(byte);
    }
  }
  return rows;
}

// A PNG holding the BGRA pixels as RGBA.
inline std::string MakeBgraPng(uint32_t width, uint32_t height, const std::vector<uint32_t>& bgra) {
  PngSpec spec;
  spec.width = width;
  spec.height = height;
  spec.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  spec.rows = RgbaRows(width, height, [&](uint32_t x, uint32_t y) {
    const uint32_t p = bgra[y * width + x];
    // 0x80FF4020 becomes FF 40 20 80: the casts keep the low byte of each shift.
    return std::vector<uint8_t>{uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)};
  });
  return MakePng(spec);
}

// A baseline JPEG of the BGRA pixels (alpha ignored).
inline std::string MakeJpeg(uint32_t width, uint32_t height, const std::vector<uint32_t>& bgra, int quality = 95) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Starting from a null buffer, libjpeg allocates and grows it; pointer and size are final only
  // after jpeg_finish_compress, and the caller frees it.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set first; quality follows because
  // the defaults would overwrite it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(size_t(width) * 3);
  // jpeg_write_scanlines advances next_scanline, which both ends the loop and picks the source
  // row.
  while (info.next_scanline < height) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t p = bgra[info.next_scanline * width + x];
      row[x * 3] = uint8_t(p >> 16);
      row[x * 3 + 1] = uint8_t(p >> 8);
      row[x * 3 + 2] = uint8_t(p);
    }
    JSAMPROW pointer = row.data();
    jpeg_write_scanlines(&info, &pointer, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

// Samples are unsigned, so they should lie in 0 to 2^precision - 1; every component has the full
// image size.
struct Jp2Spec {
  uint32_t width = 1;
  uint32_t height = 1;
  int components = 3;
  int precision = 8;
  int alphaComponent = -1;  // marked as opacity when >= 0
  bool grey = false;
  bool codeStream = false;  // bare code stream instead of a JP2 file
  uint32_t tileSize = 0;     // square tiles of this side; 0 one tile
  // Sample of component c at (x, y).
  std::function<int(int, uint32_t, uint32_t)> sample = [](int, uint32_t, uint32_t) { return 0; };
};

// Position is kept apart from the size because the encoder can go back and overwrite bytes already
// written.
struct MemoryStream {
  std::string bytes;
  size_t position = 0;
};

inline OPJ_SIZE_T StreamWrite(void* data, OPJ_SIZE_T count, void* user) {
  auto* stream = static_cast<MemoryStream*>(user);
  // Grows only past the end: with 10 bytes, position 4 and count 8, the size becomes 12 and bytes
  // 4 to 9 are overwritten.
  if (stream->bytes.size() < stream->position + count) stream->bytes.resize(stream->position + count);
  std::memcpy(&stream->bytes[stream->position], data, count);
  stream->position += count;
  return count;
}

inline OPJ_OFF_T StreamSkip(OPJ_OFF_T count, void* user) {
  auto* stream = static_cast<MemoryStream*>(user);
  stream->position += size_t(count);
  // A skip past the end fills the gap with zeros.
  if (stream->bytes.size() < stream->position) stream->bytes.resize(stream->position);
  return count;
}

inline OPJ_BOOL StreamSeek(OPJ_OFF_T offset, void* user) {
  static_cast<MemoryStream*>(user)->position = size_t(offset);
  return OPJ_TRUE;
}

inline std::string MakeJp2(const Jp2Spec& spec) {
  std::vector<opj_image_cmptparm_t> parameters(size_t(spec.components));
  for (auto& p : parameters) {
    std::memset(&p, 0, sizeof p);
    p.dx = p.dy = 1;
    p.w = spec.width;
    p.h = spec.height;
    p.prec = OPJ_UINT32(spec.precision);
    p.sgnd = 0;
  }
  opj_image_t* image = opj_image_create(OPJ_UINT32(spec.components), parameters.data(),
                                        spec.grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
  image->x0 = image->y0 = 0;
  image->x1 = spec.width;
  image->y1 = spec.height;
  for (int c = 0; c < spec.components; ++c) {
    image->comps[c].alpha = c == spec.alphaComponent ? 1 : 0;
    for (uint32_t y = 0; y < spec.height; ++y) {
      // OpenJPEG keeps each component in its own plane, one integer per sample.
      for (uint32_t x = 0; x < spec.width; ++x) image->comps[c].data[y * spec.width + x] = spec.sample(c, x, y);
    }
  }
  opj_cparameters_t settings;
  opj_set_default_encoder_parameters(&settings);
  settings.tcp_numlayers = 1;
  settings.tcp_rates[0] = 0;  // lossless
  settings.cp_disto_alloc = 1;
  // One resolution means no wavelet decomposition, so even a 1x1 image or tile is large enough.
  settings.numresolution = 1;
  // The colour transform works on the first three components, so it needs at least that many.
  settings.tcp_mct = spec.components >= 3 && !spec.grey ? 1 : 0;
  if (spec.tileSize > 0) {
    settings.tile_size_on = OPJ_TRUE;
    // A 5x5 image with side 4 gets four tiles, those on the right and bottom edges cut short.
    settings.cp_tdx = settings.cp_tdy = int(spec.tileSize);
  }
  opj_codec_t* codec = opj_create_compress(spec.codeStream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
  opj_setup_encoder(codec, &settings, image);
  MemoryStream memory;
  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
  opj_stream_set_user_data(stream, &memory, nullptr);
  opj_stream_set_write_function(stream, StreamWrite);
  opj_stream_set_skip_function(stream, StreamSkip);
  opj_stream_set_seek_function(stream, StreamSeek);
  // The first failing step skips the rest, but the clean-up below still runs.
  const bool ok = opj_start_compress(codec, image, stream) && opj_encode(codec, stream) && opj_end_compress(codec, stream);
  opj_stream_destroy(stream);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  return ok ? memory.bytes : std::string();
}

// A PNG chunk with its length and CRC.
inline std::string PngChunk(const char* type, const std::string& data) {
  std::string out;
  // The length counts the data alone, while the CRC covers type and data: 13 data bytes give
  // length 00 00 00 0D and a 25-byte chunk.
  const uint32_t length = uint32_t(data.size());
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(length >> shift));
  std::string body = std::string(type, 4) + data;
  out += body;
  const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(crc >> shift));
  return out;
}

// 258 gives 00 00 01 02.
inline std::string BigEndian32(uint32_t value) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char(value >> shift));
  return out;
}

}  // namespace image_fixture
