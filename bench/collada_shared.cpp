// Importing COLLADA documents where many elements name one shared thing, over a few sizes
// with the complexity reported, so the costs stay linear in the document:
//  - BM_SharedSourceAnimation/N: N channels all sampling one sampler over one 2,000-key time
//    source and one 2,000-matrix output source;
//  - BM_ManyPrimitiveGeometry/N: one geometry of N `lines` primitives (N meshes registered
//    under one key), instanced from one node.
// Each run reads, parses and imports the file through TDaeFile::Load with a fresh asset
// manager (made outside the timing). The import runs on one thread: CPU time is reported.
// The look-ups by name are ordered maps, so O(N log N) is linear enough; O(N^2) is the fault.

#include "dae_bench_folder.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

using namespace QM50;

namespace {

constexpr int kKeys = 2000;

std::string SharedSourceAnimation(int channels) {
  std::string times, matrices;
  for (int k = 0; k < kKeys; ++k) {
    times += std::to_string(k) + " ";
    matrices += "1 0 0 " + std::to_string(k % 7) + " 0 1 0 0 0 0 1 0 0 0 0 1 ";
  }
  std::string text = "<COLLADA><library_animations><animation id=\"a\">"
                     "<source id=\"t\"><float_array id=\"ta\" count=\"" + std::to_string(kKeys) + "\">" + times +
                     "</float_array><technique_common><accessor source=\"#ta\" count=\"" + std::to_string(kKeys) +
                     "\"><param name=\"TIME\" type=\"float\"/></accessor></technique_common></source>"
                     "<source id=\"k\"><float_array id=\"ka\" count=\"" + std::to_string(kKeys * 16) + "\">" +
                     matrices + "</float_array><technique_common><accessor source=\"#ka\" count=\"" +
                     std::to_string(kKeys) + "\" stride=\"16\"><param name=\"TRANSFORM\" type=\"float4x4\"/>"
                     "</accessor></technique_common></source><sampler id=\"s\"><input semantic=\"INPUT\" "
                     "source=\"#t\"/><input semantic=\"OUTPUT\" source=\"#k\"/></sampler>";
  for (int i = 0; i < channels; ++i)
    text += "<channel source=\"#s\" target=\"n" + std::to_string(i) + "/transform\"/>";
  return text + "</animation></library_animations></COLLADA>";
}

std::string ManyPrimitiveGeometry(int primitives) {
  std::string text =
      "<COLLADA><library_geometries><geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"pa\" count=\"9\">"
      "0 0 0 1 0 0 0 1 0</float_array><technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\">"
      "<param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/>"
      "</accessor></technique_common></source><vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/>"
      "</vertices>";
  for (int i = 0; i < primitives; ++i)
    text += std::string("<lines count=\"1\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>") +
            (i % 2 ? "1 2" : "0 1") + "</p></lines>";
  return text +
         "</mesh></geometry></library_geometries><library_visual_scenes><visual_scene id=\"s\"><node id=\"n\">"
         "<instance_geometry url=\"#g\"/></node></visual_scene></library_visual_scenes><scene>"
         "<instance_visual_scene url=\"#s\"/></scene></COLLADA>";
}

void Import(benchmark::State& state, const std::string& document) {
  const bench_dae::TDaeBenchFolder folder("ks_bench_dae_shared_");
  folder.Put("shared.dae", document);
  folder.Mount();
  if (!bench_dae::TimeImports(state, "shared.dae")) state.SkipWithError("the document did not import");
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document.size()));
  state.counters["MB"] = double(document.size()) / 1e6;
}

void BM_SharedSourceAnimation(benchmark::State& state) {
  Import(state, SharedSourceAnimation(int(state.range(0))));
}
BENCHMARK(BM_SharedSourceAnimation)->RangeMultiplier(4)->Range(256, 16384)->Complexity()->Unit(benchmark::kMillisecond);

void BM_ManyPrimitiveGeometry(benchmark::State& state) {
  Import(state, ManyPrimitiveGeometry(int(state.range(0))));
}
BENCHMARK(BM_ManyPrimitiveGeometry)->RangeMultiplier(4)->Range(256, 16384)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace
