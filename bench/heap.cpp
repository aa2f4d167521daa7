// Large loads on the game's heap against the C library's default heap: a 2048 x 2048 PNG and
// JPEG decoded and a small COLLADA export (the Maya duck, 336 KB) imported, each in two child
// processes of this program, one that runs the heap as the game does (its policy applied at
// start and one give-back, as after the game's first frame) and one that keeps the C library's
// own heap. Both children read the same files; each iteration is one load in the child, timed
// there on its thread's processor time (user and system: page faults count), which a loaded
// machine does not lengthen as it does the wall time. The rows print the work (pixels or
// document bytes) and the page faults each load took. The game's heap should stay within 1.1x.

#include "core/asset/assetmanager.h"
#include "core/base/heappolicy.h"
#include "core/file/file.h"
#include "core/file/fileindex.h"
#include "core/models/daefile.h"
#include "core/render/imagecodec.h"
#include "support/temp_folder.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace QM50;

namespace {

constexpr uint32_t kSide = 2048;
const char kDuck[] = "/usr/share/doc/python-collada-doc/examples/daeview/data/duck_triangles.dae";
const char kChildVariable[] = "KS_BENCH_HEAP_CHILD";  // "<load> <heap> <folder>"

enum class TLoad { kPng, kJpeg, kDae };

// One load as the game makes it; false when it failed.
bool LoadOnce(TLoad load) {
  switch (load) {
    case TLoad::kPng:
    case TLoad::kJpeg: {
      uint32_t* pixels = nullptr;
      uint32_t width = 0, height = 0;
      const bool ok = load == TLoad::kPng ? DecodePngImage(str("user:heap.png"), &pixels, &width, &height, nullptr)
                                          : DecodeJpegImage(str("user:heap.jpg"), &pixels, &width, &height);
      benchmark::DoNotOptimize(pixels);
      FreeImagePixels(pixels);
      return ok;
    }
    case TLoad::kDae: {
      auto manager = std::make_unique<TAssetManager>();
      auto container = std::make_shared<TDaeFile>(str("duck.dae"));
      const bool ok = container->Load();
      benchmark::DoNotOptimize(container->GetMeshes().Size());
      return ok;
    }
  }
  return false;
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

long MinorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// The child: loads once for each byte read from standard input and answers each with a line
// "<thread seconds> <page faults>" (a negative time when the load failed). Runs before main.
[[noreturn]] void RunChild(const char* spec) {
  char load[16] = {}, heap[16] = {}, folder[4096] = {};
  if (std::sscanf(spec, "%15s %15s %4095s", load, heap, folder) != 3) std::_Exit(2);
  if (std::strcmp(heap, "game") == 0) {
    THeapPolicy::Apply();
    THeapPolicy::GiveBack();
  }
  const TLoad what = std::strcmp(load, "png") == 0 ? TLoad::kPng : std::strcmp(load, "jpeg") == 0 ? TLoad::kJpeg : TLoad::kDae;
  if (what == TLoad::kDae) {
    if (chdir(folder) != 0) std::_Exit(2);
    FileIndexParseExclusions("-*");
    FileIndexMountFolder(str("assets"), str());
  } else {
    SetFileRoots(str((std::string(folder) + "/user").c_str()), str(), str());
    FileIndexBuild();
  }
  LoadOnce(what);  // the first load settles what every load shares (tables, the file index)
  char request = 0;
  while (read(0, &request, 1) == 1) {
    const long faults = MinorFaults();
    const double start = ThreadSeconds();
    const bool ok = LoadOnce(what);
    const double seconds = ThreadSeconds() - start;
    std::printf("%.9f %ld\n", ok ? seconds : -1.0, MinorFaults() - faults);
    std::fflush(stdout);
  }
  std::_Exit(0);
}

[[maybe_unused]] const bool kChild = [] {
  if (const char* spec = std::getenv(kChildVariable)) RunChild(spec);
  return false;
}();

// The files both children read, made once by the parent.
struct TFiles {
  TFiles() {
    root = scratch.path();
    fs::create_directories(root / "user");
    fs::create_directories(root / "assets");
    SetFileRoots(str((root / "user").string().c_str()), str(), str());
    FileIndexBuild();
    // A photo-like picture: smooth gradients with some noise, so both codecs do real work.
    std::vector<uint32_t> pixels(size_t(kSide) * kSide);
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < kSide; ++y)
      for (uint32_t x = 0; x < kSide; ++x) {
        seed = seed * 1103515245u + 12345u;
        const uint32_t noise = (seed >> 16) & 15;
        const uint32_t r = (x * 255 / kSide + noise) & 0xFF, g = (y * 255 / kSide + noise) & 0xFF;
        const uint32_t b = ((x + y) / 13 + noise) & 0xFF;
        pixels[size_t(y) * kSide + x] = 0xFF000000u | r << 16 | g << 8 | b;
      }
    EncodePngImage(str("user:heap.png"), 1, kSide, kSide, int32_t(kSide * 4), pixels.data());
    EncodeJpegImage(str("user:heap.jpg"), 0.9f, kSide, kSide, int32_t(kSide * 4), pixels.data());
    std::error_code error;
    fs::copy_file(kDuck, root / "assets" / "duck.dae", error);
    duckBytes = error ? 0 : double(fs::file_size(root / "assets" / "duck.dae"));
    FileIndexClear();
  }
  TempFolder scratch{"ks_bench_heap_"};
  fs::path root;
  double duckBytes = 0;
};

TFiles& Files() {
  static TFiles files;
  return files;
}

// A child process loading on request.
class TChild {
 public:
  TChild(const char* load, const char* heap) {
    const std::string variable = std::string(kChildVariable) + "=" + load + " " + heap + " " + Files().root.string();
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    if (posix_spawn(&mPid, self, &actions, nullptr, argv, env.data()) != 0) mPid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    mRequests = in[1];
    mAnswers = fdopen(out[0], "r");
  }
  ~TChild() {
    if (mRequests >= 0) close(mRequests);
    if (mAnswers) std::fclose(mAnswers);
    if (mPid > 0) waitpid(mPid, nullptr, 0);
  }
  // One load: its thread seconds (negative when it failed or the child is gone) and faults.
  double Load(long* faults) {
    const char request = 1;
    double seconds = -1;
    *faults = 0;
    if (mPid <= 0 || write(mRequests, &request, 1) != 1 || !mAnswers ||
        std::fscanf(mAnswers, "%lf %ld", &seconds, faults) != 2)
      return -1;
    return seconds;
  }

