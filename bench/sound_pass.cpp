// One sound-thread pass over 32 voices: when all 32 streams start at once (each decodes its
// first half, 262144 bytes of PCM, from a streamed Ogg Vorbis file), and a steady pass where no
// half is due (volume and cursor polling only).
#include "support/sound_fixture.h"
#include "core/base/clock.h"
#include "core/file/memoryfile.h"
#include "core/sound/sounddatasource.h"
#include "host/dsound/mixer.h"
#include "platform/soundinstancedata.h"
#include "platform/soundmanagerdata.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace QM50;

namespace {

constexpr int kVoices = 32;

struct Scene {
  Scene() {
    host::SetSoundOutputMode(host::SoundOutputMode::Manual);
    ogg = sound_fixture::EncodeOgg(2, 44100, 44100 * 5);
    RegisterMemoryFile("bench_music.ogg", ogg.data(), static_cast<int32_t>(ogg.size()));
    device = std::make_unique<TSoundManagerData>();
    clock = TClock::Create();
  }
  ~Scene() {
    voices.clear();
    device.reset();
    RegisterMemoryFile("bench_music.ogg", nullptr, 0);
  }
  void Start() {
    voices.clear();
    for (int i = 0; i < kVoices; ++i) {
      auto source = std::make_shared<TOggDataSource>();
      source->Open("bench_music.ogg", true);
      voices.push_back(std::make_unique<TSoundInstanceData>(clock, source, nullptr, true));
      voices.back()->Play(true, 0.0f);
    }
  }
  void Pass() {
    for (auto& voice : voices) {
      voice->SetGroupVolume(0.8f);
      voice->Update(false);
    }
  }

  std::vector<uint8_t> ogg;
  std::unique_ptr<TSoundManagerData> device;
  std::shared_ptr<TClock> clock;
  std::vector<std::unique_ptr<TSoundInstanceData>> voices;
};

void BM_PassWith32StreamsStarting(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    state.PauseTiming();
    scene.Start();
    state.ResumeTiming();
    scene.Pass();
  }
}
BENCHMARK(BM_PassWith32StreamsStarting)->Unit(benchmark::kMillisecond);

void BM_SteadyPassWith32Streams(benchmark::State& state) {
  Scene scene;
  scene.Start();
  scene.Pass();
  scene.Pass();  // both halves written; nothing is due until the cursors move
  for (auto _ : state) scene.Pass();
}
BENCHMARK(BM_SteadyPassWith32Streams)->Unit(benchmark::kMicrosecond);

}  // namespace
