// Reads and committed writes of user values in the preferences database.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>

#include "core/file/fileindex.h"
#include "core/file/prefsdb.h"
#include "core/file/settings.h"
#include "support/temp_folder.h"

using namespace QM50;
namespace fs = std::filesystem;

namespace {

struct TempUserFolder {
  TempUserFolder() {
    root = scratch.path();
    SetFileRoots(str(root.c_str()), str(), str());
    TSettings::Set("encryptionkey", "YmVuY2htYXJr");
    TSettings::Set("installkey", "bench");
  }
  TempFolder scratch{"ks_bench_prefs_"};
  fs::path root;
};

// 10,000 reads of current-user values: 100 keys read 100 times each.
void BM_PrefsRead10000(benchmark::State& state) {
  TempUserFolder folder;
  TPrefsDB db(true);
  for (int k = 0; k < 100; ++k) db.SetString(str::Format("key%d", k), str::Format("value number %d", k), 0, false);
  db.SetInt("curuser", 0, -1, true);
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) benchmark::DoNotOptimize(db.GetString(str::Format("key%d", i % 100), str(), -2));
  }
}
BENCHMARK(BM_PrefsRead10000)->Unit(benchmark::kMillisecond);

// The same reads for another user's values, which are not cached and decipher every time.
void BM_PrefsUncachedRead10000(benchmark::State& state) {
  TempUserFolder folder;
  TPrefsDB db(true);
  for (int k = 0; k < 100; ++k) db.SetString(str::Format("key%d", k), str::Format("value number %d", k), 1, false);
  db.Commit();
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) benchmark::DoNotOptimize(db.GetString(str::Format("key%d", i % 100), str(), 1));
  }
}
BENCHMARK(BM_PrefsUncachedRead10000)->Unit(benchmark::kMillisecond);

// 1,000 writes of user values, each committed to the file.
void BM_PrefsCommittedWrite1000(benchmark::State& state) {
  TempUserFolder folder;
  TPrefsDB db(true);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) db.SetInt(str::Format("key%d", i % 100), i, 0, true);
  }
}
BENCHMARK(BM_PrefsCommittedWrite1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
