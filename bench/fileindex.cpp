// Name resolution against a start-up index of 10,000 asset files: each resolution should be one
// ordered-map lookup with no disk access.

#include "core/file/fileindex.h"
#include "core/file/file.h"
#include "support/temp_folder.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace QM50;

namespace {

// Measures how fast file names resolve against a built index. The first benchmark to run creates
// 100 folders of 100 one-byte files in a scratch folder, makes it the working folder and indexes
// it; later runs share that tree. The recorded names are lower case while the files on disk are
// capitalised, so a lookup succeeds only if it matches across case.
struct TIndexedTree {
  TIndexedTree() {
    root = scratch.path();
    saved = fs::current_path();
    // The assets path below is relative, so this must come before the folders are made.
    fs::current_path(root);
    for (int folder = 0; folder < 100; ++folder) {
      const fs::path dir = fs::path("assets") / ("Scene" + std::to_string(folder));
      fs::create_directories(dir);
      for (int file = 0; file < 100; ++file) {
        const std::string name = "Layer" + std::to_string(file) + ".png";
        std::ofstream(dir / name) << 'x';
        names.push_back("scene" + std::to_string(folder) + "/layer" + std::to_string(file) + ".png");
      }
    }
    SetFileRoots(str((root / "user").string().c_str()), str(), str());
    FileIndexBuild();
  }
  // Runs before the members are destroyed, so the process has left the scratch folder by the time
  // its owner goes.
  ~TIndexedTree() {
    FileIndexClear();
    fs::current_path(saved);
  }
  TempFolder scratch{"ks_bench_index_"};
  fs::path root, saved;
  std::vector<std::string> names;
};

TIndexedTree& Tree() {
  static TIndexedTree tree;
  return tree;
}

// 100,000 resolutions per iteration, in mixed spellings.
void BM_Resolve100k(benchmark::State& state) {
  TIndexedTree& tree = Tree();
  std::vector<str> queries;
  for (size_t i = 0; i < tree.names.size(); ++i) {
    std::string name = tree.names[i];
    // Name 1 becomes assets/scene0/layer1.png, name 2 becomes Scene0/layer2.png, and name 0 stays
    // as recorded.
    if (i % 3 == 1) name = "assets/" + name;
    if (i % 3 == 2) name[0] = 'S';
    queries.emplace_back(name.c_str());
  }
  for (auto _ : state) {
    size_t found = 0;
    for (int i = 0; i < 100000; ++i) found += ResolveFileName(queries[size_t(i) % queries.size()], true).NotEmpty();
    benchmark::DoNotOptimize(found);
    if (found != 100000) state.SkipWithError("a name did not resolve");
  }
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Resolve100k)->Unit(benchmark::kMillisecond);

// The same lookups from three threads at once (the main thread, the loader and the HTTP worker).
void BM_ResolveThreads(benchmark::State& state) {
  TIndexedTree& tree = Tree();
  // Threads 0, 1 and 2 take names 0, 97 and 194; the last is scene1/layer94.png.
  const str name(tree.names[size_t(state.thread_index()) * 97].c_str());
  for (auto _ : state) benchmark::DoNotOptimize(ResolveFileName(name, true));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResolveThreads)->Threads(3);

}  // namespace
