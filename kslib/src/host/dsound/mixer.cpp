/*
 * Turns the registered voices into one block of 16-bit stereo. Mix takes the lock, clears a float
 * accumulator, lets MixVoice add each playing voice to it, then rounds and clamps the finished
 * sums. Positions advance even when no output is wanted, so play cursors keep moving without a
 * listener.
 */
#include "host/dsound/mixer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {

// Every 2000 units down divide the amplitude by ten: -2000 gives 10^-1 = 0.1. The two ends are
// exact, so the minimum is true silence rather than 0.00001.
float VolumeToGain(LONG volume) {
  if (volume <= DSBVOLUME_MIN) return 0.0f;
  if (volume >= DSBVOLUME_MAX) return 1.0f;
  return static_cast<float>(std::pow(10.0, volume / 2000.0));
}

SoundMixer::SoundMixer(uint32_t period_frames) : mPeriodFrames(period_frames ? period_frames : 1) {
  mAcc.resize(static_cast<size_t>(mPeriodFrames) * 2);
}

bool SampleRing::Reset(size_t count) {
  Free();
  if (count == 0) return true;
  void* p = mmap(nullptr, count * sizeof(int16_t), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  mData = static_cast<int16_t*>(p);
  mCount = count;
  return true;
}

void SampleRing::Clear() {
  if (mData) std::memset(mData, 0, mCount * sizeof(int16_t));
}

void SampleRing::Free() {
  // munmap needs the length that was mapped, so mCount must not change while mData is set.
  if (mData) munmap(mData, mCount * sizeof(int16_t));
  mData = nullptr;
  mCount = 0;
}

void SoundMixer::AddVoice(MixerVoice* voice) {
  // A voice listed twice would be mixed twice per period, playing too loud and too fast.
  if (std::find(mVoices.begin(), mVoices.end(), voice) == mVoices.end()) mVoices.push_back(voice);
}

void SoundMixer::RemoveVoice(MixerVoice* voice) {
  mVoices.erase(std::remove(mVoices.begin(), mVoices.end(), voice), mVoices.end());
}

void SoundMixer::Mix(int16_t* out, uint32_t frames) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (mAcc.size() < static_cast<size_t>(frames) * 2) mAcc.resize(static_cast<size_t>(frames) * 2);
  float* acc = mAcc.data();
  std::fill(acc, acc + static_cast<size_t>(frames) * 2, 0.0f);
  for (MixerVoice* voice : mVoices) {
    if (voice->playing && voice->frames > 0) MixVoice(*voice, acc, frames);
  }
  if (!out) return;
  for (size_t i = 0; i < static_cast<size_t>(frames) * 2; ++i) {
    // Clamping waits until all voices are summed, so loud voices of opposite sign can still
    // cancel.
    float v = std::nearbyint(acc[i]);
    out[i] = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
  }
}

void SoundMixer::MixVoice(MixerVoice& voice, float* acc, uint32_t frames) {
  const int16_t* s = voice.ring.data();
  const uint32_t ch = voice.channels;
  const uint64_t total = static_cast<uint64_t>(voice.frames) << 32;
  // The step is in 32.32 fixed point: 22050 Hz gives 0.5, or 0x80000000, so each source frame
  // spans two output frames.
  const uint64_t step = (static_cast<uint64_t>(voice.frequency) << 32) / kMixerRate;
  const float gl = voice.gain_left;
  const float gr = voice.gain_right;
  uint64_t pos = voice.position;
  for (uint32_t n = 0; n < frames; ++n) {
    const uint32_t i = static_cast<uint32_t>(pos >> 32);
    const uint32_t frac = static_cast<uint32_t>(pos);
    float l = s[static_cast<size_t>(i) * ch];
    float r = ch == 2 ? s[static_cast<size_t>(i) * ch + 1] : l;
    if (frac != 0) {
      uint32_t j = i + 1;
      // The last frame blends into the first when looping; otherwise it is held, which keeps the
      // read inside the ring.
      if (j >= voice.frames) j = voice.looping ? 0 : i;
      const float t = static_cast<float>(frac) * (1.0f / 4294967296.0f);
      const float l2 = s[static_cast<size_t>(j) * ch];
      const float r2 = ch == 2 ? s[static_cast<size_t>(j) * ch + 1] : l2;
      l += (l2 - l) * t;
      r += (r2 - r) * t;
    }
    acc[2 * n] += l * gl;
    acc[2 * n + 1] += r * gr;
    pos += step;
    if (pos >= total) {
      if (voice.looping) {
        // A remainder, not one subtraction, because a step can be longer than a very short ring.
        pos %= total;
      } else {
        voice.playing = false;
        pos = 0;
        break;
      }
    }
  }
  voice.position = pos;
}

}  // namespace host
