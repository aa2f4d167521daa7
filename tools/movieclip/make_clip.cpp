// Writes the SDK tests' short movie: 2 seconds at 15 frames per second, 160x120, a colour
// wheel turning behind a bar that sweeps from left to right.

#include <cmath>
#include <cstdio>

#include "theoraclip.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s out.ogv\n", argv[0]);
    return 2;
  }
  theoraclip::ClipSpec spec;
  spec.frameWidth = spec.pictureWidth = 160;
  spec.frameHeight = 128;  // frames are whole 16x16 blocks; the picture shows 120 rows
  spec.pictureHeight = 120;
  spec.fpsNumerator = 15;
  spec.frames = 30;
  spec.quality = 48;
  const bool ok = theoraclip::EncodeClip(argv[1], spec, [&](int frame, theoraclip::Planes& p) {
    const double turn = frame * 2.0 * M_PI / spec.frames;
    const int bar = frame * p.width / spec.frames;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) {
        const double a = std::atan2(y - p.height / 2.0, x - p.width / 2.0) + turn;
        const int cb = 128 + static_cast<int>(100 * std::cos(a));
        const int cr = 128 + static_cast<int>(100 * std::sin(a));
        const bool onBar = x >= bar && x < bar + 8;
        p.Set(x, y, onBar ? 235 : 120, onBar ? 128 : cb, onBar ? 128 : cr);
      }
  });
  if (!ok) {
    std::fprintf(stderr, "could not write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
