// COLLADA import beside the common importer library (a benchmark peer only: it is linked into
// this executable and nowhere else, and this executable is built only when the library is
// installed). Each file is imported by both, from the same bytes on disk:
// - ours: TDaeFile::Load (read, parse, import, register) with a fresh asset manager made
//   outside the timing;
// - the peer: Assimp::Importer::ReadFile with no post-processing, a fresh importer each time.
// Files: the generated skinned document of collada_document.h, and real exports shipped by a
// Debian documentation package (a Blender and a SketchUp export, zipped, and a Maya export);
// a file that is not installed is skipped with a message.
// The heap runs as the game runs it, for both sides: its heap policy is applied at start, and
// each import is a large load (ours raises the heap's threshold in TDaeFile::Load, the peer's
// import does the same here).
// Times are the thread's CPU time per import (the "CPU" column): both imports run on the
// calling thread, and on a shared machine the wall time mostly measures the other processes.
// The heap one import leaves behind changes what the next one costs (the peer's skinned import
// has been seen several times slower after ours in the same process), so compare the sides
// each in a process of its own, alternately, and read the ratio of the medians per file:
//   bench_collada_peer --benchmark_filter=Ours ; bench_collada_peer --benchmark_filter=Peer ; ...
// Each row prints the meshes and vertices its side imported and those of the other side.

#include "core/asset/assetmanager.h"
#include "core/base/debuglog.h"
#include "core/base/heappolicy.h"
#include "core/file/fileindex.h"
#include "core/models/containerfile.h"
#include "core/models/daefile.h"
#include "core/models/mesh.h"
#include "collada_document.h"
#include "dae_bench_folder.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace QM50;

namespace {

// The documents below the benchmark folder's "assets/", mounted in the file index; made once
// for the whole run and removed at exit.
const bench_dae::TDaeBenchFolder& Folder() {
  static const bench_dae::TDaeBenchFolder folder("ks_bench_dae_peer_");
  static const bool filled = (bench_dae::PutBenchmarkDocuments(folder), folder.Mount(), true);
  static_cast<void>(filled);
  return folder;
}

// The work one import did: meshes and their vertices.
struct Work {
  size_t meshes = 0, vertices = 0;
  bool ok = false;
};

// Our import of the document, with a fresh asset manager (made and dropped outside the timing
// when a state is given).
Work ImportOurs(const char* file, benchmark::State* state) {
  if (state) state->PauseTiming();
  auto manager = std::make_unique<TAssetManager>();
  auto container = std::make_shared<TDaeFile>(str(file));
  if (state) state->ResumeTiming();
  Work work;
  work.ok = container->Load();
  for (const auto& mesh : container->GetMeshes()) {
    ++work.meshes;
    work.vertices += mesh ? size_t(std::max(0, mesh->GetVertexCount())) : 0;
  }
  if (state) state->PauseTiming();
  container.reset();
  manager.reset();
  if (state) state->ResumeTiming();
  return work;
}

// The peer's import, a fresh importer each time (made and dropped outside the timing).
Work ImportPeer(const char* file, benchmark::State* state) {
  const std::string path = (Folder().Assets() / file).string();
  if (state) state->PauseTiming();
  auto importer = std::make_unique<Assimp::Importer>();
  if (state) state->ResumeTiming();
  const aiScene* scene = nullptr;
  {
    const THeapPolicy::TLargeLoad largeLoad;  // as TDaeFile::Load imports
    scene = importer->ReadFile(path, 0);
  }
  Work work;
  work.ok = scene != nullptr;
  if (scene) {
    work.meshes = scene->mNumMeshes;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) work.vertices += scene->mMeshes[m]->mNumVertices;
  }
  if (state) state->PauseTiming();
  importer.reset();
  if (state) state->ResumeTiming();
  return work;
}

// One side's row. Before the timing, each side imports the document once untimed (the other
// side's counts, printed beside this side's), then this side once more (the warm-up): both
// rows time warm imports, as many as the file's row names. The sides keep vertices in their own
// ways (the peer, without post-processing, merges no shared corners), so the counts differ
// somewhat for like work; a row where one side imported no vertices says "no comparison".
void BM_Import(benchmark::State& state, const char* file, bool ours) {
  const size_t size = Folder().Size(file);
  if (size == 0) {
    state.SkipWithError((std::string(file) + " is not installed (python-collada-doc)").c_str());
    return;
  }
  const Work mine = ours ? ImportOurs(file, nullptr) : ImportPeer(file, nullptr);
  const Work other = ours ? ImportPeer(file, nullptr) : ImportOurs(file, nullptr);
  (ours ? ImportOurs : ImportPeer)(file, nullptr);  // the warm-up
  bool ok = mine.ok;
  for (auto _ : state) ok &= (ours ? ImportOurs : ImportPeer)(file, &state).ok;
  if (!ok) state.SkipWithError(ours ? "the document did not import" : "the peer did not import the document");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
  state.counters["MB"] = double(size) / 1e6;
  state.counters["meshes"] = double(mine.meshes);
  state.counters["vertices"] = double(mine.vertices);
  state.counters["other_meshes"] = double(other.meshes);
  state.counters["other_vertices"] = double(other.vertices);
  const bool unlike = (mine.vertices == 0) != (other.vertices == 0);
  state.SetLabel(unlike ? "NO COMPARISON: one side imported no vertices" : "both sides imported the meshes");
}

// Ours and the peer side by side per file, so a run alternates between them; both sides run
// the same number of timed imports.
#define KS_DAE_PAIR(label, file, iterations)                                                                 \
  BENCHMARK_CAPTURE(BM_Import, Ours_##label, file, true)->Iterations(iterations)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(BM_Import, Peer_##label, file, false)->Iterations(iterations)->Unit(benchmark::kMillisecond)

KS_DAE_PAIR(generated_skin, "generated.dae", 30);
// Ours skips this export's polylists: while it does, both rows say "no comparison".
KS_DAE_PAIR(blender_cockpit, "blender.dae", 100);
KS_DAE_PAIR(sketchup_porsche, "sketchup.dae", 60);
KS_DAE_PAIR(maya_duck, "maya.dae", 500);

}  // namespace
