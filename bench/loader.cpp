// The background loader: throughput of 1,000 small queued assets, and the latency of an urgent
// request made while 1,000 loads are queued ahead of it. The heap runs as the game runs it.

#include "core/asset/asset.h"
#include "core/asset/assetmanager.h"
#include "core/asset/loader.h"
#include "core/render/renderer.h"
#include "game_heap.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

using namespace QM50;

namespace {

// A small asset: its load fills and sums a 1 KiB buffer, about what a tiny file costs once
// its bytes are in memory.
class TSmallAsset : public TAsset {
 public:
  bool Load() override {
    data.assign(256, 0);
    uint32_t sum = 0;
    for (size_t i = 0; i < data.size(); ++i) {
      data[i] = static_cast<uint32_t>(i * 2654435761u);
      sum += data[i];
    }
    benchmark::DoNotOptimize(sum);
    return true;
  }
  std::vector<uint32_t> data;
};

constexpr int kAssets = 1000;

std::vector<std::shared_ptr<TSmallAsset>> MakeAssets() {
  std::vector<std::shared_ptr<TSmallAsset>> assets;
  assets.reserve(kAssets);
  for (int i = 0; i < kAssets; ++i) assets.push_back(std::make_shared<TSmallAsset>());
  return assets;
}

void WaitLoaded(const std::shared_ptr<TSmallAsset>& asset) {
  while (asset->GetLoadState() == TAsset::kNotLoaded) std::this_thread::yield();
}

void BM_LoaderThroughput(benchmark::State& state) {
  TRenderer::Instance();
  TAssetManager manager;
  manager.UpdateLoader();
  for (auto _ : state) {
    state.PauseTiming();
    auto assets = MakeAssets();
    state.ResumeTiming();
    for (const auto& asset : assets) asset->RequestLoad(false);
    WaitLoaded(assets.back());  // loads run in queue order
    state.PauseTiming();
    manager.UpdateLoader();
    assets.clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kAssets);
}
BENCHMARK(BM_LoaderThroughput)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UrgentLatencyWithFullQueue(benchmark::State& state) {
  TRenderer::Instance();
  TAssetManager manager;
  manager.UpdateLoader();
  for (auto _ : state) {
    state.PauseTiming();
    auto queued = MakeAssets();
    for (const auto& asset : queued) asset->RequestLoad(false);
    auto urgent = std::make_shared<TSmallAsset>();
    state.ResumeTiming();
    urgent->RequestLoadNow();
    state.PauseTiming();
    if (urgent->GetLoadState() != TAsset::kLoaded) state.SkipWithError("urgent asset not loaded");
    WaitLoaded(queued.back());
    manager.UpdateLoader();
    queued.clear();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_UrgentLatencyWithFullQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
