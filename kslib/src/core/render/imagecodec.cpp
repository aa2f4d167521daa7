/*
 * Reads PNG, JPEG and JPEG 2000 files into 32-bit pixels with blue in the lowest byte, and writes
 * PNG and JPEG, using libpng, libjpeg and OpenJPEG over the SDK's file calls. For PNG and JPEG a
 * public call opens the file and fills a context record, a body function does the library work and
 * may be left by a jump, and the caller then releases what the record holds on success and failure
 * alike. The JPEG 2000 reader has no jump and carries a failure text from step to step instead.
 * Pixels reach the caller only on success and are then the caller's to free. The formats open to
 * JPEG 2000 detection are the one piece of shared state that changes.
 */
#include "core/render/imagecodec.h"

#include <atomic>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <jpeglib.h>
#include <jerror.h>
#include <openjpeg.h>
#include <png.h>

#include "core/base/debuglog.h"
#include "core/base/heappolicy.h"
#include "core/file/file.h"

// The readers and writers below recover from library errors with setjmp/longjmp. The functions
// that call setjmp hold only plain data, kept in a context record owned by their caller, so
// that nothing with a destructor is skipped by a jump.

namespace QM50 {

// Zero means refused, for an empty image as for one over the limits, so callers check a size with
// one comparison. The sides are tested before they are multiplied, which keeps the product small.
// A 640 x 480 image gives 1228800 bytes.
size_t ImageByteSize(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) return 0;
  const size_t bytes = size_t(width) * size_t(height) * 4;
  return bytes <= kMaxImageBytes ? bytes : 0;
}

uint32_t* AllocImagePixels(uint32_t width, uint32_t height) {
  const size_t bytes = ImageByteSize(width, height);
  if (bytes == 0) return nullptr;
  // The zero fill matters: the JPEG 2000 reader leaves a channel unwritten when its component
  // cannot be read, and that channel then reads as 0.
  return static_cast<uint32_t*>(std::calloc(bytes, 1));
}

// Null is allowed, as for free, so failure paths pass whatever pointer they have.
void FreeImagePixels(uint32_t* pixels) { std::free(pixels); }

namespace {

constexpr int kMessageSize = 200;
constexpr int kJpegBufferSize = 4096;

// The target must have room for kMessageSize characters; a longer message is cut to 199 and the
// terminator. A null message becomes an empty one, which the callers treat as having no text.
void SetMessage(char* target, const char* message) {
  std::snprintf(target, kMessageSize, "%s", message ? message : "");
}

void LogFailure(const char* function, const str& name, const char* message) {
  DebugLog(str::Printf("%s: %s: %s", function, name.c_str(), message));
}

// Removes a file whose writing failed part way, so no half image is left behind.
void DropFile(TFile* file, const str& name) {
  // Closed first, since some systems refuse to delete a file that is still open.
  FileClose(file);
  FileDelete(name);
}

// ---------------------------------------------------------------------------------------------
// PNG

struct TPngContext {
  TFile* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  // One pointer for each image row. It is allocated in the body but kept here, because a jump out
  // of the body would lose a local pointer; the caller frees it.
  png_bytep* rows = nullptr;
  uint32_t* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  bool hasAlpha = false;
  bool headerOnly = false;  // stop after the size and the transparency are known
  // Filled by PngError. If it is still empty after a failure, the caller logs a general text
  // instead.
  char error[kMessageSize] = {};
};

// libpng requires that its error function does not return. The jump lands in the setjmp of the
// body that is running, which then returns false. The context comes from the error pointer given
// when the png structure was created.
void PngError(png_structp png, png_const_charp message) {
  auto* context = static_cast<TPngContext*>(png_get_error_ptr(png));
  SetMessage(context->error, message);
  png_longjmp(png, 1);
}

// Warnings (unknown profiles, odd chunks) do not stop reading.
void PngWarning(png_structp, png_const_charp) {}

// The file call takes an int, so a larger length is refused before the cast. A short read counts
// as an error, and png_error does not come back here.
void PngRead(png_structp png, png_bytep data, png_size_t length) {
  auto* context = static_cast<TPngContext*>(png_get_io_ptr(png));
  if (length > size_t(INT_MAX) || FileRead(context->file, data, int(length)) != int(length)) {
    png_error(png, "Read Error");
  }
}

// The counterpart of PngRead: a short write, on a full disk for example, ends the encoding through
// png_error.
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* context = static_cast<TPngContext*>(png_get_io_ptr(png));
  if (length > size_t(INT_MAX) || FileWrite(context->file, data, int(length)) != int(length)) {
    png_error(png, "Write Error");
  }
}

// The SDK file API has no flush; bytes are handed on as they come.
void PngFlush(png_structp) {}