 private:
  pid_t mPid = -1;
  int mRequests = -1;
  FILE* mAnswers = nullptr;
};

void Loads(benchmark::State& state, const char* load, const char* heap, double work, const char* unit) {
  if (work <= 0) {
    state.SkipWithError("the file to load is not installed");
    return;
  }
  TChild child(load, heap);
  double faults = 0;
  for (auto _ : state) {
    long loadFaults = 0;
    const double seconds = child.Load(&loadFaults);
    if (seconds < 0) {
      state.SkipWithError("the load failed");
      return;
    }
    state.SetIterationTime(seconds);
    faults += double(loadFaults);
  }
  state.counters["faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
  state.counters[unit] = work;
}

void Png(benchmark::State& state, const char* heap) { Loads(state, "png", heap, double(kSide) * kSide, "pixels"); }
void Jpeg(benchmark::State& state, const char* heap) { Loads(state, "jpeg", heap, double(kSide) * kSide, "pixels"); }
void Dae(benchmark::State& state, const char* heap) { Loads(state, "dae", heap, Files().duckBytes, "bytes"); }

BENCHMARK_CAPTURE(Png, GameHeap, "game")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Png, DefaultHeap, "default")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Jpeg, GameHeap, "game")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Jpeg, DefaultHeap, "default")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Dae, GameHeap, "game")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Dae, DefaultHeap, "default")->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
