// What a COLLADA import costs as its document grows, over the documents of
// tests/support/collada_shapes.h, in which one thing is named many times:
//  - BM_Shape/<shape>/<k>: the shape at four doubling sizes k. Each run reads, parses and
//    imports the document through TDaeFile::Load into a fresh asset manager (made outside the
//    timing), then draws every model once as a first frame does (no renderer: a skinned model
//    poses its skeleton and updates its bones, which is what a draw adds). Reports the thread's CPU time per import (the import runs on the calling thread,
//    and on a shared machine the wall time mostly measures the other processes), the
//    document's size, the import's cost and limit, whether it was refused, and the peak of
//    the memory one import holds through operator new (peak_MiB; the document parser's nodes,
//    taken with malloc, are not in it). An untimed import comes first, so the times are of
//    warm imports. Doubling k should about double the time, the memory and the cost, or the
//    import is refused.
//  - BM_RealFile/<file>: the cost of the generated document and of each real export that is
//    installed (see dae_bench_folder.h), beside the limit it stays under.
//  - BM_RepeatedImport/<file>: a real export imported 32 times under 32 names into one asset
//    manager whose containers all stay alive, as a game that loads copies of a model does; the
//    CPU time of the first and of the 32nd import, medians over the runs.

#include "core/models/colladaimporter.h"
#include "core/models/model.h"
#include "dae_bench_folder.h"
#include "support/collada_shapes.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

using namespace QM50;

