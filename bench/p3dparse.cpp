// Parsing a whole .p3d file from memory: a generated scene of about 5 MB (24 meshes of 2,500
// lit vertices with their indices, and one animation of 30 bones with 1,000 keys each), parsed
// through the parse helper into a new P3dFile per run, as the loader does, and on an arena.
// The heap runs as the game runs it: its heap policy applied at start, and each parse a large
// load, as in TP3dFile::Load. The "AfterDevice" rows parse the same once a device exists (SDL's
// offscreen driver unless DISPLAY is set), as every load of a running game does: they should
// take what the rows before the device take.

#include "core/base/heappolicy.h"
#include "core/p3d/p3dconvert.h"
#include "core/p3d/p3dfile.pb.h"
#include "core/p3d/p3dparse.h"

#include "host/dxut/dxut.h"
#include "game_heap.h"

#include <benchmark/benchmark.h>
#include <google/protobuf/arena.h>

#include <cmath>
#include <cstdlib>
#include <string>

using namespace QM50;

namespace {

struct OffscreenUnlessDisplay {
  OffscreenUnlessDisplay() {
    const char* display = getenv("DISPLAY");
    if (display == nullptr || *display == 0) setenv("SDL_VIDEODRIVER", "offscreen", 0);
  }
} gOffscreenUnlessDisplay;

// Makes the device once, for the rows after it; false when there is none.
bool MakeDevice() {
  static const bool made = [] {
    host::DXUTSetWindowClassName("p3dparse-bench");
    host::DXUTCreateWindow("bench", nullptr, nullptr, nullptr, 0, 0);
    return host::DXUTCreateDevice(true, 320, 240) == host::S_OK;
  }();
  return made;
}

constexpr int kMeshes = 24;
constexpr int kVerticesPerMesh = 2500;
constexpr int kChannels = 30;
constexpr int kKeys = 1000;

const std::string& SceneBytes() {
  static const std::string bytes = [] {
    QmProtoBuf::P3dFile file;
    for (int m = 0; m < kMeshes; ++m) {
      QmProtoBuf::Mesh* mesh = file.add_meshes();
      mesh->set_name("mesh" + std::to_string(m));
      for (int v = 0; v < kVerticesPerMesh; ++v) {
        const float a = 0.01f * float(v + m);
        QmProtoBuf::Vertex* vertex = mesh->add_vertices();
        Vec3ToMessage(TVec3(std::cos(a), std::sin(a), 0.001f * float(v)), vertex->mutable_position());
        Vec3ToMessage(TVec3(std::cos(a), std::sin(a), 0), vertex->mutable_normal());
        Vec2ToMessage(TVec2(0.5f + 0.5f * std::cos(a), 0.5f), vertex->mutable_tex_coord());
      }
      for (int i = 0; i + 2 < kVerticesPerMesh; ++i) {
        mesh->add_indices(uint32_t(i));
        mesh->add_indices(uint32_t(i + 1));
        mesh->add_indices(uint32_t(i + 2));
      }
    }
    QmProtoBuf::SkeletalAnimation* anim = file.add_skeletal_animations();
    anim->set_name("long");
    anim->set_duration(float(kKeys) / 30.0f);
    for (int c = 0; c < kChannels; ++c) {
      QmProtoBuf::SkeletalAnimation::AnimationChannel* channel = anim->add_channels();
      channel->set_node_id("bone" + std::to_string(c));
      for (int k = 0; k < kKeys; ++k) {
        const float h = 0.001f * float(k + c);
        QuatToMessage(TVec4(0, 0, std::sin(h), std::cos(h)), channel->add_rotations());
        Vec3ToMessage(TVec3(float(c), 0.01f * float(k), 0), channel->add_translations());
        Vec3ToMessage(TVec3(1, 1, 1), channel->add_scales());
      }
    }
    std::string out;
    file.SerializeToString(&out);
    return out;
  }();
  return bytes;
}

void BM_ParseP3dFile(benchmark::State& state) {
  const std::string& bytes = SceneBytes();
  if (state.range(0) == 1 && !MakeDevice()) return state.SkipWithError("no device");
  for (auto _ : state) {
    const THeapPolicy::TLargeLoad largeLoad;  // as TP3dFile::Load parses
    QmProtoBuf::P3dFile file;
    if (!ParseP3dMessage(file, bytes.data(), bytes.size())) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(file.meshes_size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.counters["file_MB"] = double(bytes.size()) / 1e6;
}


void BM_ParseP3dFileOnArena(benchmark::State& state) {
  const std::string& bytes = SceneBytes();
  if (state.range(0) == 1 && !MakeDevice()) return state.SkipWithError("no device");
  for (auto _ : state) {
    const THeapPolicy::TLargeLoad largeLoad;  // as TP3dFile::Load parses
    google::protobuf::Arena arena;
    auto* file = google::protobuf::Arena::CreateMessage<QmProtoBuf::P3dFile>(&arena);
    if (!ParseP3dMessage(*file, bytes.data(), bytes.size())) state.SkipWithError("parse failed");
    benchmark::DoNotOptimize(file->meshes_size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// Before the device, then after it.
BENCHMARK(BM_ParseP3dFile)->ArgName("AfterDevice")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseP3dFileOnArena)->ArgName("AfterDevice")->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseP3dFile)->ArgName("AfterDevice")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseP3dFileOnArena)->ArgName("AfterDevice")->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
