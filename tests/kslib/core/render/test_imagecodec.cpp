/*
 * Tests the PNG, JPEG and JPEG 2000 decoders, the PNG and JPEG encoders and the size arithmetic
 * behind their pixel buffers. Most tests build a file's bytes in memory from a small description,
 * store them under a virtual name, decode that name and compare the result with packed 32-bit
 * pixels worked out by hand. The fixture holds the decoder outputs (buffer, sides, alpha answer)
 * and releases the last buffer at the end, so a test that decodes twice must free the first buffer
 * itself. Failure cases also search the debug log, since the decoders answer just false and a null
 * buffer.
 */
#include "core/base/debuglog.h"
#include "core/render/imagecodec.h"

#include "core/file/file.h"
#include "core/file/memoryfile.h"
#include "support/file_tree.h"
#include "support/imagecodec_fixture.h"

#include <array>
#include <cmath>

using namespace QM50;
using namespace image_fixture;

namespace {

// Owns whatever buffer pixels points to when a test ends. The decoders overwrite the pointer
// without looking at it, so a test that calls them directly frees the old buffer first.
class ImageCodecTest : public FileTreeTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    FileIndexBuild();
  }
  void TearDown() override {
    // The pointer is still null if a test never decoded or its last decode failed, so
    // FreeImagePixels is called with null here, as it is on the first call of Png.
    FreeImagePixels(pixels);
    FileTreeTest::TearDown();
  }
  // Puts the bytes under "user:" and answers the virtual name.
  str File(const std::string& name, const std::string& bytes) {
    Put("user/" + name, bytes);
    return str(("user:" + name).c_str());
  }
  // Replaces the previous image, so it can be called in a loop. The same file name is rewritten
  // each time, and width, height and alpha then describe the latest decode.
  bool Png(const std::string& bytes) {
    FreeImagePixels(pixels);
    pixels = nullptr;
    return DecodePngImage(File("image.png", bytes), &pixels, &width, &height, &alpha);
  }
  // Decoded rows follow each other without padding, so the row step is width itself. There is no
  // bounds check: x and y must lie within the last decoded image.
  uint32_t At(uint32_t x, uint32_t y) const { return pixels[y * width + x]; }

  uint32_t* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  bool alpha = false;
};

