/*
 * Moves each frame through one pipeline: the callback paints Planes, libtheora turns them into
 * packets, libogg gathers packets into pages, and WritePages appends the pages to the file.
 * EncodeClip drives this in a fixed order, with all header packets written before the first frame
 * goes in. A single ok flag carries failure, so once a step clears it the later encoding and
 * writing steps are skipped and only the cleanup runs.
 */
#pragma once

// Writes a short Ogg Theora clip (video only, 4:2:0) from frames painted by a callback. Plain
// C++ over libtheora's encoder and libogg; used by tools/make-movie and by the movie tests.

#include <ogg/ogg.h>
#include <theora/codec.h>
#include <theora/theoraenc.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace theoraclip {

struct ClipSpec {
  int frameWidth = 64;   // multiples of 16
  int frameHeight = 64;
  int pictureWidth = 64;
  int pictureHeight = 64;
  int pictureX = 0;      // offset of the shown picture from the frame's top-left corner
  int pictureY = 0;
  int fpsNumerator = 25;
  int fpsDenominator = 1;
  int frames = 1;
  int quality = 63;
};

// The planes of one frame, top row first: luma frameWidth x frameHeight, chroma half size.
struct Planes {
  int width, height;
  std::vector<unsigned char> y, cb, cr;
  unsigned char& Y(int x, int yy) { return y[static_cast<size_t>(yy * width + x)]; }
  // Halving both coordinates maps a 2x2 block to one sample: with width 160, pixels (4,2) and
  // (5,3) both give 1 * 80 + 2 = 82.
  unsigned char& Cb(int x, int yy) { return cb[static_cast<size_t>((yy / 2) * (width / 2) + x / 2)]; }
  unsigned char& Cr(int x, int yy) { return cr[static_cast<size_t>((yy / 2) * (width / 2) + x / 2)]; }
  // One pixel's luma, and the chroma of its 2x2 block.
  void Set(int x, int yy, int l, int b, int r) {
    Y(x, yy) = static_cast<unsigned char>(l);
    // Four pixels share this sample, so the last one set in a block decides its colour.
    Cb(x, yy) = static_cast<unsigned char>(b);
    Cr(x, yy) = static_cast<unsigned char>(r);
  }
};

// With flush false only pages libogg considers full come out, and the rest stays queued in the
// stream; with flush true a partly filled page is forced out too. Returns false on a short write.
inline bool WritePages(ogg_stream_state& stream, std::FILE* out, bool flush) {
  ogg_page page;
  while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
    if (std::fwrite(page.header, 1, static_cast<size_t>(page.header_len), out) != static_cast<size_t>(page.header_len) ||
        std::fwrite(page.body, 1, static_cast<size_t>(page.body_len), out) != static_cast<size_t>(page.body_len))
      return false;
  }
  return true;
}

inline bool EncodeClip(const char* path, const ClipSpec& spec, const std::function<void(int, Planes&)>& paint) {
  th_info info;
  th_info_init(&info);
  info.frame_width = static_cast<ogg_uint32_t>(spec.frameWidth);
  info.frame_height = static_cast<ogg_uint32_t>(spec.frameHeight);
  info.pic_width = static_cast<ogg_uint32_t>(spec.pictureWidth);
  info.pic_height = static_cast<ogg_uint32_t>(spec.pictureHeight);
  info.pic_x = static_cast<ogg_uint32_t>(spec.pictureX);
  info.pic_y = static_cast<ogg_uint32_t>(spec.pictureY);
  info.fps_numerator = static_cast<ogg_uint32_t>(spec.fpsNumerator);
  info.fps_denominator = static_cast<ogg_uint32_t>(spec.fpsDenominator);
  info.aspect_numerator = 1;
  info.aspect_denominator = 1;
  info.colorspace = TH_CS_UNSPECIFIED;
  info.pixel_fmt = TH_PF_420;
  // A zero bitrate makes the encoder work from the quality value, which runs from 0 to 63.
  info.target_bitrate = 0;
  info.quality = spec.quality;
  th_enc_ctx* encoder = th_encode_alloc(&info);
  th_info_clear(&info);
  if (!encoder) return false;

  std::FILE* out = std::fopen(path, "wb");
  if (!out) {
    th_encode_free(encoder);
    return false;
  }
  ogg_stream_state stream;
  ogg_stream_init(&stream, 0x5eed);
  th_comment comment;
  th_comment_init(&comment);
  ogg_packet packet;
  bool ok = true;
  // The first header packet sits alone on the first page.
  bool first = true;
  while (ok && th_encode_flushheader(encoder, &comment, &packet) > 0) {
    ogg_stream_packetin(&stream, &packet);
    if (first) ok = WritePages(stream, out, true);
    first = false;
  }
  // Forces out the remaining headers so that frame data starts on a fresh page.
  ok = ok && WritePages(stream, out, true);

  // Starts as black. The planes are reused for every frame, so pixels the callback leaves alone
  // keep their previous values.
  Planes planes{spec.frameWidth, spec.frameHeight, {}, {}, {}};
  planes.y.assign(static_cast<size_t>(spec.frameWidth * spec.frameHeight), 16);
  planes.cb.assign(static_cast<size_t>(spec.frameWidth * spec.frameHeight / 4), 128);
  planes.cr.assign(static_cast<size_t>(spec.frameWidth * spec.frameHeight / 4), 128);
  for (int f = 0; ok && f < spec.frames; ++f) {
    paint(f, planes);
    th_ycbcr_buffer buffer;
    buffer[0] = {spec.frameWidth, spec.frameHeight, spec.frameWidth, planes.y.data()};
    buffer[1] = {spec.frameWidth / 2, spec.frameHeight / 2, spec.frameWidth / 2, planes.cb.data()};
    buffer[2] = {spec.frameWidth / 2, spec.frameHeight / 2, spec.frameWidth / 2, planes.cr.data()};
    if (th_encode_ycbcr_in(encoder, buffer) != 0) ok = false;
    // The flag is true only for the final frame, which lets the encoder mark its last packet as
    // the end of the stream.
    while (ok && th_encode_packetout(encoder, f == spec.frames - 1, &packet) > 0) {
      ogg_stream_packetin(&stream, &packet);
      ok = WritePages(stream, out, false);
    }
  }
  ok = ok && WritePages(stream, out, true);
  th_comment_clear(&comment);
  ogg_stream_clear(&stream);
  th_encode_free(encoder);
  // fclose comes first so the file is closed even after an earlier failure; it can also report
  // buffered data that failed to reach the disk.
  ok = std::fclose(out) == 0 && ok;
  return ok;
}

}  // namespace theoraclip