// Library errors and the png_error calls below both come back through the setjmp as false. Results
// and allocations go into the context as soon as they exist, so ReadPng can free them after a jump
// from any point.
bool ReadPngBody(TPngContext* c) {
  if (setjmp(png_jmpbuf(c->png))) return false;
  png_set_read_fn(c->png, c, PngRead);
  // Set before png_read_info, so an oversized header is refused while it is being read.
  png_set_user_limits(c->png, kMaxImageSide, kMaxImageSide);
  // ReadPng has already taken the 8 signature bytes from the file. Without this call libpng would
  // look for them in the bytes that follow.
  png_set_sig_bytes(c->png, 8);
  png_read_info(c->png, c->info);

  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int depth = 0;
  int colorType = 0;
  png_get_IHDR(c->png, c->info, &width, &height, &depth, &colorType, nullptr, nullptr, nullptr);
  // The limits given to libpng bound each side; this also bounds the total number of bytes.
  if (ImageByteSize(width, height) == 0) png_error(c->png, "image too large");

  // A transparency chunk gives alpha bytes, so it counts as alpha whatever the colour type.
  const bool transparency = png_get_valid(c->png, c->info, PNG_INFO_tRNS) != 0;
  c->hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || transparency;
  if (c->headerOnly) {
    c->width = width;
    c->height = height;
    return true;
  }

  // The steps from here on bring every colour type to four 8-bit channels. A 4-bit grey image
  // without transparency, for example, is widened to 8 bits, then to three equal colour bytes,
  // then gets a filler byte.
  if (depth == 16) png_set_strip_16(c->png);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(c->png);
  if (depth < 8 && (colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_expand_gray_1_2_4_to_8(c->png);
  if (transparency) png_set_tRNS_to_alpha(c->png);
  if ((colorType & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(c->png);
  // Images without alpha get an opaque fourth byte; the others already have four channels by now.
  if (!c->hasAlpha) png_set_filler(c->png, 0xFF, PNG_FILLER_AFTER);
  png_set_bgr(c->png);
  double fileGamma = 0;
  // A correction is made only when the file states its gamma. With 0.45455 in the file the product
  // with 2.2 is about 1, and the samples stay as they are.
  if (png_get_gAMA(c->png, c->info, &fileGamma)) png_set_gamma(c->png, 2.2, fileGamma);
  png_set_interlace_handling(c->png);
  // Applies the requested conversions to the info record, so they must all be set before it. The
  // row size asked for next is that of the converted row.
  png_read_update_info(c->png, c->info);
  // The library writes this many bytes through each row pointer. A longer row would run into the
  // next one and, at the last row, past the end of the buffer.
  if (png_get_rowbytes(c->png, c->info) != size_t(width) * 4) png_error(c->png, "unexpected row size");

  c->pixels = AllocImagePixels(width, height);
  c->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
  // Tested after both allocations are stored in the context, so that if one fails the other is
  // still freed by ReadPng.
  if (!c->pixels || !c->rows) png_error(c->png, "Visual PNG: out of memory");
  for (png_uint_32 row = 0; row < height; ++row) c->rows[row] = reinterpret_cast<png_bytep>(c->pixels + size_t(row) * width);
  png_read_image(c->png, c->rows);
  c->width = width;
  c->height = height;
  return true;
}

// The pitch is the distance between rows in bytes and may exceed the width. With a width of 200
// and a pitch of 1024, row 3 starts at byte 3072 and 800 bytes of it are written. It is signed:
// with a negative pitch, pixels must point at the top row and later rows lie at lower addresses.
bool WritePngBody(TPngContext* c, uint32_t width, uint32_t height, int32_t pitch, const uint32_t* pixels) {
  if (setjmp(png_jmpbuf(c->png))) return false;
  png_set_write_fn(c->png, c, PngWrite, PngFlush);
  png_set_IHDR(c->png, c->info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(c->png, c->info);
  // Memory has blue first and the file has red first. Conversions for writing are set after
  // png_write_info, once the header has gone out.
  png_set_bgr(c->png);
  c->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
  if (!c->rows) png_error(c->png, "Visualpng: Out of memory");
  const auto* base = reinterpret_cast<const uint8_t*>(pixels);
  for (uint32_t row = 0; row < height; ++row) {
    // The cast is there because libpng's row type is not const; the rows are only read.
    c->rows[row] = const_cast<png_bytep>(base + ptrdiff_t(row) * pitch);
  }
  png_write_image(c->png, c->rows);
  png_write_end(c->png, c->info);
  return true;
}

// ---------------------------------------------------------------------------------------------
// JPEG

struct TJpegError {
  // Must stay the first member: libjpeg holds a pointer to this part, and JpegErrorExit casts it
  // back to the whole record.
  jpeg_error_mgr pub;
  // Set by setjmp at the top of each JPEG body, before the first library call that can fail.
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

struct TJpegSource {
  // First member for the same reason as in TJpegError: the callbacks cast info->src back to this
  // record.
  jpeg_source_mgr pub;
  TFile* file;
  JOCTET* buffer;
  // True until the first buffer has been filled, which tells an empty file from one that breaks
  // off later.
  bool startOfFile;
};

struct TJpegDestination {
  // First member, so that info->dest can be cast back to this record.
  jpeg_destination_mgr pub;
  TFile* file;
  JOCTET* buffer;
  // Stays set after a short write. The callbacks do not stop the compressor; the body reads this
  // flag once compression has finished.
  bool failed;
};

void JpegOutputMessage(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  DebugLog(str::Printf("%s", text));
}

// A fatal error: its message is kept for the caller's log line.
void JpegErrorExit(j_common_ptr info) {
  auto* error = reinterpret_cast<TJpegError*>(info->err);
  (*info->err->format_message)(info, error->message);
  // libjpeg does not expect error_exit to return. The body returns false after the jump and its
  // caller destroys the library object.
  longjmp(error->jump, 1);
}

void JpegInitSource(j_decompress_ptr info) { reinterpret_cast<TJpegSource*>(info->src)->startOfFile = true; }

// At the end of the data it supplies an end-of-image marker (FF D9), so a file that breaks off
// still comes to an end, with a warning in the log. An empty file is fatal instead, and ERREXIT
// does not return. Returning FALSE would tell libjpeg to suspend and wait for more data.
boolean JpegFillInput(j_decompress_ptr info) {
  auto* source = reinterpret_cast<TJpegSource*>(info->src);
  int count = FileRead(source->file, source->buffer, kJpegBufferSize);
  if (count <= 0) {
    if (source->startOfFile) ERREXIT(info, JERR_INPUT_EMPTY);
    WARNMS(info, JWRN_JPEG_EOF);
    source->buffer[0] = JOCTET(0xFF);
    source->buffer[1] = JOCTET(JPEG_EOI);
    count = 2;
  }
  source->pub.next_input_byte = source->buffer;
  source->pub.bytes_in_buffer = size_t(count);
  source->startOfFile = false;
  return TRUE;
}

// Skips across as many buffers as needed. With 100 bytes left and 5000 to skip, 4900 remain after
// the first step and 804 after a full buffer of 4096; the next buffer is then entered at byte 804.
// At the end of the file each refill still supplies 2 bytes, so the loop ends.
void JpegSkipInput(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  auto* source = info->src;
  while (count > long(source->bytes_in_buffer)) {
    count -= long(source->bytes_in_buffer);
    (void)(*source->fill_input_buffer)(info);
  }
  source->next_input_byte += size_t(count);
  source->bytes_in_buffer -= size_t(count);
}

void JpegTermSource(j_decompress_ptr) {}

// Needs a created decompressor, whose permanent pool supplies both the record and the buffer. They
// go away with jpeg_destroy_decompress and are not freed separately. The file remains the caller's
// to close.
void SetJpegFileSource(j_decompress_ptr info, TFile* file) {
  auto* source = static_cast<TJpegSource*>(
      (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(TJpegSource)));
  source->buffer = static_cast<JOCTET*>(
      (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, kJpegBufferSize));
  source->file = file;
  source->startOfFile = true;
  source->pub.init_source = JpegInitSource;
  source->pub.fill_input_buffer = JpegFillInput;
  source->pub.skip_input_data = JpegSkipInput;
  source->pub.resync_to_restart = jpeg_resync_to_restart;
  source->pub.term_source = JpegTermSource;
  // An empty buffer makes the library call JpegFillInput for its first byte.
  source->pub.bytes_in_buffer = 0;
  source->pub.next_input_byte = nullptr;
  info->src = &source->pub;
}

void JpegInitDestination(j_compress_ptr info) {
  auto* destination = reinterpret_cast<TJpegDestination*>(info->dest);
  destination->pub.next_output_byte = destination->buffer;
  destination->pub.free_in_buffer = kJpegBufferSize;
}

// Writes the whole buffer without looking at free_in_buffer, which libjpeg does not keep up to
// date for this call. It returns TRUE even after a failed write, since FALSE would mean
// suspension; the failure is kept in the flag.
boolean JpegEmptyOutput(j_compress_ptr info) {
  auto* destination = reinterpret_cast<TJpegDestination*>(info->dest);
  if (FileWrite(destination->file, destination->buffer, kJpegBufferSize) != kJpegBufferSize) {
    destination->failed = true;
  }
  destination->pub.next_output_byte = destination->buffer;
  destination->pub.free_in_buffer = kJpegBufferSize;
  return TRUE;
}

void JpegTermDestination(j_compress_ptr info) {
  auto* destination = reinterpret_cast<TJpegDestination*>(info->dest);
  // What is left in the last, partly filled buffer: with 1000 bytes free, 3096 are written.
  const int count = kJpegBufferSize - int(destination->pub.free_in_buffer);
  if (count > 0 && FileWrite(destination->file, destination->buffer, count) != count) destination->failed = true;
}

// Like the source, the record lives in the library object's pool. It is returned so that the body
// can read its failed flag.
TJpegDestination* SetJpegFileDestination(j_compress_ptr info, TFile* file) {
  auto* destination = static_cast<TJpegDestination*>(
      (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, sizeof(TJpegDestination)));
  destination->buffer = static_cast<JOCTET*>(
      (*info->mem->alloc_small)(reinterpret_cast<j_common_ptr>(info), JPOOL_PERMANENT, kJpegBufferSize));
  destination->file = file;
  destination->failed = false;
  destination->pub.init_destination = JpegInitDestination;
  destination->pub.empty_output_buffer = JpegEmptyOutput;
  destination->pub.term_destination = JpegTermDestination;
  info->dest = &destination->pub;
  return destination;
}

struct TJpegReadContext {
  TJpegError error;
  jpeg_decompress_struct info;
  // Set once the library object exists; ReadJpeg destroys it only then.
  bool created = false;
  TFile* file = nullptr;
  uint32_t* pixels = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  bool headerOnly = false;  // stop after the size is known
  // The body's own reason for stopping. When it is set it goes to the log in place of the
  // library's text in error.message.
  char message[kMessageSize] = {};
};

// There are two ways to fail: a library error jumps back to the setjmp, and the body's own checks
// set a message and return false. ReadJpeg cleans up after both in the same way.
bool ReadJpegBody(TJpegReadContext* c) {
  if (setjmp(c->error.jump)) return false;
  jpeg_create_decompress(&c->info);
  c->created = true;
  // An advisory limit of 16777216 bytes for the library's large working arrays. It can be set only
  // after the create call, which makes the memory manager.
  c->info.mem->max_memory_to_use = 16L * 1024 * 1024;
  SetJpegFileSource(&c->info, c->file);
  jpeg_read_header(&c->info, TRUE);
  if (ImageByteSize(c->info.image_width, c->info.image_height) == 0) {
    SetMessage(c->message, "image too large");
    return false;
  }
  if (c->headerOnly) {
    c->width = c->info.image_width;
    c->height = c->info.image_height;
    return true;
  }
  // Set between the header, which chooses a default colour space, and the start of decoding, which
  // fixes it. Four bytes a pixel let rows be decoded straight into the pixel buffer.
  c->info.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&c->info);
  // The buffer below is laid out with four bytes a pixel at the output size, and the limits were
  // checked for the size in the header, so the two must agree before anything is written.
  if (c->info.output_components != 4 || c->info.output_width != c->info.image_width ||
      c->info.output_height != c->info.image_height) {
    SetMessage(c->message, "unexpected output layout");
    return false;
  }
  c->pixels = AllocImagePixels(c->info.output_width, c->info.output_height);
  if (!c->pixels) {
    SetMessage(c->message, "out of memory");
    return false;
  }
  // The library advances output_scanline itself as rows are read, which moves the target to the
  // next row.
  while (c->info.output_scanline < c->info.output_height) {
    JSAMPROW row = reinterpret_cast<JSAMPROW>(c->pixels + size_t(c->info.output_scanline) * c->info.output_width);
    if (jpeg_read_scanlines(&c->info, &row, 1) != 1) {
      SetMessage(c->message, "no scanline");
      return false;
    }
  }
  jpeg_finish_decompress(&c->info);
  c->width = c->info.output_width;
  c->height = c->info.output_height;
  return true;
}

struct TJpegWriteContext {
  TJpegError error;
  jpeg_compress_struct info;
  bool created = false;
  // A copy of the destination's flag, because that record is gone once the library object is
  // destroyed.
  bool failed = false;
  TFile* file = nullptr;
};

bool WriteJpegBody(TJpegWriteContext* c, int quality, uint32_t width, uint32_t height, int32_t pitch,
                   const uint32_t* pixels) {
  if (setjmp(c->error.jump)) return false;
  jpeg_create_compress(&c->info);
  c->created = true;
  c->info.image_width = width;
  c->info.image_height = height;
  c->info.input_components = 4;
  c->info.in_color_space = JCS_EXT_BGRX;
  // Comes after the input colour space is set, because the defaults, such as the colour space
  // stored in the file, are chosen from it.
  jpeg_set_defaults(&c->info);
  // The library brings the quality into 1 to 100, so 0 is taken as 1 and 150 as 100. TRUE keeps
  // the quantization values within what baseline JPEG allows.
  jpeg_set_quality(&c->info, quality, TRUE);
  TJpegDestination* destination = SetJpegFileDestination(&c->info, c->file);
  jpeg_start_compress(&c->info, TRUE);
  const auto* base = reinterpret_cast<const uint8_t*>(pixels);
  while (c->info.next_scanline < c->info.image_height) {
    // The pitch works as in WritePngBody, in bytes and with a sign.
    JSAMPROW row = const_cast<JSAMPROW>(base + ptrdiff_t(c->info.next_scanline) * pitch);
    jpeg_write_scanlines(&c->info, &row, 1);
  }
  jpeg_finish_compress(&c->info);
  // Read after jpeg_finish_compress, which writes the last partial buffer and may be what sets the
  // flag.
  c->failed = destination->failed;
  return true;
}

// ---------------------------------------------------------------------------------------------
// JPEG 2000

struct TJp2Format {
  const char* name;
  const char* extension;
  const char* description;
  OPJ_CODEC_FORMAT codec;
  const uint8_t* signature;
  int signatureLength;
};

const uint8_t kJp2Signature[] = {0x00, 0x00, 0x00, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
const uint8_t kJpcSignature[] = {0xFF, 0x4F, 0xFF, 0x51};

// Only the first gJp2FormatCount entries are looked at, and the first whose signature matches
// decides the codec.
const TJp2Format kJp2Formats[] = {
    {"jp2", "jp2", "JPEG-2000 JP2 File Format Syntax (ISO/IEC 15444-1)", OPJ_CODEC_JP2, kJp2Signature,
     int(sizeof kJp2Signature)},
    {"jpc", "jpc", "JPEG-2000 Code Stream Syntax (ISO/IEC 15444-1)", OPJ_CODEC_J2K, kJpcSignature,
     int(sizeof kJpcSignature)},
};

// Zero while nothing is registered. It is atomic because registration, shutdown and detection may
// run on different threads; the table itself is constant.
std::atomic<int> gJp2FormatCount{0};

// Gives null when nothing is registered or when the head is shorter than the signatures, as a very
// short file or a failed read leaves it.
const TJp2Format* DetectJp2Format(const uint8_t* head, int length) {
  const int count = gJp2FormatCount.load();
  for (int i = 0; i < count; ++i) {
    const TJp2Format& format = kJp2Formats[i];
    if (length >= format.signatureLength && std::memcmp(head, format.signature, size_t(format.signatureLength)) == 0) {
      return &format;
    }
  }
  return nullptr;
}

struct TJp2Stream {
  TFile* file = nullptr;
  // Taken once when the file is opened; it bounds seeking and tells the library how much data
  // there is.
  int32_t size = 0;
};

OPJ_SIZE_T Jp2StreamRead(void* buffer, OPJ_SIZE_T count, void* data) {
  auto* stream = static_cast<TJp2Stream*>(data);
  const int wanted = count > OPJ_SIZE_T(INT_MAX) ? INT_MAX : int(count);
  const int got = FileRead(stream->file, buffer, wanted);
  // OpenJPEG takes -1 as the end of the stream, so a read of 0 bytes must not be passed on as 0.
  return got > 0 ? OPJ_SIZE_T(got) : OPJ_SIZE_T(-1);
}

OPJ_OFF_T Jp2StreamSkip(OPJ_OFF_T count, void* data) {
  auto* stream = static_cast<TJp2Stream*>(data);
  const OPJ_OFF_T target = OPJ_OFF_T(FileTell(stream->file)) + count;
  if (target < 0 || target > INT_MAX) return -1;
  // Past the end the SDK file stops at its end, as reading would.
  FileSeek(stream->file, int(target), kSeekStart);
  return count;
}

OPJ_BOOL Jp2StreamSeek(OPJ_OFF_T offset, void* data) {
  auto* stream = static_cast<TJp2Stream*>(data);
  // An offset equal to the size is allowed and puts the position at the end.
  if (offset < 0 || offset > stream->size) return OPJ_FALSE;
  FileSeek(stream->file, int(offset), kSeekStart);
  return OPJ_TRUE;
}

// The stream does not own its data: no free function is given, so the record must outlive the
// stream and the caller closes the file.
opj_stream_t* OpenJp2Stream(TJp2Stream* data) {
  opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
  if (!stream) return nullptr;
  opj_stream_set_user_data(stream, data, nullptr);
  // The library works out from this how many bytes are left, so it must be the real file size.
  opj_stream_set_user_data_length(stream, OPJ_UINT64(data->size));
  opj_stream_set_read_function(stream, Jp2StreamRead);
  opj_stream_set_skip_function(stream, Jp2StreamSkip);
  opj_stream_set_seek_function(stream, Jp2StreamSeek);
  return stream;
}

// Big-endian values are put together from bytes, whatever the machine's own order: FF 4F gives
// 0xFF4F.
uint32_t Jp2Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Jp2Be32(const uint8_t* p) { return Jp2Be16(p) << 16 | Jp2Be16(p + 2); }

// Where the code stream starts in the file: at once for a bare code stream, in the contents of
// the first code-stream box ("jp2c") for the file format. -1 when there is none.
int64_t FindJp2CodeStream(TFile* file, int32_t size, OPJ_CODEC_FORMAT codec) {
  if (codec == OPJ_CODEC_J2K) return 0;
  int64_t at = 0;
  // A box starts with a 4-byte length and a 4-byte type, and the length includes this header. The
  // signature box at 0 has length 12, so the next box is looked for at 12.
  while (at + 8 <= size) {
    uint8_t box[16];
    FileSeek(file, int(at), kSeekStart);
    if (FileRead(file, box, 8) != 8) return -1;
    uint64_t length = Jp2Be32(box);
    int64_t header = 8;
    // A length of 1 says that the real one follows the type as 64 bits, which makes the header 16
    // bytes long.
    if (length == 1) {
      if (FileRead(file, box + 8, 8) != 8) return -1;
      length = uint64_t(Jp2Be32(box + 8)) << 32 | Jp2Be32(box + 12);
      header = 16;
    } else if (length == 0) {
      length = uint64_t(size - at);  // the last box, up to the end of the file
    }
    if (std::memcmp(box + 4, "jp2c", 4) == 0) return at + header;
    // A length shorter than its own header could leave the position where it is and loop without
    // end; one past the end of the file would put the next header outside it. After this test the
    // position moves on by at least 8 and stays within the size.
    if (length < uint64_t(header) || length > uint64_t(size - at)) return -1;
    at += int64_t(length);
  }
  return -1;
}

constexpr uint32_t kMaxJp2Components = 64;

// Whether the decoder may hold an image of w x h pixels with the components given by their
// horizontal and vertical sample steps (steps[2i], steps[2i+1]): it keeps every component as
// 32-bit samples, bounded as the pixels are.
bool Jp2SamplesFit(uint32_t w, uint32_t h, uint32_t components, const uint32_t* steps) {
  if (ImageByteSize(w, h) == 0 || components > kMaxJp2Components) return false;
  size_t samples = 0;
  for (uint32_t i = 0; i < components; ++i) {
    const uint32_t dx = steps[2 * i], dy = steps[2 * i + 1];
    if (dx == 0 || dy == 0) continue;
    // The added 1 covers a partial step at the edge. For 100 x 100 pixels and three components
    // with steps of 1 this counts 3 * 101 * 101 = 30603 samples, or 122412 bytes.
    samples += (size_t(w) / dx + 1) * (size_t(h) / dy + 1);
  }
  // Each of a pixel's four bytes may be held as a 32-bit sample, hence four times the pixel limit.
  return samples * 4 <= 4 * kMaxImageBytes;
}

// Bytes a tile takes in the code stream at the least: its tile-part's start (12) and data (2)
// markers.
constexpr int64_t kMinJp2TileBytes = 14;
// Tiles times components the decoder may set up: it builds a record of some kilobytes for each
// component of each tile as it reads the header, before a single sample is decoded.
constexpr uint64_t kMaxJp2TileComponents = 16384;

// Checks the image size and tile grid the code stream's size marker (SIZ) gives, before the
// decoder reads the header and builds its tiles from them. Null when they may be decoded, else
// why not (in message when it needs numbers).
const char* CheckJp2Size(TFile* file, int32_t size, OPJ_CODEC_FORMAT codec, char* message) {
  const int64_t start = FindJp2CodeStream(file, size, codec);
  // Start of code stream, size marker, and its fixed fields up to the component count.
  constexpr int kFixed = 42;
  // Room for the fixed part and 3 bytes for each of up to 64 components, 234 bytes in all.
  uint8_t siz[kFixed + 3 * kMaxJp2Components];
  if (start < 0 || start + kFixed > size) return "cannot read the header";
  FileSeek(file, int(start), kSeekStart);
  if (FileRead(file, siz, kFixed) != kFixed || Jp2Be16(siz) != 0xFF4F || Jp2Be16(siz + 2) != 0xFF51)
    return "cannot read the header";
  // This length counts itself and what follows, but not the marker. With three components it must
  // be 38 + 9 = 47, which is checked below.
  const uint32_t markerLength = Jp2Be16(siz + 4);
  const uint32_t x1 = Jp2Be32(siz + 8), y1 = Jp2Be32(siz + 12);
  const uint32_t x0 = Jp2Be32(siz + 16), y0 = Jp2Be32(siz + 20);
  const uint32_t tileWidth = Jp2Be32(siz + 24), tileHeight = Jp2Be32(siz + 28);
  const uint32_t tileX0 = Jp2Be32(siz + 32), tileY0 = Jp2Be32(siz + 36);
  const uint32_t components = Jp2Be16(siz + 40);
  if (x1 <= x0 || y1 <= y0 || components == 0) return "empty image";
  // The first tile must start at or before the image's corner and reach beyond it. The sums are
  // made in 64 bits so that a large offset plus a large tile cannot wrap round to a small number.
  if (tileWidth == 0 || tileHeight == 0 || tileX0 > x0 || tileY0 > y0 || uint64_t(tileX0) + tileWidth <= x0 ||
      uint64_t(tileY0) + tileHeight <= y0 || markerLength != 38 + 3 * components)
    return "cannot read the header";
  const uint32_t w = x1 - x0, h = y1 - y0;
  // Must come before the component bytes are read, as siz and steps have room for 64 components.
  if (components > kMaxJp2Components) return "image too large";
  const int componentBytes = int(3 * components);
  if (start + kFixed + componentBytes > size || FileRead(file, siz + kFixed, componentBytes) != componentBytes)
    return "cannot read the header";
  uint32_t steps[2 * kMaxJp2Components];
  for (uint32_t i = 0; i < components; ++i) {
    // Of a component's three bytes the first is its sample depth, which is not needed here; the
    // steps across and down follow.
    steps[2 * i] = siz[kFixed + 3 * i + 1];
    steps[2 * i + 1] = siz[kFixed + 3 * i + 2];
  }
  if (!Jp2SamplesFit(w, h, components, steps)) return "image too large";
  // Division rounding up. An area from 0 to 1000 with tiles 256 wide gives 1255 / 256 = 4 across,
  // and one 600 high gives 855 / 256 = 3 down, so 12 tiles.
  const uint64_t across = (uint64_t(x1) - tileX0 + tileWidth - 1) / tileWidth;
  const uint64_t down = (uint64_t(y1) - tileY0 + tileHeight - 1) / tileHeight;
  const uint64_t tiles = across * down;  // each below 2^32: no overflow
  // 12 tiles need a file of at least 12 * 14 = 168 bytes, and with three components they count as
  // 36 against the second limit. The first test bounds the tile count by the file size, which also
  // keeps the product in the second from overflowing.
  if (tiles > uint64_t(size / kMinJp2TileBytes) || tiles * components > kMaxJp2TileComponents) {
    std::snprintf(message, kMessageSize, "%llu tiles of %u components, more than a file of %d bytes may hold",
                  static_cast<unsigned long long>(tiles), components, int(size));
    return "too many tiles";
  }
  return nullptr;
}

// Keeps the first message, since later ones tend to be consequences of it. The data pointer must
// lead to a buffer of kMessageSize characters that starts out empty.
void Jp2Error(const char* message, void* data) {
  char* target = static_cast<char*>(data);
  if (target[0] == '\0') {
    SetMessage(target, message);
    // The library's messages end in a line feed.
    const size_t length = std::strlen(target);
    if (length > 0 && target[length - 1] == '\n') target[length - 1] = '\0';
  }
}

void Jp2Quiet(const char*, void*) {}

// These are the conditions Jp2Sample relies on: steps it can divide by, sizes it can subtract 1
// from, and a depth that keeps its shifts in range.
bool ComponentReadable(const opj_image_comp_t* component) {
  return component && component->data && component->w > 0 && component->h > 0 && component->prec >= 1 &&
         component->prec <= 31 && component->dx > 0 && component->dy > 0;
}

// One sample of a component at an image position, as 8 bits: shallower components are moved
// up to 8 bits, deeper ones scaled down.
uint8_t Jp2Sample(const opj_image_comp_t* component, uint32_t x, uint32_t y) {
  uint32_t cx = x / component->dx;
  uint32_t cy = y / component->dy;
  // A component may have fewer samples than the image size calls for; positions beyond its edge
  // repeat the last column or row.
  if (cx >= component->w) cx = component->w - 1;
  if (cy >= component->h) cy = component->h - 1;
  int64_t value = component->data[size_t(cy) * component->w + cx];
  if (component->sgnd) value += int64_t(1) << (component->prec - 1);
  if (component->prec > 8) {
    value >>= (component->prec - 8);
  } else {
    value <<= (8 - component->prec);
  }
  // Decoded samples can lie outside the range their depth allows, so the result is limited before
  // it is cut to a byte.
  if (value < 0) return 0;
  return value > 255 ? 255 : uint8_t(value);
}

// Writes one byte of each 4-byte pixel and leaves the other three alone, so channels can be filled
// in any order. Channel 0 is blue and 3 is alpha.
void FillChannel(uint8_t* bytes, uint32_t width, uint32_t height, int channel, const opj_image_comp_t* component) {
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) bytes[(size_t(y) * width + x) * 4 + size_t(channel)] = Jp2Sample(component, x, y);
  }
}

}  // namespace

// May be called repeatedly: the exit hook is installed once, while the count is set each time.
// That lets the formats come back after a shutdown.
void RegisterJpeg2000Codecs() {
  static std::once_flag exitHook;
  std::call_once(exitHook, [] { std::atexit(ShutdownImageCodecs); });
  gJp2FormatCount.store(int(sizeof kJp2Formats / sizeof kJp2Formats[0]));
}

// There is nothing to free; with the count at zero DetectJp2Format finds no format until the next
// registration.
void ShutdownImageCodecs() { gJp2FormatCount.store(0); }

namespace {

// Any of the output pointers may be null. The pixel pointer is cleared first, so it is null after
// a failure, while the other outputs are written only on success. A file that does not open gives
// false without a log line here.
bool ReadPng(const str& name, bool headerOnly, uint32_t** pixels, uint32_t* width, uint32_t* height, bool* hasAlpha) {
  if (pixels) *pixels = nullptr;
  TPngContext c;
  c.headerOnly = headerOnly;
  c.file = FileOpen(name, kFileRead);
  if (!c.file) return false;
  png_byte signature[8];
  if (FileRead(c.file, signature, 8) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    FileClose(c.file);
    LogFailure(headerOnly ? "ReadPngHeader" : "DecodePngImage", name, "not a PNG file");
    return false;
  }
  c.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &c, PngError, PngWarning);
  if (c.png) c.info = png_create_info_struct(c.png);
  // The order of the tests matters: the body is entered only with both structures made, since its
  // setjmp uses the png structure itself.
  const bool ok = c.png && c.info && ReadPngBody(&c);
  png_destroy_read_struct(c.png ? &c.png : nullptr, c.info ? &c.info : nullptr, nullptr);
  std::free(c.rows);
  FileClose(c.file);
  if (!ok) {
    FreeImagePixels(c.pixels);
    LogFailure(headerOnly ? "ReadPngHeader" : "DecodePngImage", name, c.error[0] ? c.error : "cannot create the reader");
    return false;
  }
  if (pixels) {
    *pixels = c.pixels;
  } else {
    // Covers a caller that asked for no pixels; in header-only mode the pointer is still null.
    FreeImagePixels(c.pixels);
  }
  if (width) *width = c.width;
  if (height) *height = c.height;
  if (hasAlpha) *hasAlpha = c.hasAlpha;
  return true;
}

bool ReadJpeg(const str& name, bool headerOnly, uint32_t** pixels, uint32_t* width, uint32_t* height) {
  if (pixels) *pixels = nullptr;
  TJpegReadContext c;
  c.headerOnly = headerOnly;
  c.file = FileOpen(name, kFileRead);
  if (!c.file) return false;
  // The error functions must be in place before the body creates the library object, because
  // creating it can already report an error. The standard set is filled in first and two of its
  // functions are then replaced.
  c.info.err = jpeg_std_error(&c.error.pub);
  c.error.pub.output_message = JpegOutputMessage;
  c.error.pub.error_exit = JpegErrorExit;
  // Emptied so that the log line has a valid string to print even if no fatal library error has
  // filled it.
  c.error.message[0] = '\0';
  const bool ok = ReadJpegBody(&c);
  if (c.created) jpeg_destroy_decompress(&c.info);
  FileClose(c.file);
  if (!ok) {
    FreeImagePixels(c.pixels);
    LogFailure(headerOnly ? "ReadJpegHeader" : "DecodeJpegImage", name, c.message[0] ? c.message : c.error.message);
    return false;
  }
  if (pixels) {
    *pixels = c.pixels;
  } else {
    FreeImagePixels(c.pixels);
  }
  if (width) *width = c.width;
  if (height) *height = c.height;
  return true;
}

}  // namespace

// A decode is a large load: its pixels (megabytes, freed once the texture holds them) come from
// the heap, which keeps the pages the last decode freed, instead of being mapped and faulted in
// afresh page by page for each picture. The give-back after the loads returns them.
bool DecodePngImage(const str& name, uint32_t** pixels, uint32_t* width, uint32_t* height, bool* hasAlpha) {
  const THeapPolicy::TLargeLoad largeLoad;
  return ReadPng(name, false, pixels, width, height, hasAlpha);
}

bool ReadPngHeader(const str& name, uint32_t* width, uint32_t* height, bool* hasAlpha) {
  return ReadPng(name, true, nullptr, width, height, hasAlpha);
}

bool DecodeJpegImage(const str& name, uint32_t** pixels, uint32_t* width, uint32_t* height) {
  const THeapPolicy::TLargeLoad largeLoad;
  return ReadJpeg(name, false, pixels, width, height);
}

bool ReadJpegHeader(const str& name, uint32_t* width, uint32_t* height) {
  return ReadJpeg(name, true, nullptr, width, height);
}

// The unnamed float stands where EncodeJpegImage takes its quality and has no effect here.
bool EncodePngImage(const str& name, float, uint32_t width, uint32_t height, int32_t pitch, const uint32_t* pixels) {
  // Checked before the file is opened for writing, so a refused image does not touch an existing
  // file.
  if (!pixels || ImageByteSize(width, height) == 0) {
    LogFailure("EncodePngImage", name, "no image to write");
    return false;
  }
  TPngContext c;
  c.file = FileOpen(name, kFileWrite);
  if (!c.file) return false;
  c.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &c, PngError, PngWarning);
  if (c.png) c.info = png_create_info_struct(c.png);
  const bool ok = c.png && c.info && WritePngBody(&c, width, height, pitch, pixels);
  png_destroy_write_struct(c.png ? &c.png : nullptr, c.info ? &c.info : nullptr);
  std::free(c.rows);
  if (!ok) {
    DropFile(c.file, name);
    LogFailure("EncodePngImage", name, c.error[0] ? c.error : "cannot create the writer");
    return false;
  }
  FileClose(c.file);
  return true;
}

bool EncodeJpegImage(const str& name, float quality, uint32_t width, uint32_t height, int32_t pitch,
                     const uint32_t* pixels) {
  if (!pixels || ImageByteSize(width, height) == 0) {
    LogFailure("EncodeJpegImage", name, "no image to write");
    return false;
  }
  TJpegWriteContext c;
  c.file = FileOpen(name, kFileWrite);
  if (!c.file) return false;
  c.info.err = jpeg_std_error(&c.error.pub);
  c.error.pub.output_message = JpegOutputMessage;
  c.error.pub.error_exit = JpegErrorExit;
  c.error.message[0] = '\0';
  // Computed in float so that 0.9 gives 90.
  const int scaled = int(quality * 100.0f);
  // The body returns true even if a write fell short, so the flag is tested too; it is read after
  // the body has run.
  const bool ok = WriteJpegBody(&c, scaled, width, height, pitch, pixels) && !c.failed;
  if (c.created) jpeg_destroy_compress(&c.info);
  if (!ok) {
    DropFile(c.file, name);
    LogFailure("EncodeJpegImage", name, c.error.message[0] ? c.error.message : "write failed");
    return false;
  }
  FileClose(c.file);
  return true;
}

// The first step that fails sets the failure text and the later ones are skipped, so the library
// objects and the file are released in one place. The alpha result is true only when a readable
// opacity component was found.
bool DecodeJp2Image(const str& name, uint32_t** pixels, uint32_t* width, uint32_t* height, bool* hasAlpha) {
  if (pixels) *pixels = nullptr;
  // Registers the formats on first use, and again if they were shut down in the meantime.
  if (gJp2FormatCount.load() == 0) RegisterJpeg2000Codecs();
  TJp2Stream data;
  data.file = FileOpen(name, kFileRead);
  if (!data.file) return false;
  data.size = data.file->GetSize();
  uint8_t head[12] = {};
  const int headLength = FileRead(data.file, head, int(sizeof head));
  FileSeek(data.file, 0, kSeekStart);
  // The codec is chosen by the leading bytes of the file, not by its name.
  const TJp2Format* format = DetectJp2Format(head, headLength);
  if (!format) {
    FileClose(data.file);
    LogFailure("DecodeJp2Image", name, "not a JPEG 2000 file");
    return false;
  }

  char message[kMessageSize] = {};
  opj_codec_t* codec = opj_create_decompress(format->codec);
  opj_stream_t* stream = OpenJp2Stream(&data);
  opj_image_t* image = nullptr;
  uint32_t* result = nullptr;
  uint32_t w = 0;
  uint32_t h = 0;
  bool alpha = false;
  const char* failure = nullptr;
  opj_dparameters_t parameters;
  opj_set_default_decoder_parameters(&parameters);
  if (!codec || !stream) {
    failure = "cannot create the decoder";
  } else if ((failure = CheckJp2Size(data.file, data.size, format->codec, message)) != nullptr) {
    // Refused from the size marker alone, before the decoder builds anything.
  } else {
    // The size check moved the file position, and the decoder has to start at the beginning of the
    // file, boxes included.
    FileSeek(data.file, 0, kSeekStart);
    // The message is still empty here, because CheckJp2Size writes to it only when it refuses.
    // Jp2Error can therefore store the library's first error.
    opj_set_error_handler(codec, Jp2Error, message);
    opj_set_warning_handler(codec, Jp2Quiet, nullptr);
    opj_set_info_handler(codec, Jp2Quiet, nullptr);
    if (!opj_setup_decoder(codec, &parameters) || !opj_read_header(stream, codec, &image) || !image) {
      failure = "cannot read the header";
    }
  }
  if (!failure) {
    // From here on the decoder's own figures count: the output buffer is sized from them, so they
    // are checked in their own right.
    if (image->x1 <= image->x0 || image->y1 <= image->y0 || image->numcomps == 0) {
      failure = "empty image";
    } else {
      w = image->x1 - image->x0;
      h = image->y1 - image->y0;
      uint32_t steps[2 * kMaxJp2Components] = {};
      // Stops at the size of the array; an image with more components is refused by Jp2SamplesFit
      // before it looks at the steps.
      for (OPJ_UINT32 i = 0; i < image->numcomps && i < kMaxJp2Components; ++i) {
        steps[2 * i] = image->comps[i].dx;
        steps[2 * i + 1] = image->comps[i].dy;
      }
      if (!Jp2SamplesFit(w, h, image->numcomps, steps)) failure = "image too large";
    }
  }
  if (!failure && (!opj_decode(codec, stream, image) || !opj_end_decompress(codec, stream))) {
    failure = "cannot decode the image";
  }
  if (!failure) {
    result = AllocImagePixels(w, h);
    if (!result) failure = "out of memory";
  }
  if (!failure) {
    auto* bytes = reinterpret_cast<uint8_t*>(result);
    const opj_image_comp_t* colour[3] = {nullptr, nullptr, nullptr};
    const opj_image_comp_t* opacity = nullptr;
    int colourCount = 0;
    for (OPJ_UINT32 i = 0; i < image->numcomps; ++i) {
      const opj_image_comp_t* component = &image->comps[i];
      // The first component marked as alpha becomes the opacity, and the first three others become
      // the colours in file order. Further ones are ignored.
      if (component->alpha != 0) {
        if (!opacity) opacity = component;
      } else if (colourCount < 3) {
        colour[colourCount++] = component;
      }
    }
    // Done after the counting, so an unreadable component leaves its place empty and does not move
    // the others to a different colour.
    for (auto*& component : colour) {
      if (component && !ComponentReadable(component)) component = nullptr;
    }
    if (opacity && !ComponentReadable(opacity)) opacity = nullptr;
    // Without a stated colour space the number of colours decides: one colour plus an alpha
    // component counts as grey, three colours do not.
    const bool grey = image->color_space == OPJ_CLRSPC_GRAY ||
                      ((image->color_space == OPJ_CLRSPC_UNKNOWN || image->color_space == OPJ_CLRSPC_UNSPECIFIED) &&
                       colourCount < 3);
    if (grey) {
      if (colour[0]) {
        FillChannel(bytes, w, h, 0, colour[0]);
        for (size_t i = 0; i < size_t(w) * h; ++i) {
          // Grey is decoded once into the blue byte and copied to green and red. The opaque alpha
          // set here is replaced below if there is an opacity component.
          bytes[i * 4 + 1] = bytes[i * 4 + 2] = bytes[i * 4];
          bytes[i * 4 + 3] = 255;
        }
      }
    } else {
      // Blue, green and red bytes from the third, second and first colour components.
      for (int channel = 0; channel < 3; ++channel) {
        if (colour[2 - channel]) FillChannel(bytes, w, h, channel, colour[2 - channel]);
      }
      if (!opacity) {
        for (size_t i = 0; i < size_t(w) * h; ++i) bytes[i * 4 + 3] = 255;
      }
    }
    // Comes after the colour branches, because the grey one writes 255 into the alpha byte.
    if (opacity) {
      FillChannel(bytes, w, h, 3, opacity);
      alpha = true;
    }
  }

  // Released before the file is closed, since the stream's callbacks work on that file. Each of
  // the three may be null here, depending on how far decoding got.
  if (image) opj_image_destroy(image);
  if (stream) opj_stream_destroy(stream);
  if (codec) opj_destroy_codec(codec);
  FileClose(data.file);
  if (failure) {
    FreeImagePixels(result);
    // The detail, from the tile check or from the library, goes in brackets after the general
    // reason.
    if (message[0]) {
      LogFailure("DecodeJp2Image", name, str::Printf("%s (%s)", failure, message).c_str());
    } else {
      LogFailure("DecodeJp2Image", name, failure);
    }
    return false;
  }
  if (pixels) {
    *pixels = result;
  } else {
    FreeImagePixels(result);
  }
  if (width) *width = w;
  if (height) *height = h;
  if (hasAlpha) *hasAlpha = alpha;
  return true;
}

}  // namespace QM50
