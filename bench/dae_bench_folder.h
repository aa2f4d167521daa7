// The COLLADA import benchmarks' folder and timed import. The folder is this run's own (below
// $TMPDIR) and the working folder while it lives; documents are put below its "assets/", which
// Mount makes the root of the file index, so a document is named "<file>.dae". The heap runs as
// the game runs it (game_heap.h): imports are loads of the running game.

#pragma once

#include "core/asset/assetmanager.h"
#include "core/file/fileindex.h"
#include "core/models/containerfile.h"
#include "core/models/daefile.h"
#include "game_heap.h"
#include "support/temp_folder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

namespace bench_dae {

class TDaeBenchFolder {
 public:
  explicit TDaeBenchFolder(const char* prefix) : mScratch(prefix), mSaved(std::filesystem::current_path()) {
    std::filesystem::current_path(mScratch.path());
    std::filesystem::create_directory(Assets());
  }
  ~TDaeBenchFolder() {
    QM50::FileIndexClear();
    std::error_code ignored;
    std::filesystem::current_path(mSaved, ignored);
  }
  TDaeBenchFolder(const TDaeBenchFolder&) = delete;
  TDaeBenchFolder& operator=(const TDaeBenchFolder&) = delete;

  std::filesystem::path Assets() const { return mScratch.path() / "assets"; }
  void Put(const std::string& name, const std::string& text) const {
    std::ofstream(Assets() / name, std::ios::binary) << text;
  }
  // The document's size in bytes, 0 when it is not there.
  size_t Size(const std::string& name) const {
    std::error_code error;
    const auto size = std::filesystem::file_size(Assets() / name, error);
    return error ? 0 : size_t(size);
  }
  // The index holds "assets/" as the root of the game's names (after the documents are put).
  void Mount() const {
    QM50::FileIndexClear();
    QM50::FileIndexParseExclusions("-*");
    QM50::FileIndexMountFolder(QM50::str("assets"), QM50::str());
  }

 private:
  TempFolder mScratch;
  std::filesystem::path mSaved;
};

// Each iteration reads, parses and imports the document through TDaeFile::Load into a fresh
// asset manager; the manager and the container are made and dropped outside the timing. False
// when an import failed.
inline bool TimeImports(benchmark::State& state, const char* name) {
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    auto manager = std::make_unique<QM50::TAssetManager>();
    auto container = std::make_shared<QM50::TDaeFile>(QM50::str(name));
    state.ResumeTiming();
    ok &= container->Load();
    benchmark::DoNotOptimize(container->GetMeshes().Size());
    state.PauseTiming();
    container.reset();
    manager.reset();
    state.ResumeTiming();
  }
  return ok;
}

}  // namespace bench_dae
