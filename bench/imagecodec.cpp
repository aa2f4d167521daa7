// Decoding a 1024x768 PNG and JPEG through the SDK's codec glue (SDK file API, BGRA output)
// against the bare library reading the same file with stdio and the same output layout. The
// glue's overhead should stay under 10%.

#include "core/file/file.h"
#include "core/file/fileindex.h"
#include "core/render/imagecodec.h"
#include "support/temp_folder.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace QM50;

namespace {

// Times four decoders on one generated picture, stored once as PNG and once as JPEG. The first
// benchmark to run writes both files through the SDK's encoders; the SDK rows then open them by
// their user: names and the bare rows by the full paths of the same files. Each iteration covers
// opening, allocating, decoding and freeing, so the two rows of a format can be compared directly.
constexpr uint32_t kWidth = 1024;
constexpr uint32_t kHeight = 768;

// The file roots must be set and the index built before the encoders can write to user: names. The
// index stays up until exit, since the SDK rows resolve names in every iteration.
struct TImageFiles {
  TImageFiles() {
    root = scratch.path();
    fs::create_directories(root / "user");
    SetFileRoots(str((root / "user").string().c_str()), str(), str());
    FileIndexBuild();
    // A photo-like picture: smooth gradients with some noise, so both codecs do real work.
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        // Unsigned wrap-around keeps this generator well defined, and the fixed seed gives the
        // same picture on every run.
        seed = seed * 1103515245u + 12345u;
        const uint32_t noise = (seed >> 16) & 15;
        // The mask keeps the sum in its byte: at x = 1023 the gradient is 254, and noise of 15
        // makes 269, which wraps to 13.
        const uint32_t r = (x * 255 / kWidth + noise) & 0xFF;
        const uint32_t g = (y * 255 / kHeight + noise) & 0xFF;
        const uint32_t b = ((x + y) / 7 + noise) & 0xFF;
        pixels[size_t(y) * kWidth + x] = 0xFF000000u | r << 16 | g << 8 | b;
      }
    }
    EncodePngImage(str("user:bench.png"), 1, kWidth, kHeight, int32_t(kWidth * 4), pixels.data());
    EncodeJpegImage(str("user:bench.jpg"), 0.9f, kWidth, kHeight, int32_t(kWidth * 4), pixels.data());
    pngPath = (root / "user" / "bench.png").string();
    jpegPath = (root / "user" / "bench.jpg").string();
  }
  ~TImageFiles() {
    FileIndexClear();
  }
  TempFolder scratch{"ks_bench_codec_"};
  fs::path root;
  std::string pngPath;
  std::string jpegPath;
};

TImageFiles& Files() {
  static TImageFiles files;
  return files;
}

void SdkPng(benchmark::State& state) {
  // Makes the files before the timed loop, so encoding them is not counted.
  Files();
  for (auto _ : state) {
    uint32_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    bool alpha = false;
    if (!DecodePngImage(str("user:bench.png"), &pixels, &width, &height, &alpha)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(pixels);
    FreeImagePixels(pixels);
  }
}
BENCHMARK(SdkPng)->Unit(benchmark::kMillisecond);

void BarePng(benchmark::State& state) {
  const std::string& path = Files().pngPath;
  for (auto _ : state) {
    FILE* file = std::fopen(path.c_str(), "rb");
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_read_info(png, info);
    // Must precede png_read_update_info, which brings info up to date with the requested
    // transformations.
    png_set_bgr(png);
    png_read_update_info(png, info);
    const uint32_t width = png_get_image_width(png, info);
    const uint32_t height = png_get_image_height(png, info);
    auto* pixels = static_cast<uint32_t*>(std::calloc(size_t(width) * height, 4));
    std::vector<png_bytep> rows(height);
    // Rows start width * 4 bytes apart, which fits a file of four 8-bit channels; the setup above
    // swaps red and blue but adds no channel.
    for (uint32_t y = 0; y < height; ++y) rows[y] = reinterpret_cast<png_bytep>(pixels + size_t(y) * width);
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    benchmark::DoNotOptimize(pixels);
    std::free(pixels);
  }
}
BENCHMARK(BarePng)->Unit(benchmark::kMillisecond);

void SdkJpeg(benchmark::State& state) {
  Files();
  for (auto _ : state) {
    uint32_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    if (!DecodeJpegImage(str("user:bench.jpg"), &pixels, &width, &height)) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(pixels);
    FreeImagePixels(pixels);
  }
}
BENCHMARK(SdkJpeg)->Unit(benchmark::kMillisecond);

void BareJpeg(benchmark::State& state) {
  const std::string& path = Files().jpegPath;
  for (auto _ : state) {
    FILE* file = std::fopen(path.c_str(), "rb");
    jpeg_decompress_struct info;
    jpeg_error_mgr error;
    // The error manager has to be in place before jpeg_create_decompress, which may already report
    // through it.
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Set between the header read, which fills in a default, and the start, which fixes the output
    // format. Each pixel then takes four bytes, matching the uint32_t buffer.
    info.out_color_space = JCS_EXT_BGRX;
    jpeg_start_decompress(&info);
    auto* pixels = static_cast<uint32_t*>(std::calloc(size_t(info.output_width) * info.output_height, 4));
    // The library advances output_scanline as it delivers rows, so the target is recomputed each
    // time: scanline 2 goes to pixel 2048. All rows must be read before jpeg_finish_decompress.
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels + size_t(info.output_scanline) * info.output_width);
      jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    benchmark::DoNotOptimize(pixels);
    std::free(pixels);
  }
}
BENCHMARK(BareJpeg)->Unit(benchmark::kMillisecond);

}  // namespace
