// Movie playback cost: decoding and converting a 640x480 clip at 30 frames per second, one
// packet and one full-picture conversion per frame, on one thread. "frames_per_second" must
// stay well above 30 for playback to keep up. The conversion alone is measured too.

#include "movieclip/theoraclip.h"
#include "core/window/videowindow.h"
#include "support/temp_folder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace QM50;

namespace {

constexpr int kFrames = 60;

const std::string& ClipPath() {
  static const std::string path = [] {
    // A folder of this run's own: two runs at once never write one file.
    static const TempFolder folder("ks_bench_theora_");
    const std::string p = (folder.path() / "clip_640x480.ogv").string();
    theoraclip::ClipSpec spec;
    spec.frameWidth = spec.pictureWidth = 640;
    spec.frameHeight = spec.pictureHeight = 480;
    spec.fpsNumerator = 30;
    spec.frames = kFrames;
    spec.quality = 48;
    // Moving gradients with some texture, so that every frame carries real picture data.
    theoraclip::EncodeClip(p.c_str(), spec, [](int frame, theoraclip::Planes& planes) {
      for (int y = 0; y < planes.height; ++y)
        for (int x = 0; x < planes.width; ++x) {
          const int l = 16 + ((x + 3 * frame) ^ (y - 2 * frame)) % 220;
          planes.Set(x, y, l < 16 ? 16 : l, 128 + static_cast<int>(60 * std::sin((x + frame * 4) * 0.02)),
                     128 + static_cast<int>(60 * std::cos((y - frame * 3) * 0.03)));
        }
    });
    return p;
  }();
  return path;
}

void BM_TheoraDecodeAndConvert(benchmark::State& state) {
  const str name = str("::") + ClipPath().c_str();
  std::vector<uint32_t> pixels(640 * 480);
  int64_t frames = 0;
  for (auto _ : state) {
    TTheoraDecoder decoder;
    if (decoder.Open(name) == 0.0f) {
      state.SkipWithError("clip did not open");
      return;
    }
    for (;;) {
      const yuv_buffer* picture = decoder.NextFrame();
      if (picture->y_stride == 0) break;
      if (!picture->y) continue;
      decoder.ConvertPicture(pixels.data(), 640);
      ++frames;
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void BM_TheoraConvertOnly(benchmark::State& state) {
  const str name = str("::") + ClipPath().c_str();
  TTheoraDecoder decoder;
  if (decoder.Open(name) == 0.0f) {
    state.SkipWithError("clip did not open");
    return;
  }
  while (!decoder.NextFrame()->y) {
  }
  std::vector<uint32_t> pixels(640 * 480);
  for (auto _ : state) {
    decoder.ConvertPicture(pixels.data(), 640);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_TheoraDecodeAndConvert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TheoraConvertOnly)->Unit(benchmark::kMillisecond);
