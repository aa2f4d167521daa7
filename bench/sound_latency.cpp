// Latency of a new sound: from TSound::Play on the main thread to the first mixed sample of that
// sound, with the real sound manager and its thread, the mixer pulled in real time (256 frames
// every 5.8 ms) by a thread of the benchmark. Three scenes: nothing else playing; 32 streams
// playing (started 0.4 s before); 32 streams started right before the sound, so the sound
// thread is in the middle of their first refills (each decodes half a buffer of Ogg Vorbis).
// The streams play at volume 0, so any sample in the output is the new sound's. A fourth scene
// plays a short sound held in memory (1.9 s, the longest decoded whole) for the first time, as
// a scene's event sounds first play: the sound is loaded beforehand, untimed. A fifth plays
// such a sound again once its last voice has ended (its samples let go), as a button's click
// plays at each press. Counters: the
// mean, median and worst latency in milliseconds, and the worst time the Play call itself took on the
// main thread. Also the main thread's time for a frame that starts 32 sounds.
#include "support/sound_fixture.h"
#include "core/file/memoryfile.h"
#include "core/sound/sound.h"
#include "core/sound/sounddatasource.h"
#include "core/sound/soundinstance.h"
#include "core/sound/soundmanager.h"
#include "host/dsound/mixer.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace QM50;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStreams = 32;
constexpr uint32_t kPullFrames = 256;

// The mixer, pulled at the output rate; remembers when the first non-zero sample came out.
class Puller {
 public:
  Puller() : mThread([this] { Run(); }) {}
  ~Puller() {
    mStop = true;
    mThread.join();
  }
  // Forgets the last sighting; the next non-zero period is stamped.
  void Arm() {
    mSeen = false;
    mArmed = true;
  }
  bool Seen(Clock::time_point* when) const {
    if (!mSeen.load()) return false;
    *when = mWhen;
    return true;
  }

 private:
  void Run() {
    std::vector<int16_t> out(kPullFrames * 2);
    auto next = Clock::now();
    const auto period = std::chrono::nanoseconds(1000000000LL * kPullFrames / host::kMixerRate);
    while (!mStop) {
      next += period;
      std::this_thread::sleep_until(next);
      if (!host::PullSoundMixer(out.data(), kPullFrames)) continue;
      if (mArmed && !mSeen && std::any_of(out.begin(), out.end(), [](int16_t v) { return v != 0; })) {
        mWhen = Clock::now();
        mSeen = true;
        mArmed = false;
      }
    }
  }

  std::atomic<bool> mStop{false};
  std::atomic<bool> mArmed{false};
  std::atomic<bool> mSeen{false};
  Clock::time_point mWhen;
  std::thread mThread;
};

struct Rig {
  Rig() {
    host::SetSoundOutputMode(host::SoundOutputMode::Manual);
    stream = sound_fixture::EncodeOgg(2, 44100, 44100 * 8);
    probe = sound_fixture::EncodeOgg(2, 44100, 44100 / 2);
    effect = sound_fixture::EncodeOgg(2, 44100, 44100 * 19 / 10);
    RegisterMemoryFile("latency_stream.ogg", stream.data(), static_cast<int32_t>(stream.size()));
    RegisterMemoryFile("latency_probe.ogg", probe.data(), static_cast<int32_t>(probe.size()));
    RegisterMemoryFile("latency_effect.ogg", effect.data(), static_cast<int32_t>(effect.size()));
    manager = std::make_unique<TSoundManager>();
    manager->SetGroupVolume(1, 0.0f);  // the streams' group: silent in the output
    music = std::make_shared<TSound>("latency_stream.ogg", 1, false);
    click = std::make_shared<TSound>("latency_probe.ogg", 0, false);
    ok = music->Load() && click->Load();
    puller = std::make_unique<Puller>();
  }
  ~Rig() {
    puller.reset();
    music.reset();
    click.reset();
    manager.reset();
    RegisterMemoryFile("latency_stream.ogg", nullptr, 0);
    RegisterMemoryFile("latency_probe.ogg", nullptr, 0);
    RegisterMemoryFile("latency_effect.ogg", nullptr, 0);
  }

  std::vector<uint8_t> stream, probe, effect;
  std::unique_ptr<TSoundManager> manager;
  std::shared_ptr<TSound> music, click;
  std::unique_ptr<Puller> puller;
  bool ok = false;
};

enum class Scene { Quiet, StreamsPlaying, StreamsStarting, FirstPlayOfAShortSound, ReplayOfAShortSound };

