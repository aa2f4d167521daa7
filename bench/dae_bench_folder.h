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
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "collada_document.h"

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

// The real exports the benchmarks read, shipped by a Debian documentation package (a Blender
// and a SketchUp export, zipped, and a Maya export).
inline const char* const kDocFolder = "/usr/share/doc/python-collada-doc/examples/daeview/data/";

inline uint32_t Le32(const unsigned char* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t Le16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

// The bytes of the first member of a zip archive whose name ends in ".dae" (stored or
// deflated); nothing when the archive is absent or holds none.
inline std::optional<std::string> ReadZippedDae(const std::string& zipPath) {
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

inline std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Puts the benchmarks' documents into the folder: the generated skinned document
// (generated.dae) and the real exports that are installed (blender.dae, sketchup.dae,
// maya.dae). The names put, in that order.
inline std::vector<std::string> PutBenchmarkDocuments(const TDaeBenchFolder& folder) {
  std::vector<std::string> names = {"generated.dae"};
  folder.Put("generated.dae", MakeDocument());
  const struct {
    const char* name;
    std::optional<std::string> text;
  } real[] = {
      {"blender.dae", ReadZippedDae(std::string(kDocFolder) + "cockpit.zip")},
      {"sketchup.dae", ReadZippedDae(std::string(kDocFolder) + "Porsche-911-GT2.zip")},
      {"maya.dae", ReadFile(std::string(kDocFolder) + "duck_triangles.dae")},
  };
  for (const auto& document : real)
    if (document.text) {
      folder.Put(document.name, *document.text);
      names.push_back(document.name);
    }
  return names;
}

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
