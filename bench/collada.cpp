// Importing a COLLADA document: the generated file of collada_document.h (about 10 MB, a
// skinned grid of 50,000 vertices and a matrix animation of 30 bones).
// Each run reads, parses and imports the file through TDaeFile::Load, with a fresh asset
// manager (made outside the timing) to register into. Reports MB/s of document over the
// thread's CPU time: the import runs on one thread, and on a shared machine the wall time
// mostly measures the other processes.

#include "collada_document.h"
#include "dae_bench_folder.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

using namespace QM50;

namespace {

void BM_ImportDae(benchmark::State& state) {
  const bench_dae::TDaeBenchFolder folder("ks_bench_dae_");
  const std::string document = bench_dae::MakeDocument();
  folder.Put("grid.dae", document);
  folder.Mount();
  if (!bench_dae::TimeImports(state, "grid.dae")) state.SkipWithError("the document did not import");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document.size()));
  state.counters["MB"] = double(document.size()) / 1e6;
}
BENCHMARK(BM_ImportDae)->Unit(benchmark::kMillisecond);

}  // namespace
