// Importing a COLLADA document: the generated file of collada_document.h (about 10 MB, a
// skinned grid of 50,000 vertices and a matrix animation of 30 bones).
// Each run reads, parses and imports the file through TDaeFile::Load, with a fresh asset
// manager (made outside the timing) to register into. Reports MB/s of document over the
// thread's CPU time: the import runs on one thread, and on a shared machine the wall time
// mostly measures the other processes.

#include "core/asset/assetmanager.h"
#include "core/base/debuglog.h"
#include "core/file/fileindex.h"
#include "core/models/containerfile.h"
#include "core/models/daefile.h"
#include "support/temp_folder.h"
#include "collada_document.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace QM50;

namespace {

// A folder tree with the document below "assets/", mounted in the file index.
struct TBenchFolder {
  TBenchFolder() {
    root = scratch.path();
    saved = std::filesystem::current_path();
    std::filesystem::current_path(root);
    std::filesystem::create_directory(root / "assets");
    document = bench_dae::MakeDocument();
    std::ofstream(root / "assets" / "grid.dae", std::ios::binary) << document;
    FileIndexClear();
    FileIndexParseExclusions("-*");
    FileIndexMountFolder(str("assets"), str());
  }
  ~TBenchFolder() {
    FileIndexClear();
    std::filesystem::current_path(saved);
  }
  TempFolder scratch{"ks_bench_dae_"};
  std::filesystem::path root, saved;
  std::string document;
};

void BM_ImportDae(benchmark::State& state) {
  TBenchFolder folder;
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    auto* manager = new TAssetManager;
    auto container = std::make_shared<TDaeFile>(str("grid.dae"));
    state.ResumeTiming();
    ok &= container->Load();
    benchmark::DoNotOptimize(container->GetMeshes().Size());
    state.PauseTiming();
    container.reset();
    delete manager;
    state.ResumeTiming();
  }
  if (!ok) state.SkipWithError("the document did not import");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(folder.document.size()));
  state.counters["MB"] = double(folder.document.size()) / 1e6;
}
BENCHMARK(BM_ImportDae)->Unit(benchmark::kMillisecond);

}  // namespace
