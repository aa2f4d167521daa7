// Writes the generated seeds of the sound, movie and COLLADA fuzz targets into a folder:
//   make_seeds vorbis|theora|collada FOLDER
// Vorbis: short and long tones, mono and stereo. Theora: tiny clips with and without a
// picture offset, and one whose Theora stream follows another stream's first page. COLLADA:
// the documents in which one thing is named many times (tests/support/collada_shapes.h), each
// at the largest of a few small sizes that fits the target's input length, and one of many
// damaged arrays.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../../tests/support/collada_shapes.h"
#include "../../tests/support/sound_fixture.h"
#include "../movieclip/theoraclip.h"

namespace {

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t block[4096];
    size_t n = 0;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
    std::fclose(f);
  }
  return bytes;
}

// The length of the first Ogg page of a stream (header plus body), 0 when there is none.
size_t FirstPageLength(const std::vector<uint8_t>& bytes) {
  if (bytes.size() < 27 || std::memcmp(bytes.data(), "OggS", 4) != 0) return 0;
  const size_t segments = bytes[26];
  if (bytes.size() < 27 + segments) return 0;
  size_t body = 0;
  for (size_t i = 0; i < segments; ++i) body += bytes[27 + i];
  return 27 + segments + body;
}

bool Vorbis(const std::string& folder) {
  struct {
    const char* name;
    int channels;
    long rate;
    long frames;
  } const kTones[] = {{"mono-short.ogg", 1, 8000, 800},
                      {"stereo-short.ogg", 2, 22050, 4410},
                      {"mono-long.ogg", 1, 8000, 24000}};
  for (const auto& tone : kTones) {
    if (!sound_fixture::WriteFile(folder + "/" + tone.name,
                                  sound_fixture::EncodeOgg(tone.channels, tone.rate, tone.frames)))
      return false;
  }
  return true;
}

bool Theora(const std::string& folder) {
  auto paint = [](int frame, theoraclip::Planes& p) {
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x) p.Set(x, y, 16 + (x * 7 + y * 3 + frame * 20) % 220, 90 + x % 60, 160 - y % 50);
  };
  theoraclip::ClipSpec plain;
  plain.frameWidth = plain.frameHeight = plain.pictureWidth = plain.pictureHeight = 16;
  plain.frames = 2;
  plain.quality = 10;
  theoraclip::ClipSpec offset = plain;
  offset.frameWidth = 32;
  offset.pictureWidth = 20;
  offset.pictureHeight = 10;
  offset.pictureX = 6;
  offset.pictureY = 2;
  offset.frames = 3;
  offset.fpsNumerator = 30000;
  offset.fpsDenominator = 1001;
  if (!theoraclip::EncodeClip((folder + "/plain.ogv").c_str(), plain, paint) ||
      !theoraclip::EncodeClip((folder + "/offset.ogv").c_str(), offset, paint))
    return false;
  // Another stream's first page ahead of the Theora stream's.
  const std::vector<uint8_t> tone = sound_fixture::EncodeOgg(1, 8000, 400);
  std::vector<uint8_t> mux(tone.begin(), tone.begin() + long(FirstPageLength(tone)));
  const std::vector<uint8_t> clip = ReadAll(folder + "/plain.ogv");
  mux.insert(mux.end(), clip.begin(), clip.end());
  return sound_fixture::WriteFile(folder + "/mux.ogv", mux);
}

bool Collada(const std::string& folder) {
  constexpr size_t kMaxLength = 65536;  // tools/fuzz/run's -max_len for the target
  for (const collada_shapes::TShape& shape : collada_shapes::Shapes()) {
    std::string text;
    for (int k = 64; k >= 1; k /= 2)
      if ((text = shape.make(k)).size() <= kMaxLength) break;
    if (!sound_fixture::WriteFile(folder + "/shape-" + shape.name + ".dae",
                                  std::vector<uint8_t>(text.begin(), text.end())))
      return false;
  }
  const std::string arrays = collada_shapes::DamagedArrays(400);
  return sound_fixture::WriteFile(folder + "/damaged-arrays.dae", std::vector<uint8_t>(arrays.begin(), arrays.end()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s vorbis|theora|collada FOLDER\n", argv[0]);
    return 2;
  }
  const std::string kind = argv[1];
  const bool ok = kind == "vorbis"    ? Vorbis(argv[2])
                  : kind == "theora"  ? Theora(argv[2])
                  : kind == "collada" ? Collada(argv[2])
                                      : false;
  if (!ok) std::fprintf(stderr, "make_seeds: could not write %s seeds into %s\n", argv[1], argv[2]);
  return ok ? 0 : 1;
}
