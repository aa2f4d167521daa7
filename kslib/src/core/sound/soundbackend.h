#pragma once

// The device side of the sound system, as the sound folder sees it. The sound folder owns these
// interfaces; the platform folder implements them over the sound device and registers its back
// end when the program starts, so that nothing here names the platform folder.

#include <memory>

#include "core/base/registered.h"
#include "host/dsound/dsound.h"

namespace QM50 {

class TClock;
class TMutex;
class TSound;
class TSoundDataSource;

// The streaming voice of one playing sound instance.
class TSoundVoice {
 public:
  virtual ~TSoundVoice() = default;

  virtual void Play(bool restart, float fade_in) = 0;
  virtual void Stop(float fade) = 0;
  virtual void SetPaused(bool pause, float fade) = 0;
  virtual void SetGroupVolume(float volume) = 0;
  virtual void SetVolumeScale(float scale) = 0;
  // The refill, run by the sound thread.
  virtual bool Update(bool start) = 0;
  virtual void Rewind() = 0;
  virtual bool IsDone() = 0;
  virtual bool IsPlaying() = 0;
  // The device buffer; null without a device, before it is made and once the voice is done.
  virtual IDirectSoundBuffer* GetBuffer() const = 0;
  // The voice's recursive lock; its owner takes it around changes of the shared play clock.
  virtual TMutex* GetLock() = 0;
};

// The open sound device, held by the sound manager for as long as it lives.
class TSoundDevice {
 public:
  virtual ~TSoundDevice() = default;
};

// The registered back end is the platform's.
class TSoundBackEnd : public TRegistered<TSoundBackEnd> {
 public:
  virtual ~TSoundBackEnd() = default;
  // Opens the default device; without one the record stays empty and everything plays silently.
  virtual std::unique_ptr<TSoundDevice> OpenDevice() = 0;
  // With defer_buffer the device buffer is made by the first Update (the sound thread).
  virtual std::unique_ptr<TSoundVoice> MakeVoice(std::shared_ptr<TClock> clock, std::shared_ptr<TSoundDataSource> source,
                                                 std::shared_ptr<TSound> sound, bool loop, bool defer_buffer) = 0;
};

}  // namespace QM50
