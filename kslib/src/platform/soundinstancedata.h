#pragma once

// The streaming voice of a playing sound instance: a 524288-byte looping sound buffer used as a
// ring of two halves. The sound thread polls the cursors every pass and refills the half the
// play cursor has left with the next PCM from the spooler, so a sound of any length streams
// through the same small buffer. The voice also turns volume factors into attenuation and runs
// the fades.

#include "core/base/mutex.h"
#include "core/sound/soundbackend.h"
#include "host/dsound/dsound.h"

#include <cstdint>
#include <memory>

namespace QM50 {

class TClock;
class TSound;
class TSoundDataSource;

// A linear fade of the volume factor, timed by its own clock.
struct TVolumeFade {
  std::shared_ptr<TClock> clock;
  float duration = 0.0f;  // seconds
  float from = 1.0f;
  float to = 0.0f;
  bool stop_at_end = false;
  bool pause_at_end = false;

  // The current factor; false once the fade has ended (the factor is then `to`).
  bool Evaluate(float* factor) const;
};

// Delivers PCM from a sound's data source, from the start again for a looping voice.
class TSoundSpooler {
 public:
  TSoundSpooler(std::shared_ptr<TSound> sound, std::shared_ptr<TSoundDataSource> source);
  virtual ~TSoundSpooler();

  // Fills `bytes` bytes of dest (silence after the data) and stores the data byte count in
  // *count. False when the data has ended (a non-looping voice then drops its sound and source).
  bool Fill(uint32_t bytes, uint8_t* dest, uint32_t* count, bool loop);

 protected:
  bool HasEntry() const { return mSource != nullptr; }
  double EntryDuration() const;
  void DropEntry();

  std::shared_ptr<TSound> mSound;
  std::shared_ptr<TSoundDataSource> mSource;
  uint32_t mReadPosition = 0;
};

class TSoundInstanceData : public TSoundSpooler, public TSoundVoice {
 public:
  static constexpr uint32_t kBufferSize = 524288;
  static constexpr uint32_t kHalfSize = kBufferSize / 2;

  // With defer_buffer the device buffer is made by the first Update (the sound thread), so the
  // thread that starts the sound never waits for the device; until then the voice keeps its
  // play, pause and volume state and applies it to the new buffer.
  TSoundInstanceData(std::shared_ptr<TClock> clock, std::shared_ptr<TSoundDataSource> source,
                     std::shared_ptr<TSound> sound, bool loop, bool defer_buffer = false);
  ~TSoundInstanceData() override;
  TSoundInstanceData(const TSoundInstanceData&) = delete;
  TSoundInstanceData& operator=(const TSoundInstanceData&) = delete;

  void Play(bool restart, float fade_in) override;
  void Stop(float fade) override;
  void SetPaused(bool pause, float fade) override;
  void SetGroupVolume(float volume) override;
  void SetVolumeScale(float scale) override;
  // The refill, run by the sound thread; see the source for the rules.
  bool Update(bool start) override;
  void Rewind() override;

  bool IsDone() override;
  bool IsPlaying() override;
  // Null without a device, until the first Update of a voice that defers its buffer, and once
  // the voice is done.
  IDirectSoundBuffer* GetBuffer() const override { return mBuffer; }
  // The voice's recursive lock; its owner takes it around changes of the shared play clock.
  TMutex* GetLock() override { return &mLock; }

  // Attenuation in hundredths of a decibel for a volume factor.
  static LONG VolumeToAttenuation(float volume);

 private:
  void StartFade(float duration, float from, float to, bool stop_at_end, bool pause_at_end);
  void ApplyVolume(float fade_factor);
  void CreateBuffer();
  void ReleaseBuffer();

  float mGroupVolume = 1.0f;
  float mVolumeScale = 1.0f;
  std::unique_ptr<TVolumeFade> mFade;
  int32_t mLastHalf = 2;
  int32_t mEndHalf = 0;
  IDirectSoundBuffer* mBuffer = nullptr;
  uint32_t mBufferSize = kBufferSize;
  uint32_t mChannels = 0;
  uint32_t mRate = 0;
  bool mBufferPending = false;  // the buffer is made by the next Update
  bool mStartPending = false;
  bool mPlaying = false;
  bool mDone = false;
  bool mLoop = false;
  bool mEndOfData = false;
  TMutex mLock;
  std::shared_ptr<TClock> mClock;
};

}  // namespace QM50
