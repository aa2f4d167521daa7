#pragma once

// The software mixer under the sound device: every playing secondary buffer is resampled to
// 44100 Hz, scaled by its volume and pan and summed into 16-bit stereo. The mixer runs on SDL's
// audio thread, or is pulled by hand (tests, benchmarks). Its lock is short: it is held while a
// period is mixed and while a buffer's state or a locked region is copied, never around work of
// the callers.

#include "host/dsound/dsound.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace host {

constexpr uint32_t kMixerRate = 44100;
// Output frames per mixer period when the mixer is pulled by hand.
constexpr uint32_t kManualMixerPeriod = 1024;

enum class SoundOutputMode {
  Device,  // SDL2 audio (the dummy driver also advances the cursors in real time)
  Manual,  // no output; PullSoundMixer advances the cursors
  None,    // no audio output at all: DirectSoundCreate8 fails
};

// Chooses how devices created from now on produce their output. Device is the default.
void SetSoundOutputMode(SoundOutputMode mode);
SoundOutputMode GetSoundOutputMode();

// Mixes `frames` output frames of the most recently created live device into `out` (interleaved
// stereo, may be null). False when there is no live device.
bool PullSoundMixer(int16_t* out, uint32_t frames);

// Marks a secondary buffer lost: it stops, Lock and Play fail with DSERR_BUFFERLOST and
// GetStatus reports DSBSTATUS_BUFFERLOST until Restore. For tests of the restore path.
void MarkSoundBufferLost(IDirectSoundBuffer* buffer);

// The gain of a volume in hundredths of a decibel (DSBVOLUME_MIN is silence).
float VolumeToGain(LONG volume);

// The samples of a secondary buffer: pages mapped zeroed by the system and made resident as
// they are first written or read, so a new buffer (half a megabyte for a stream) costs its
// creator no pass over its memory.
class SampleRing {
 public:
  SampleRing() = default;
  ~SampleRing() { Free(); }
  SampleRing(const SampleRing&) = delete;
  SampleRing& operator=(const SampleRing&) = delete;
  // Silence of `count` samples; false (and empty) when no memory could be mapped.
  bool Reset(size_t count);
  void Clear();
  int16_t* data() { return mData; }
  const int16_t* data() const { return mData; }
  size_t size() const { return mCount; }

 private:
  void Free();
  int16_t* mData = nullptr;
  size_t mCount = 0;
};

// The state of one secondary buffer that the mixer reads. Guarded by the mixer's lock.
struct MixerVoice {
  SampleRing ring;  // interleaved 16-bit PCM
  uint32_t channels = 2;
  uint32_t frames = 0;     // ring length in sample frames
  uint32_t frequency = 0;  // playback rate in frames per second
  uint64_t position = 0;   // play position in frames, 32.32 fixed point
  bool playing = false;
  bool looping = false;
  bool lost = false;
  float gain_left = 1.0f;
  float gain_right = 1.0f;

  uint32_t PlayFrame() const { return static_cast<uint32_t>(position >> 32); }
};

class SoundMixer {
 public:
  explicit SoundMixer(uint32_t period_frames);

  std::mutex& Mutex() { return mMutex; }
  uint32_t PeriodFrames() const { return mPeriodFrames; }

  // Both under the mixer lock, taken by the caller.
  void AddVoice(MixerVoice* voice);
  void RemoveVoice(MixerVoice* voice);

  // Mixes `frames` output frames into out (may be null); takes the lock.
  void Mix(int16_t* out, uint32_t frames);

 private:
  void MixVoice(MixerVoice& voice, float* acc, uint32_t frames);

  std::mutex mMutex;
  uint32_t mPeriodFrames;
  std::vector<MixerVoice*> mVoices;
  std::vector<float> mAcc;
};

}  // namespace host
