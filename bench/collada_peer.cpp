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
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace QM50;

namespace {

const char* const kDocFolder = "/usr/share/doc/python-collada-doc/examples/daeview/data/";

uint32_t Le32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

// The bytes of the first member of a zip archive whose name ends in ".dae" (stored or
// deflated); nothing when the archive is absent or holds none.
std::optional<std::string> ReadZippedDae(const std::string& zipPath) {
  std::ifstream in(zipPath, std::ios::binary);
  if (!in) return std::nullopt;
  const std::string zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* bytes = reinterpret_cast<const unsigned char*>(zip.data());
  // End of central directory: the last "PK\5\6" record.
  size_t end = zip.size() >= 22 ? zip.size() - 22 : std::string::npos;
  while (end != std::string::npos && Le32(bytes + end) != 0x06054b50) end = end ? end - 1 : std::string::npos;
  if (end == std::string::npos) return std::nullopt;
  size_t at = Le32(bytes + end + 16);
  const unsigned entries = Le16(bytes + end + 10);
  for (unsigned e = 0; e < entries && at + 46 <= zip.size() && Le32(bytes + at) == 0x02014b50; ++e) {
    const unsigned method = Le16(bytes + at + 10);
    const uint32_t packed = Le32(bytes + at + 20), size = Le32(bytes + at + 24);
    const unsigned nameLength = Le16(bytes + at + 28), extra = Le16(bytes + at + 30), comment = Le16(bytes + at + 32);
    const uint32_t local = Le32(bytes + at + 42);
    const std::string name = zip.substr(at + 46, nameLength);
    at += 46 + nameLength + extra + comment;
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".dae") != 0) continue;
    if (local + 30 > zip.size()) return std::nullopt;
    const size_t data = local + 30 + Le16(bytes + local + 26) + Le16(bytes + local + 28);
    if (data + packed > zip.size()) return std::nullopt;
    if (method == 0) return zip.substr(data, packed);
    if (method != 8) return std::nullopt;
    std::string out(size, '\0');
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return std::nullopt;
    stream.next_in = const_cast<Bytef*>(bytes + data);
    stream.avail_in = packed;
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = size;
    const int result = inflate(&stream, Z_FINISH);
    inflateEnd(&stream);
    if (result != Z_STREAM_END || stream.total_out != size) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The documents below the benchmark folder's "assets/", mounted in the file index; made once
// for the whole run and removed at exit.
const bench_dae::TDaeBenchFolder& Folder() {
  static const bench_dae::TDaeBenchFolder folder("ks_bench_dae_peer_");
  static const bool filled = [] {
    folder.Put("generated.dae", bench_dae::MakeDocument());
    if (auto text = ReadZippedDae(std::string(kDocFolder) + "cockpit.zip")) folder.Put("blender.dae", *text);
    if (auto text = ReadZippedDae(std::string(kDocFolder) + "Porsche-911-GT2.zip")) folder.Put("sketchup.dae", *text);
    if (auto text = ReadFile(std::string(kDocFolder) + "duck_triangles.dae")) folder.Put("maya.dae", *text);
    folder.Mount();
    return true;
  }();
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