// Packs alpha in the top byte and blue in the lowest, which is B, G, R, A in little-endian memory.
// Bgra(1, 2, 3, 4) gives 0x04010203.
uint32_t Bgra(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return uint32_t(a) << 24 | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// Each spec describes a single row of two pixels that differ, so a swapped order or a wrongly
// expanded sample shows up in one of the two expected words.
TEST_F(ImageCodecTest, PngColourTypesBecomeBgraWithTheirAlphaAnswer) {
  PngSpec rgb;
  rgb.width = 2;
  rgb.rows = {10, 20, 30, 40, 50, 60};
  PngSpec rgba = rgb;
  rgba.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  rgba.rows = {10, 20, 30, 128, 40, 50, 60, 255};
  PngSpec grey;
  grey.width = 2;
  grey.colorType = PNG_COLOR_TYPE_GRAY;
  grey.rows = {77, 200};
  PngSpec greyAlpha = grey;
  greyAlpha.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
  greyAlpha.rows = {77, 5, 200, 6};
  PngSpec palette;
  palette.width = 2;
  palette.colorType = PNG_COLOR_TYPE_PALETTE;
  palette.palette = {{1, 2, 3}, {4, 5, 6}};
  // The samples are palette indices in reverse order: the first pixel takes entry 1 (4, 5, 6) and
  // the second takes entry 0 (1, 2, 3).
  palette.rows = {1, 0};
  PngSpec paletteAlpha = palette;
  paletteAlpha.paletteAlpha = {9};  // entry 0 gets alpha 9, entry 1 stays opaque
  PngSpec rgbKey = rgb;
  // The key equals the second pixel, which must come back with alpha 0 but with its colour kept;
  // the first pixel stays opaque.
  rgbKey.colourKey = true;
  rgbKey.key.red = 40;
  rgbKey.key.green = 50;
  rgbKey.key.blue = 60;
  PngSpec greyKey = grey;
  greyKey.colourKey = true;
  greyKey.key.gray = 77;
  PngSpec deep = rgb;  // 16-bit samples keep their high bytes
  deep.bitDepth = 16;
  // Each sample is a high byte followed by a low byte. The first is 10 * 256 + 1 = 2561 and must
  // come back as 10; the low bytes are non-zero so that mixing them up would be noticed.
  deep.rows = {10, 1, 20, 2, 30, 3, 40, 4, 50, 5, 60, 6};
  PngSpec oneBit = grey;
  oneBit.bitDepth = 1;
  // 0x40 is 01000000 in binary and pixels start at the top bit, so the row reads 0, 1. One-bit
  // grey is stretched to the full range, giving 0 and 255.
  oneBit.rows = {0x40};  // pixels 0 and 1
  PngSpec interlaced = rgb;
  // Adam7 interlacing sends pixel 0 in the first pass and pixel 1 in the sixth, so the decoder has
  // to combine passes even for this one row.
  interlaced.interlaced = true;

  const struct {
    const char* label;
    const PngSpec* spec;
    uint32_t first;
    uint32_t second;
    bool hasAlpha;
  } cases[] = {
      {"rgb", &rgb, Bgra(10, 20, 30, 255), Bgra(40, 50, 60, 255), false},
      {"rgba", &rgba, Bgra(10, 20, 30, 128), Bgra(40, 50, 60, 255), true},
      {"grey", &grey, Bgra(77, 77, 77, 255), Bgra(200, 200, 200, 255), false},
      {"grey+alpha", &greyAlpha, Bgra(77, 77, 77, 5), Bgra(200, 200, 200, 6), true},
      {"palette", &palette, Bgra(4, 5, 6, 255), Bgra(1, 2, 3, 255), false},
      {"palette+tRNS", &paletteAlpha, Bgra(4, 5, 6, 255), Bgra(1, 2, 3, 9), true},
      {"rgb+tRNS", &rgbKey, Bgra(10, 20, 30, 255), Bgra(40, 50, 60, 0), true},
      {"grey+tRNS", &greyKey, Bgra(77, 77, 77, 0), Bgra(200, 200, 200, 255), true},
      {"16-bit", &deep, Bgra(10, 20, 30, 255), Bgra(40, 50, 60, 255), false},
      {"1-bit grey", &oneBit, Bgra(0, 0, 0, 255), Bgra(255, 255, 255, 255), false},
      {"interlaced", &interlaced, Bgra(10, 20, 30, 255), Bgra(40, 50, 60, 255), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string bytes = MakePng(*c.spec);
    // Stops here if the fixture produced no file, so that the failure is not mistaken for one of
    // the decoder.
    ASSERT_FALSE(bytes.empty());
    ASSERT_TRUE(Png(bytes));
    EXPECT_EQ(width, 2u);
    EXPECT_EQ(height, 1u);
    EXPECT_EQ(At(0, 0), c.first);
    EXPECT_EQ(At(1, 0), c.second);
    EXPECT_EQ(alpha, c.hasAlpha);
  }
}

TEST_F(ImageCodecTest, PngGammaIsCorrectedToTheScreenGamma) {
  PngSpec spec;
  spec.colorType = PNG_COLOR_TYPE_GRAY;
  spec.rows = {128};
  spec.gamma = 1 / 2.2;  // the usual value: nothing changes
  ASSERT_TRUE(Png(MakePng(spec)));
  EXPECT_EQ(At(0, 0), Bgra(128, 128, 128, 255));
  spec.gamma = 1.0;  // linear samples brightened for the screen
  ASSERT_TRUE(Png(MakePng(spec)));
  // For 128 this is 255 * (128 / 255)^(1 / 2.2), about 186.4, rounded to 186. The check below
  // allows a difference of 1 for the decoder's own rounding.
  const int expected = int(std::lround(255 * std::pow(128 / 255.0, 1 / 2.2)));
  EXPECT_NEAR(int(At(0, 0) & 0xFF), expected, 1);
  EXPECT_EQ(At(0, 0) >> 24, 255u);
}

TEST_F(ImageCodecTest, WritersRoundTripThroughTheFileApi) {
  // A 3 by 2 image in a wider buffer: the pitch of 4 pixels must be honoured.
  std::vector<uint32_t> buffer(8, 0xDEADBEEF);
  const uint32_t image[6] = {Bgra(255, 0, 0, 255), Bgra(0, 255, 0, 128), Bgra(0, 0, 255, 0),
                             Bgra(1, 2, 3, 4),     Bgra(200, 100, 50, 25), Bgra(9, 8, 7, 6)};
  // Spreads the six pixels over rows of four: i = 4 lands at 1 * 4 + 1 = 5. Slots 3 and 7 keep the
  // 0xDEADBEEF filler, which would appear in the output if the encoder ignored the pitch.
  for (int i = 0; i < 6; ++i) buffer[(i / 3) * 4 + i % 3] = image[i];
  // The pitch is in bytes: 4 pixels of 4 bytes make 16. The quality of 0.5 must not alter any
  // pixel, as PNG is lossless.
  ASSERT_TRUE(EncodePngImage(str("user:out.png"), 0.5f, 3, 2, 16, buffer.data()));
  ASSERT_TRUE(DecodePngImage(str("user:out.png"), &pixels, &width, &height, &alpha));
  EXPECT_TRUE(alpha);
  ASSERT_EQ(width, 3u);
  // The decoded buffer has no padding, so it is compared by plain index. The third pixel has alpha
  // 0 and must still keep its blue, so colours are not multiplied by alpha on the way.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(pixels[i], image[i]) << i;
  FreeImagePixels(pixels);
  pixels = nullptr;

  // JPEG is lossy: a flat colour comes back close, opaque.
  std::vector<uint32_t> flat(16 * 16, Bgra(200, 100, 50, 7));
  // Rows are 16 * 4 = 64 bytes apart. JPEG stores no alpha, so the 7 in the source is lost and 255
  // is expected after decoding.
  ASSERT_TRUE(EncodeJpegImage(str("user:out.jpg"), 0.95f, 16, 16, 64, flat.data()));
  ASSERT_TRUE(DecodeJpegImage(str("user:out.jpg"), &pixels, &width, &height));
  ASSERT_EQ(width, 16u);
  ASSERT_EQ(height, 16u);
  const uint32_t p = At(8, 8);
  EXPECT_EQ(p >> 24, 255u);
  EXPECT_NEAR(int((p >> 16) & 0xFF), 200, 3);
  EXPECT_NEAR(int((p >> 8) & 0xFF), 100, 3);
  EXPECT_NEAR(int(p & 0xFF), 50, 3);
}

TEST_F(ImageCodecTest, DecodersReadMemoryFiles) {
  const std::string png = MakeBgraPng(1, 1, {Bgra(1, 2, 3, 4)});
  const std::string jpeg = MakeJpeg(8, 8, std::vector<uint32_t>(64, Bgra(0, 0, 0, 255)));
  Jp2Spec spec;
  // Components 0, 1 and 2 are constant at 10, 20 and 30, which become red, green and blue.
  spec.sample = [](int c, uint32_t, uint32_t) { return 10 * (c + 1); };
  const std::string jp2 = MakeJp2(spec);
  ASSERT_FALSE(jp2.empty());
  // The strings stay in scope until the names are registered again with null at the end, so the
  // bytes remain valid during the decodes.
  RegisterMemoryFile(str("mem.png"), reinterpret_cast<const uint8_t*>(png.data()), int32_t(png.size()));
  RegisterMemoryFile(str("mem.jpg"), reinterpret_cast<const uint8_t*>(jpeg.data()), int32_t(jpeg.size()));
  RegisterMemoryFile(str("mem.jp2"), reinterpret_cast<const uint8_t*>(jp2.data()), int32_t(jp2.size()));
  // The alpha answer is optional for the PNG decoder: null is passed for it here.
  EXPECT_TRUE(DecodePngImage(str("mem.png"), &pixels, &width, &height, nullptr));
  EXPECT_EQ(pixels[0], Bgra(1, 2, 3, 4));
  FreeImagePixels(pixels);
  EXPECT_TRUE(DecodeJpegImage(str("mem.jpg"), &pixels, &width, &height));
  EXPECT_EQ(width, 8u);
  FreeImagePixels(pixels);
  EXPECT_TRUE(DecodeJp2Image(str("mem.jp2"), &pixels, &width, &height, &alpha));
  EXPECT_EQ(pixels[0], Bgra(10, 20, 30, 255));
  EXPECT_FALSE(alpha);
  // Replaces each entry with null data of zero length, so that no name goes on pointing into
  // strings about to be destroyed.
  for (const char* name : {"mem.png", "mem.jpg", "mem.jp2"}) RegisterMemoryFile(str(name), nullptr, 0);
}

// The quantisation tables libjpeg makes for a quality.
std::vector<uint16_t> LuminanceTable(int quality) {
  jpeg_compress_struct info;
  jpeg_error_mgr error;
  // The error manager has to be in place before jpeg_create_compress, which may already report
  // through it.
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  // jpeg_set_defaults reads the input colour space to choose its settings, so it must be set
  // first.
  info.in_color_space = JCS_RGB;
  info.input_components = 3;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  // Slot 0 holds the luminance table. It is copied out before jpeg_destroy_compress releases the
  // memory it lives in; no image is compressed to get it.
  std::vector<uint16_t> table(info.quant_tbl_ptrs[0]->quantval, info.quant_tbl_ptrs[0]->quantval + DCTSIZE2);
  jpeg_destroy_compress(&info);
  return table;
}

// Reads the header alone: the quantisation tables come before the scan data, so they are loaded
// once jpeg_read_header returns and no pixels need decoding.
std::vector<uint16_t> FileLuminanceTable(const std::string& bytes) {
  jpeg_decompress_struct info;
  jpeg_error_mgr error;
  info.err = jpeg_std_error(&error);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&info, TRUE);
  std::vector<uint16_t> table(DCTSIZE2);
  // Stored in zig-zag order in the file, in natural order here; both tables come the same way.
  for (int i = 0; i < DCTSIZE2; ++i) table[size_t(i)] = info.quant_tbl_ptrs[0]->quantval[i];
  jpeg_destroy_decompress(&info);
  return table;
}

// The quality is not stored in a JPEG file, so it is recovered by comparing the file's luminance
// table with the one libjpeg makes for the expected number.
TEST_F(ImageCodecTest, JpegQualityIsTheIntegerPartOfAHundredTimesTheFraction) {
  const struct {
    // 0.999 gives 99.9 and must become 99, not 100. 0.9f is really about 0.89999998: the product
    // rounds to 90 in float, but cutting it off in double would give 89. Quality 0 is raised to 1
    // by libjpeg.
    float quality;
    int expected;
  } cases[] = {{0.9f, 90}, {0.999f, 99}, {0.5f, 50}, {0.0f, 1}};
  std::vector<uint32_t> image(64, Bgra(10, 20, 30, 255));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.quality);
    ASSERT_TRUE(EncodeJpegImage(str("user:q.jpg"), c.quality, 8, 8, 32, image.data()));
    EXPECT_EQ(FileLuminanceTable(Get("user/q.jpg")), LuminanceTable(c.expected));
  }
  // Shows that neighbouring qualities have different tables; otherwise the comparisons above could
  // not tell 90 from 89 or 99 from 98.
  EXPECT_NE(LuminanceTable(99), LuminanceTable(98));
  EXPECT_NE(LuminanceTable(90), LuminanceTable(89));
}