// The bytes this program holds through operator new, and their peak: the memory an import
// builds (the document parser's own nodes, taken with malloc, are not counted).
namespace {
std::atomic<size_t> gHeld{0};
std::atomic<size_t> gPeak{0};

void* Held(void* p) {
  if (!p) throw std::bad_alloc();
  const size_t now = gHeld.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  for (size_t peak = gPeak.load(); now > peak && !gPeak.compare_exchange_weak(peak, now);) {
  }
  return p;
}
void Drop(void* p) {
  if (!p) return;
  gHeld.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
void* Aligned(size_t size, std::align_val_t align) {
  const size_t a = std::max(size_t(align), sizeof(void*));
  return Held(std::aligned_alloc(a, (std::max<size_t>(size, 1) + a - 1) / a * a));
}
}  // namespace

void* operator new(size_t size) { return Held(std::malloc(std::max<size_t>(size, 1))); }
void* operator new[](size_t size) { return Held(std::malloc(std::max<size_t>(size, 1))); }
void* operator new(size_t size, std::align_val_t align) { return Aligned(size, align); }
void* operator new[](size_t size, std::align_val_t align) { return Aligned(size, align); }
void operator delete(void* p) noexcept { Drop(p); }
void operator delete[](void* p) noexcept { Drop(p); }
void operator delete(void* p, size_t) noexcept { Drop(p); }
void operator delete[](void* p, size_t) noexcept { Drop(p); }
void operator delete(void* p, std::align_val_t) noexcept { Drop(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Drop(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Drop(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Drop(p); }

namespace {

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// What one import cost, its limit and how it ended.
struct TImport {
  size_t cost = 0, limit = 0;
  bool refused = false;
};

// Imports the file of the folder into a fresh asset manager (made and dropped, with the
// container, outside the timing when a state is given).
TImport ImportOnce(const std::string& file, benchmark::State* state) {
  if (state) state->PauseTiming();
  auto manager = std::make_unique<TAssetManager>();
  auto container = std::make_shared<TDaeFile>(str(file.c_str()));
  if (state) state->ResumeTiming();
  container->Load();
  for (const auto& model : container->GetModels()) model->Draw(model->GetMeshes(), {}, TMat4());
  benchmark::DoNotOptimize(container->GetMeshes().Size());
  if (state) state->PauseTiming();
  const TImport import{container->GetImportCost(), container->GetImportCostLimit(),
                       container->GetLoadState() == TAsset::kFailed};
  container.reset();
  manager.reset();
  if (state) state->ResumeTiming();
  return import;
}

void Report(benchmark::State& state, const TImport& import, size_t bytes) {
  state.counters["MB"] = double(bytes) / 1e6;
  state.counters["cost_MB"] = double(import.cost) / 1e6;
  state.counters["limit_MB"] = double(import.limit) / 1e6;
  state.counters["refused"] = import.refused ? 1 : 0;
}

void BM_Shape(benchmark::State& state, int shape, int multiple) {
  const collada_shapes::TShape& s = collada_shapes::Shapes()[size_t(shape)];
  const int k = s.benchSize * multiple;
  const bench_dae::TDaeBenchFolder folder("ks_bench_dae_shape_");
  const std::string document = s.make(k);
  folder.Put("shape.dae", document);
  folder.Mount();
  // One import untimed, its peak held memory over what was held before it measured; then the
  // timed ones, warm.
  const size_t before = gHeld.load();
  gPeak.store(before);
  TImport last = ImportOnce("shape.dae", nullptr);
  state.counters["peak_MiB"] = double(gPeak.load() - before) / double(1 << 20);
  for (auto _ : state) last = ImportOnce("shape.dae", &state);
  state.counters["k"] = k;
  Report(state, last, document.size());
}

void BM_RealFile(benchmark::State& state, const char* file) {
  const bench_dae::TDaeBenchFolder folder("ks_bench_dae_real_");
  const std::vector<std::string> names = bench_dae::PutBenchmarkDocuments(folder);
  folder.Mount();
  if (std::find(names.begin(), names.end(), file) == names.end()) {
    state.SkipWithError((std::string(file) + " is not installed (python-collada-doc)").c_str());
    return;
  }
  TImport last;
  for (auto _ : state) last = ImportOnce(file, &state);
  Report(state, last, folder.Size(file));
}

void BM_RepeatedImport(benchmark::State& state, const char* file) {
  const bench_dae::TDaeBenchFolder folder("ks_bench_dae_repeat_");
  const std::vector<std::string> names = bench_dae::PutBenchmarkDocuments(folder);
  if (std::find(names.begin(), names.end(), file) == names.end()) {
    state.SkipWithError((std::string(file) + " is not installed (python-collada-doc)").c_str());
    return;
  }
  constexpr int kCopies = 32;
  const auto text = bench_dae::ReadFile((folder.Assets() / file).string());
  for (int i = 0; i < kCopies; ++i) folder.Put("copy" + std::to_string(i) + ".dae", *text);
  folder.Mount();
  std::vector<double> first, last;
  for (auto _ : state) {
    auto manager = std::make_unique<TAssetManager>();
    std::vector<std::shared_ptr<TDaeFile>> kept;
    for (int i = 0; i < kCopies; ++i) {
      kept.push_back(std::make_shared<TDaeFile>(str(("copy" + std::to_string(i) + ".dae").c_str())));
      const double start = ThreadCpuSeconds();
      kept.back()->Load();
      const double seconds = ThreadCpuSeconds() - start;
      if (i == 0) first.push_back(seconds);
      if (i == kCopies - 1) last.push_back(seconds);
    }
    state.PauseTiming();
    kept.clear();
    manager.reset();
    state.ResumeTiming();
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["first_ms"] = median(first) * 1e3;
  state.counters["last_ms"] = median(last) * 1e3;
  state.counters["last_over_first"] = median(first) > 0 ? median(last) / median(first) : 0;
}

const bool kRegistered = [] {
  for (size_t shape = 0; shape < collada_shapes::Shapes().size(); ++shape)
    for (int multiple : {1, 2, 4, 8}) {
      const collada_shapes::TShape& s = collada_shapes::Shapes()[shape];
      benchmark::RegisterBenchmark(
          (std::string("BM_Shape/") + s.name + "/" + std::to_string(s.benchSize * multiple)).c_str(),
          [shape, multiple](benchmark::State& state) { BM_Shape(state, int(shape), multiple); })
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.5);
    }
  for (const char* file : {"generated.dae", "blender.dae", "sketchup.dae", "maya.dae"})
    benchmark::RegisterBenchmark((std::string("BM_RealFile/") + file).c_str(),
                                 [file](benchmark::State& state) { BM_RealFile(state, file); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  for (const char* file : {"maya.dae", "sketchup.dae"})
    benchmark::RegisterBenchmark((std::string("BM_RepeatedImport/") + file).c_str(),
                                 [file](benchmark::State& state) { BM_RepeatedImport(state, file); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(5);
  return true;
}();

}  // namespace
