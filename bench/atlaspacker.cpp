// Packing 1,000 random rectangles (4 to 128 pixels a side) onto 1024x1024 pages, page after
// page until all are placed: time per run, pages used and the share of page area covered.

#include "core/render/atlaspacker.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

using namespace QM50;

namespace {

constexpr int kImages = 1000;
constexpr int32_t kPage = 1024;

void BM_PackRandomRects(benchmark::State& state) {
  std::mt19937 random(12345);
  std::vector<TImageInfo> images(kImages);
  std::vector<std::pair<int32_t, int32_t>> sizes;
  int64_t totalArea = 0;
  for (size_t k = 0; k < images.size(); ++k) {
    const int32_t w = 4 + static_cast<int32_t>(random() % 125);
    const int32_t h = 4 + static_cast<int32_t>(random() % 125);
    sizes.emplace_back(w, h);
    totalArea += int64_t{w} * h;
  }
  int pages = 0;
  for (auto _ : state) {
    std::vector<TImageInfo*> pending;
    for (size_t i = 0; i < images.size(); ++i) {
      images[i] = TImageInfo();
      images[i].right = sizes[i].first;
      images[i].bottom = sizes[i].second;
      pending.push_back(&images[i]);
    }
    pages = 0;
    while (!pending.empty()) {
      const int placed = PackImageRects(0, 0, kPage, kPage, pending);
      if (placed == 0) break;
      pending.erase(pending.begin(), pending.begin() + placed);
      ++pages;
    }
    benchmark::DoNotOptimize(pending.data());
  }
  state.counters["pages"] = pages;
  state.counters["fill"] = static_cast<double>(totalArea) / (static_cast<double>(pages) * kPage * kPage);
}

}  // namespace

BENCHMARK(BM_PackRandomRects)->Unit(benchmark::kMicrosecond);