TEST_F(ImageCodecTest, JpegEndsAreHandledAsLibjpegSays) {
  // An empty file: libjpeg's error, in the log, and no image.
  EXPECT_FALSE(DecodeJpegImage(File("empty.jpg", ""), &pixels, &width, &height));
  EXPECT_EQ(pixels, nullptr);
  EXPECT_NE(Log().find("Empty input file"), std::string::npos);

  // Cut in the middle: decoded with a warning, the missing part filled.
  std::vector<uint32_t> image(64 * 64);
  // The narrowing to uint8_t wraps at 256, giving a busy pattern that compresses badly. The scan
  // data therefore outweighs the headers, and a cut at half the file falls inside it.
  for (size_t i = 0; i < image.size(); ++i) image[i] = Bgra(uint8_t(i), uint8_t(i * 7), uint8_t(i * 13), 255);
  const std::string whole = MakeJpeg(64, 64, image);
  EXPECT_TRUE(DecodeJpegImage(File("cut.jpg", whole.substr(0, whole.size() / 2)), &pixels, &width, &height));
  EXPECT_EQ(width, 64u);
  EXPECT_EQ(height, 64u);
  EXPECT_NE(Log().find("Premature end of JPEG file"), std::string::npos);
}

TEST_F(ImageCodecTest, Jp2ComponentsMapToBgraWithOpacity) {
  Jp2Spec grey;
  grey.width = 3;
  grey.components = 1;
  grey.grey = true;
  grey.sample = [](int, uint32_t x, uint32_t) { return int(x) * 100; };
  Jp2Spec greyAlpha = grey;
  greyAlpha.components = 2;
  greyAlpha.alphaComponent = 1;
  // Component 0 is the grey ramp 0, 100, 200 and component 1 the opacity 50, 51, 52.
  greyAlpha.sample = [](int c, uint32_t x, uint32_t) { return c == 0 ? int(x) * 100 : 50 + int(x); };
  Jp2Spec rgba;
  rgba.width = 3;
  rgba.components = 4;
  rgba.alphaComponent = 3;
  // Component c at column x is c * 60 + x, so each of the twelve samples is unique and a swapped
  // channel or column is visible.
  rgba.sample = [](int c, uint32_t x, uint32_t) { return c * 60 + int(x); };
  Jp2Spec deep = grey;  // 12-bit samples scaled down to 8 bits
  deep.precision = 12;
  // The samples 0, 2047 and 4094 lose their low four bits: 2047 / 16 gives 127 and 4094 / 16 gives
  // 255.
  deep.sample = [](int, uint32_t x, uint32_t) { return int(x) * 2047; };
  Jp2Spec shallow = grey;  // 4-bit samples moved up
  shallow.precision = 4;
  // The samples 0, 5 and 10 are multiplied by 16, giving 0, 80 and 160. They are shifted, not
  // stretched to the full range as one-bit PNG grey is; stretching would turn 5 into 85.
  shallow.sample = [](int, uint32_t x, uint32_t) { return int(x) * 5; };
  Jp2Spec stream = rgba;
  stream.codeStream = true;
  // A bare code stream lacks the JP2 boxes that mark a channel as opacity, so this variant has
  // three colour components and expects alpha 255.
  stream.components = 3;
  stream.alphaComponent = -1;
  Jp2Spec tiled = rgba;  // a tile per pixel
  tiled.tileSize = 1;
  Jp2Spec tiledStream = stream;
  tiledStream.tileSize = 1;

  const struct {
    const char* label;
    const Jp2Spec* spec;
    uint32_t expected[3];
    bool hasAlpha;
  } cases[] = {
      {"grey", &grey, {Bgra(0, 0, 0, 255), Bgra(100, 100, 100, 255), Bgra(200, 200, 200, 255)}, false},
      {"grey+alpha", &greyAlpha, {Bgra(0, 0, 0, 50), Bgra(100, 100, 100, 51), Bgra(200, 200, 200, 52)}, true},
      {"rgba", &rgba, {Bgra(0, 60, 120, 180), Bgra(1, 61, 121, 181), Bgra(2, 62, 122, 182)}, true},
      {"12-bit", &deep, {Bgra(0, 0, 0, 255), Bgra(127, 127, 127, 255), Bgra(255, 255, 255, 255)}, false},
      {"4-bit", &shallow, {Bgra(0, 0, 0, 255), Bgra(80, 80, 80, 255), Bgra(160, 160, 160, 255)}, false},
      {"code stream", &stream, {Bgra(0, 60, 120, 255), Bgra(1, 61, 121, 255), Bgra(2, 62, 122, 255)}, false},
      {"tiled", &tiled, {Bgra(0, 60, 120, 180), Bgra(1, 61, 121, 181), Bgra(2, 62, 122, 182)}, true},
      {"tiled code stream", &tiledStream, {Bgra(0, 60, 120, 255), Bgra(1, 61, 121, 255), Bgra(2, 62, 122, 255)}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string bytes = MakeJp2(*c.spec);
    ASSERT_FALSE(bytes.empty());
    FreeImagePixels(pixels);
    pixels = nullptr;
    ASSERT_TRUE(DecodeJp2Image(File("image.jp2", bytes), &pixels, &width, &height, &alpha));
    ASSERT_EQ(width, 3u);
    ASSERT_EQ(height, 1u);
    for (uint32_t x = 0; x < 3; ++x) EXPECT_EQ(At(x, 0), c.expected[x]) << x;
    EXPECT_EQ(alpha, c.hasAlpha);
  }
}

TEST_F(ImageCodecTest, DamagedAndOversizedFilesFailWithALogLine) {
  const std::string png = MakeBgraPng(4, 4, std::vector<uint32_t>(16, Bgra(1, 2, 3, 4)));
  // Keeps the 8-byte PNG signature and adds a header claiming 100000 by 100000 pixels. The length
  // 5 is passed explicitly because the string contains zero bytes.
  const std::string hugePng = png.substr(0, 8) +
                              PngChunk("IHDR", BigEndian32(100000) + BigEndian32(100000) + std::string("\x08\x06\0\0\0", 5)) +
                              PngChunk("IEND", "");
  // 16384 * 16384 pixels of 4 bytes come to 1 GiB, so the byte total is what must be refused here.
  const std::string widePng = png.substr(0, 8) +
                              PngChunk("IHDR", BigEndian32(16384) + BigEndian32(16384) + std::string("\x08\x06\0\0\0", 5)) +
                              PngChunk("IDAT", "x") + PngChunk("IEND", "");
  std::string badCrc = png;
  // Offset 20 is the first byte of the height: 8 for the signature, 4 for the chunk length, 4 for
  // its type and 4 for the width. The stored checksum no longer matches.
  badCrc[20] ^= 0x55;

  std::vector<uint32_t> image(16 * 16, Bgra(9, 9, 9, 255));
  const std::string jpeg = MakeJpeg(16, 16, image);
  std::string hugeJpeg = jpeg;
  const size_t sof = hugeJpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  // After the FF C0 marker come two length bytes and one precision byte, so the height sits at 5
  // and 6 and the width at 7 and 8. 0x3E3E is 15934.
  hugeJpeg[sof + 5] = hugeJpeg[sof + 6] = hugeJpeg[sof + 7] = hugeJpeg[sof + 8] = char(0x3E);  // 15934 x 15934

  Jp2Spec spec;
  spec.width = 16;
  spec.height = 16;
  spec.codeStream = true;
  const std::string jpc = MakeJp2(spec);
  // The size fields rewritten below end at offset 40, so a shorter stream could not be patched.
  ASSERT_GT(jpc.size(), 40u);
  std::string hugeJpc = jpc;
  // Offsets 8 and 12 hold the image end and 24 and 28 the tile size. Both grow to 1048576, so the
  // stream claims one enormous tile instead of many small ones.
  for (size_t at : {size_t(8), size_t(12), size_t(24), size_t(28)}) hugeJpc.replace(at, 4, BigEndian32(1u << 20));
  // Size markers rewritten (at the marker's offset): image end, image origin, tile size, tile
  // origin. The decoder would build a record per tile and component before its own size check.
  auto withSize = [](std::string bytes, size_t siz, std::array<uint32_t, 8> fields) {
    // The eight fields start 6 bytes after the marker, past the marker itself, its length and the
    // capabilities, 2 bytes each. The string is taken by value, so the source stream stays intact
    // for the next variant.
    for (size_t i = 0; i < fields.size(); ++i) bytes.replace(siz + 6 + 4 * i, 4, BigEndian32(fields[i]));
    return bytes;
  };
  // 39 x 43,264 pixels in 54,444 tiles: too tall.
  const std::string tallJpc = withSize(jpc, 2, {39, 43264, 0, 0, 1, 31, 0, 0});
  // 39 x 1,396 pixels in as many tiles, in a stream of a few hundred bytes; the same inside a
  // JP2 file's code-stream box.
  const std::string tiledJpc = withSize(jpc, 2, {39, 1396, 0, 0, 1, 1, 0, 0});
  // 8,192 tiles of 3 components in a file long enough to hold their tile-part markers.
  const std::string longTiledJpc = withSize(jpc, 2, {128, 64, 0, 0, 1, 1, 0, 0}) + std::string(120000, '\0');
  spec.codeStream = false;
  const std::string jp2 = MakeJp2(spec);
  const size_t jp2Siz = jp2.find("\xFF\x4F\xFF\x51");
  ASSERT_NE(jp2Siz, std::string::npos);
  // The box type stands directly before its contents, which proves that the match is the start of
  // the code stream and not a chance byte sequence.
  ASSERT_EQ(jp2.substr(jp2Siz - 4, 4), "jp2c");
  std::string tiledJp2 = withSize(jp2, jp2Siz + 2, {39, 1396, 0, 0, 1, 1, 0, 0});
  const size_t ihdr = tiledJp2.find("ihdr");  // its height and width agree with the marker's
  ASSERT_NE(ihdr, std::string::npos);
  // The ihdr box stores height before width, the reverse of the size marker, hence 1396 first and
  // 39 second.
  tiledJp2.replace(ihdr + 4, 8, BigEndian32(1396) + BigEndian32(39));

  // The logged text is a part of the expected line. The tile messages stop before the file length,
  // which depends on the encoder. For the tall image, 43264 / 31 rounds up to 1396 tile rows, and
  // 39 * 1396 = 54444 tiles.
  const struct {
    const char* label;
    int decoder;  // 0 PNG, 1 JPEG, 2 JPEG 2000
    std::string bytes;
    const char* logged;
  } cases[] = {
      {"png truncated", 0, png.substr(0, png.size() / 2), "DecodePngImage"},
      {"png signature", 0, "\x89PNX" + png.substr(4), "DecodePngImage"},
      {"png crc", 0, badCrc, "DecodePngImage"},
      {"png huge", 0, hugePng, "DecodePngImage"},
      {"png too many bytes", 0, widePng, "image too large"},
      {"png empty", 0, "", "DecodePngImage"},
      {"jpeg garbage", 1, "\xFF\xD8garbage", "DecodeJpegImage"},
      {"jpeg huge", 1, hugeJpeg, "image too large"},
      {"jpeg not jpeg", 1, png, "Not a JPEG file"},
      {"jp2 truncated", 2, jp2.substr(0, jp2.size() / 3), "DecodeJp2Image"},
      {"jpc truncated", 2, jpc.substr(0, 30), "DecodeJp2Image"},
      {"jpc huge", 2, hugeJpc, "DecodeJp2Image"},
      {"jpc too tall in many tiles", 2, tallJpc, "image too large"},
      {"jpc of many tiles", 2, tiledJpc, "too many tiles (54444 tiles of 3 components, more than a file of"},
      {"jp2 of many tiles", 2, tiledJp2, "too many tiles (54444 tiles of 3 components, more than a file of"},
      {"long jpc of many tiles", 2, longTiledJpc, "too many tiles (8192 tiles of 3 components, more than a file of"},
      {"jp2 not jp2", 2, png, "not a JPEG 2000 file"},
      {"jp2 empty", 2, "", "not a JPEG 2000 file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    DebugLog(str(c.label));  // one line per case: identical lines in a row are only counted
    // The log keeps growing across cases, so the search starts here and cannot find a message left
    // by an earlier one.
    const size_t before = Log().size();
    const str name = File("bad.img", c.bytes);
    uint32_t* out = reinterpret_cast<uint32_t*>(&width);  // must be reset to null
    bool ok = false;
    if (c.decoder == 0) ok = DecodePngImage(name, &out, &width, &height, &alpha);
    if (c.decoder == 1) ok = DecodeJpegImage(name, &out, &width, &height);
    if (c.decoder == 2) ok = DecodeJp2Image(name, &out, &width, &height, &alpha);
    EXPECT_FALSE(ok);
    EXPECT_EQ(out, nullptr);
    EXPECT_NE(Log().substr(before).find(c.logged), std::string::npos) << Log().substr(before);
  }

  // A missing file fails quietly; so does an unwritable target, which leaves nothing behind.
  const size_t before = Log().size();
  EXPECT_FALSE(DecodePngImage(str("user:missing.png"), &pixels, &width, &height, &alpha));
  EXPECT_FALSE(DecodeJpegImage(str("user:missing.jpg"), &pixels, &width, &height));
  EXPECT_FALSE(DecodeJp2Image(str("user:missing.jp2"), &pixels, &width, &height, &alpha));
  // An unchanged log length shows that the three missing files added no line.
  EXPECT_EQ(Log().size(), before);
  // One call has zero width and the other zero height. Both must be refused and leave no file in
  // the tree.
  EXPECT_FALSE(EncodePngImage(str("user:zero.png"), 1, 0, 4, 0, image.data()));
  EXPECT_FALSE(EncodeJpegImage(str("user:zero.jpg"), 1, 4, 0, 16, image.data()));
  EXPECT_FALSE(fs::exists(root / "user/zero.png"));
  EXPECT_FALSE(fs::exists(root / "user/zero.jpg"));
}

// Zero is the answer for a refused size. Both sides and the product are limited: a single row one
// pixel too wide fails, as does the widest image once it has 4097 rows instead of 4096. In 32 bits
// 0x80000000 * 2 would wrap to 0, so the sides must be checked before such a product is used.
TEST(ImageByteSizeTest, BoundsSidesAndBytesWithoutOverflow) {
  const struct {
    uint32_t width;
    uint32_t height;
    size_t bytes;
  } cases[] = {
      {1, 1, 4},
      {1024, 768, 1024 * 768 * 4},
      {kMaxImageSide, 4096, size_t(kMaxImageSide) * 4096 * 4},
      {kMaxImageSide, 4097, 0},  // more than the byte limit
      {kMaxImageSide + 1, 1, 0},
      {0, 10, 0},
      {0xFFFFFFFFu, 0xFFFFFFFFu, 0},
      {0x80000000u, 2, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ImageByteSize(c.width, c.height), c.bytes) << c.width << "x" << c.height;
  }
  // 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32 bits; the allocator must answer null, not
  // hand out a buffer of the wrapped size.
  EXPECT_EQ(AllocImagePixels(0x10000, 0x10000), nullptr);
}

}  // namespace
