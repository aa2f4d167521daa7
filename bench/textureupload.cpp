// Converting a decoded 1024x768 BGRA image into a locked device texture level (what every
// image upload does), for the common 32-bit layout and a 16-bit one, beside a plain copy of the
// same bytes (the limit for the 32-bit layout).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/dxtexturedata.h"

using namespace QM50;

namespace {

constexpr uint32_t kWidth = 1024, kHeight = 768;

void Convert(benchmark::State& state, host::D3DFORMAT format, int bytesPerTexel) {
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint32_t(i * 2654435761u);
  std::vector<uint8_t> memory(size_t(kWidth) * kHeight * size_t(bytesPerTexel));
  TLockedLevel level;
  level.bits = memory.data();
  level.pitch = int32_t(kWidth) * bytesPerTexel;
  level.format = format;
  level.width = kWidth;
  level.height = kHeight;
  for (auto _ : state) {
    ConvertToSurface(level, kWidth, kHeight, state.range(0) != 0, pixels.data());
    benchmark::DoNotOptimize(memory.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size() * 4));
}

void ConvertA8R8G8B8(benchmark::State& state) { Convert(state, host::D3DFMT_A8R8G8B8, 4); }
BENCHMARK(ConvertA8R8G8B8)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void ConvertR5G6B5(benchmark::State& state) { Convert(state, host::D3DFMT_R5G6B5, 2); }
BENCHMARK(ConvertR5G6B5)->Arg(0)->Unit(benchmark::kMillisecond);

void PlainCopy(benchmark::State& state) {
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0x80112233u), memory(pixels.size());
  for (auto _ : state) {
    std::memcpy(memory.data(), pixels.data(), pixels.size() * 4);
    benchmark::DoNotOptimize(memory.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size() * 4));
}
BENCHMARK(PlainCopy)->Unit(benchmark::kMillisecond);

}  // namespace
