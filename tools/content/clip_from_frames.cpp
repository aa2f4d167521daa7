// Encodes raw RGB frames (width x height x 3 bytes each, one after another) into an Ogg Theora
// clip: clip_from_frames in.rgb width height fps out.ogv. Width and height are multiples of 16.

#include <cstdio>
#include <vector>

#include "theoraclip.h"

namespace {

int Clamp(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s in.rgb width height fps out.ogv\n", argv[0]);
    return 2;
  }
  const int w = std::atoi(argv[2]), h = std::atoi(argv[3]), fps = std::atoi(argv[4]);
  // atoi gives 0 for text that is not a number, so such arguments are refused here along with zero
  // and negative ones.
  if (w <= 0 || h <= 0 || w % 16 || h % 16 || fps <= 0) {
    std::fprintf(stderr, "bad size or rate\n");
    return 2;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (!in) return 1;
  std::vector<unsigned char> all;
  unsigned char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) all.insert(all.end(), buf, buf + n);
  std::fclose(in);
  const size_t frameBytes = size_t(w) * size_t(h) * 3;
  // The division drops an incomplete frame at the end. At 16 x 16 a frame is 768 bytes, so 2000
  // bytes give 2 frames, and fewer than 768 give none and exit code 1.
  const int frames = int(all.size() / frameBytes);
  if (frames == 0) return 1;
  theoraclip::ClipSpec spec;
  spec.frameWidth = spec.pictureWidth = w;
  spec.frameHeight = spec.pictureHeight = h;
  spec.fpsNumerator = fps;
  spec.frames = frames;
  spec.quality = 48;
  const bool ok = theoraclip::EncodeClip(argv[5], spec, [&](int f, theoraclip::Planes& p) {
    const unsigned char* rgb = all.data() + size_t(f) * frameBytes;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        // Rows are packed without padding, so the stride is the clip's width times 3.
        const unsigned char* c = rgb + (size_t(y) * size_t(w) + size_t(x)) * 3;
        const int r = c[0], g = c[1], b = c[2];
        // Studio-swing BT.601.
        const int yy = Clamp(16 + ((66 * r + 129 * g + 25 * b + 128) >> 8));
        // The weights of each chroma sum to zero, so any grey gives exactly 128; pure blue gives
        // 128 + (28688 >> 8) = 240. Adding 128 before the shift rounds to nearest.
        const int cb = Clamp(128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8));
        const int cr = Clamp(128 + ((112 * r - 94 * g - 18 * b + 128) >> 8));
        p.Set(x, y, yy, cb, cr);
      }
  });
  return ok ? 0 : 1;
}
