// One mixer period (1024 output frames) with 32 playing voices: stereo at the output rate,
// stereo and mono at other rates (resampled), as a full game scene might have them.
#include "host/dsound/dsound.h"
#include "host/dsound/mixer.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Times pulling one mixer period at a time from 32 looping DirectSound buffers. Device creation
// and buffer filling come before the timed loop, so only the pulls are measured; the benchmark
// loop itself asks for each period.
void BM_Mix32Voices(benchmark::State& state) {
  host::SetSoundOutputMode(host::SoundOutputMode::Manual);
  IDirectSound8* ds = nullptr;
  if (DirectSoundCreate8(nullptr, &ds, nullptr) != DS_OK) {
    state.SkipWithError("no device");
    return;
  }
  const DWORD rates[] = {44100, 22050, 48000, 32000};
  std::vector<IDirectSoundBuffer*> buffers;
  for (int i = 0; i < 32; ++i) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    // Channels and rate both follow i: voice 0 is mono at 44100, voice 1 stereo at 22050, voice 2
    // mono at 48000, voice 3 stereo at 32000.
    f.nChannels = static_cast<WORD>(1 + i % 2);
    f.nSamplesPerSec = rates[i % 4];
    f.wBitsPerSample = 16;
    f.nBlockAlign = static_cast<WORD>(2 * f.nChannels);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    DSBUFFERDESC d{};
    d.dwSize = sizeof(d);
    d.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GETCURRENTPOSITION2;
    d.dwBufferBytes = 524288;
    d.lpwfxFormat = &f;
    IDirectSoundBuffer* b = nullptr;
    ds->CreateSoundBuffer(&d, &b, nullptr);
    void* p = nullptr;
    DWORD n = 0;
    b->Lock(0, 524288, &p, &n, nullptr, nullptr, 0);
    auto* s = static_cast<int16_t*>(p);
    // A ramp from -1000 to 999; at k = 0 the unsigned subtraction wraps and the cast brings back
    // -1000.
    for (DWORD k = 0; k < n / 2; ++k) s[k] = static_cast<int16_t>((k * 37) % 2000 - 1000);
    b->Unlock(p, n, nullptr, 0);
    b->SetVolume(-600);
    // Looping keeps every voice sounding however many iterations run.
    b->Play(0, 0, DSBPLAY_LOOPING);
    buffers.push_back(b);
  }
  std::vector<int16_t> out(host::kManualMixerPeriod * 2);
  for (auto _ : state) {
    host::PullSoundMixer(out.data(), host::kManualMixerPeriod);
    benchmark::DoNotOptimize(out.data());
  }
  // Counts frames, not samples.
  state.SetItemsProcessed(state.iterations() * host::kManualMixerPeriod);
  for (auto* b : buffers) b->Release();
  ds->Release();
}
BENCHMARK(BM_Mix32Voices);

}  // namespace