void Latency(benchmark::State& state, Scene scene) {
  Rig rig;
  if (!rig.ok || !host::PullSoundMixer(nullptr, 0)) {
    state.SkipWithError("no sound device");
    return;
  }
  double sum = 0, worst = 0, worstCall = 0;
  std::vector<double> all;
  int64_t misses = 0;
  // Played once, untimed, to its end: every timed play is a play again.
  std::shared_ptr<TSound> replayed;
  if (scene == Scene::ReplayOfAShortSound) {
    replayed = std::make_shared<TSound>("latency_effect.ogg", 0, true);
    std::shared_ptr<TSoundInstance> first = replayed->Load() ? replayed->Play(false, 0.0f) : nullptr;
    if (!first) {
      state.SkipWithError("the short sound did not load");
      return;
    }
    for (int i = 0; i < 500 && !first->IsDonePlaying(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (auto _ : state) {
    std::vector<std::shared_ptr<TSoundInstance>> streams;
    std::shared_ptr<TSound> played = rig.click;
    if (scene == Scene::FirstPlayOfAShortSound) {
      played = std::make_shared<TSound>("latency_effect.ogg", 0, true);
      if (!played->Load()) {
        state.SkipWithError("the short sound did not load");
        return;
      }
    } else if (scene == Scene::ReplayOfAShortSound) {
      played = replayed;
    } else if (scene != Scene::Quiet) {
      for (int i = 0; i < kStreams; ++i) streams.push_back(rig.music->Play(true, 0.0f));
      if (scene == Scene::StreamsPlaying) std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
    rig.puller->Arm();
    const auto start = Clock::now();
    std::shared_ptr<TSoundInstance> sound = played->Play(false, 0.0f);
    const double call = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    Clock::time_point seen;
    while (!rig.puller->Seen(&seen) && Clock::now() - start < std::chrono::seconds(2))
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double ms = rig.puller->Seen(&seen) ? std::chrono::duration<double, std::milli>(seen - start).count() : 2000.0;
    if (ms >= 2000.0) ++misses;
    state.SetIterationTime(ms / 1000.0);
    sum += ms;
    all.push_back(ms);
    worst = std::max(worst, ms);
    worstCall = std::max(worstCall, call);
    rig.manager->StopGroup(-1);
    streams.clear();
    sound.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));  // the output falls silent
  }
  std::sort(all.begin(), all.end());
  state.counters["mean_ms"] = sum / double(state.iterations());
  state.counters["median_ms"] = all.empty() ? 0.0 : all[all.size() / 2];
  state.counters["worst_ms"] = worst;
  state.counters["play_call_worst_ms"] = worstCall;
  state.counters["missed"] = double(misses);
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A frame that starts 32 sounds (streams, as a scene's music and ambience would): the longest
// single Play call and the whole frame's 32 calls on the main thread, worst and median over the
// iterations, with the sound thread serving them meanwhile.
void BM_FrameStarting32Sounds(benchmark::State& state) {
  Rig rig;
  if (!rig.ok || !host::PullSoundMixer(nullptr, 0)) {
    state.SkipWithError("no sound device");
    return;
  }
  double worstCall = 0, worstCallCpu = 0, worstUnpreempted = 0;
  long worstWaits = 0, worstPreemptions = 0, callsThatWaited = 0;
  std::vector<double> frames, calls;
  for (auto _ : state) {
    std::vector<std::shared_ptr<TSoundInstance>> sounds;
    const auto frame = Clock::now();
    for (int i = 0; i < kStreams; ++i) {
      rusage before{}, after{};
      getrusage(RUSAGE_THREAD, &before);
      const double cpu0 = ThreadCpuMs();
      const auto start = Clock::now();
      sounds.push_back(rig.music->Play(true, 0.0f));
      const double call = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      const double cpu = ThreadCpuMs() - cpu0;
      getrusage(RUSAGE_THREAD, &after);
      calls.push_back(call);
      const long waits = after.ru_nvcsw - before.ru_nvcsw;
      const long preempted = after.ru_nivcsw - before.ru_nivcsw;
      if (waits > 0) ++callsThatWaited;
      if (preempted == 0) worstUnpreempted = std::max(worstUnpreempted, call);
      if (call > worstCall) {
        worstCall = call;
        worstCallCpu = cpu;
        worstWaits = after.ru_nvcsw - before.ru_nvcsw;
        worstPreemptions = after.ru_nivcsw - before.ru_nivcsw;
      }
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - frame).count();
    state.SetIterationTime(ms / 1000.0);
    frames.push_back(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the sound thread refills them all
    rig.manager->StopGroup(-1);
    sounds.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  std::sort(frames.begin(), frames.end());
  std::sort(calls.begin(), calls.end());
  state.counters["play_call_worst_ms"] = worstCall;
  // What the longest call did meanwhile: its own processor time, the times it waited (a lock,
  // the system) and the times the system took the processor from it (a loaded machine).
  state.counters["play_call_worst_cpu_ms"] = worstCallCpu;
  state.counters["play_call_worst_waits"] = double(worstWaits);
  state.counters["play_call_worst_preempted"] = double(worstPreemptions);
  // The longest call the system did not take the processor from (what the call itself costs,
  // lock waits included), and the number of calls that waited (a lock, the system).
  state.counters["play_call_worst_unpreempted_ms"] = worstUnpreempted;
  state.counters["play_calls_that_waited"] = double(callsThatWaited);
  state.counters["play_call_p99_ms"] = calls.empty() ? 0.0 : calls[calls.size() * 99 / 100];
  state.counters["frame_median_ms"] = frames.empty() ? 0.0 : frames[frames.size() / 2];
  state.counters["frame_worst_ms"] = frames.empty() ? 0.0 : frames.back();
}

void BM_PlayToFirstSampleQuiet(benchmark::State& state) { Latency(state, Scene::Quiet); }
void BM_PlayToFirstSampleWith32StreamsPlaying(benchmark::State& state) { Latency(state, Scene::StreamsPlaying); }
void BM_PlayToFirstSampleWhile32StreamsStart(benchmark::State& state) { Latency(state, Scene::StreamsStarting); }
void BM_FirstPlayOfAShortSoundInMemory(benchmark::State& state) { Latency(state, Scene::FirstPlayOfAShortSound); }
void BM_ReplayOfAShortSoundInMemory(benchmark::State& state) { Latency(state, Scene::ReplayOfAShortSound); }

}  // namespace

BENCHMARK(BM_FrameStarting32Sounds)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayToFirstSampleQuiet)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayToFirstSampleWith32StreamsPlaying)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayToFirstSampleWhile32StreamsStart)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPlayOfAShortSoundInMemory)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplayOfAShortSoundInMemory)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
