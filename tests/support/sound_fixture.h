/*
 * Builds a complete Ogg Vorbis stream in memory and can store it on disk. EncodeOgg feeds
 * generated samples to the encoder in chunks; blocks become packets, packets go into the Ogg
 * stream, and finished pages reach the returned bytes through AppendPage. WriteFile saves such
 * bytes and shares no state with the encoding.
 */
#pragma once

// Small Ogg Vorbis files made in the tests: a sine tone of a given length, channel count and
// rate, encoded with the reference encoder.

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace sound_fixture {

inline void AppendPage(std::vector<uint8_t>& out, const ogg_page& page) {
  out.insert(out.end(), page.header, page.header + page.header_len);
  out.insert(out.end(), page.body, page.body + page.body_len);
}

// `frames` sample frames of a quiet sine (440 Hz, a different phase per channel).
inline std::vector<uint8_t> EncodeOgg(int channels, long rate, long frames) {
  std::vector<uint8_t> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  // Settings the encoder refuses give an empty vector; only vi exists to be cleared by then.
  if (vorbis_encode_init_vbr(&vi, channels, rate, 0.1f) != 0) {
    vorbis_info_clear(&vi);
    return out;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1234);
  ogg_packet header, comments, codebooks;
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  // Flushing forces the three headers out now, so that audio begins on a fresh page, as Vorbis
  // requires.
  ogg_page page;
  while (ogg_stream_flush(&os, &page)) AppendPage(out, page);

  const long chunk = 1024;
  for (long done = 0;;) {
    // For 2500 frames n runs 1024, 1024, 452, then 0, which ends the stream.
    const long n = std::min(chunk, frames - done);
    if (n <= 0) {
      vorbis_analysis_wrote(&vd, 0);
    } else {
      float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
      for (long i = 0; i < n; ++i) {
        for (int c = 0; c < channels; ++c) {
          // Counting from done + i keeps the wave unbroken across chunks.
          buffer[c][i] = 0.25f * std::sin(2.0f * 3.14159265f * 440.0f * (done + i) / rate + c);
        }
      }
      vorbis_analysis_wrote(&vd, static_cast<int>(n));
    }
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet packet;
      while (vorbis_bitrate_flushpacket(&vd, &packet)) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page)) AppendPage(out, page);
      }
    }
    // Leaves only after the end mark's last blocks are drained above.
    if (n <= 0) break;
    done += n;
  }
  while (ogg_stream_flush(&os, &page)) AppendPage(out, page);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

inline bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so the file is closed even after a short write; it also reports failed
  // buffered writes.
  return std::fclose(f) == 0 && ok;
}

}  // namespace sound_fixture
