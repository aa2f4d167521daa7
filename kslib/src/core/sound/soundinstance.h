#pragma once

// One playing occurrence of a sound. It owns the streaming voice and adds two independent
// pause states (the game's and the system's), a final stopped state, its sound group and the
// rule for instances whose sound nobody holds any more.

#include "core/base/str.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace QM50 {

class TClock;
class TSound;
class TSoundVoice;

class TSoundInstance : public std::enable_shared_from_this<TSoundInstance> {
 public:
  TSoundInstance(std::shared_ptr<TSound> sound, bool loop);
  virtual ~TSoundInstance();
  TSoundInstance(const TSoundInstance&) = delete;
  TSoundInstance& operator=(const TSoundInstance&) = delete;

  void Play(float fade_in);
  // Final: at once for 0, else after fading to silence over `fade` seconds.
  void Stop(float fade);
  void Pause(bool pause, float fade);
  void SetSystemPaused(bool pause);
  void SetVolumeScale(float scale);
  void SetGroupVolume(float volume);
  void Refill();
  int32_t GetGroup() const;
  bool IsDonePlaying();

  TSoundVoice* GetVoice() const { return mVoice.get(); }
  bool IsUserPaused() const { return mUserPaused; }
  bool IsSystemPaused() const { return mSystemPaused; }
  bool IsStopped() const { return mStopped; }

 private:
  friend std::shared_ptr<TSound> sound_ref_from_instance(const TSoundInstance& instance);

  void PauseClock();
  void StartClock();

  std::atomic<bool> mUserPaused{false};
  std::atomic<bool> mSystemPaused{false};
  std::atomic<bool> mStopped{false};
  bool mLoop = false;
  int32_t mGroup = 0;
  // "warnondeadsound", read once when the instance is made: it decides which of the two sound
  // references below the instance keeps, so it must not change under it.
  bool mWarnOnDeadSound = false;
  std::shared_ptr<TClock> mClock;
  std::weak_ptr<TSound> mWeakSound;
  str mDebugName;
  std::shared_ptr<TSound> mSound;
  std::unique_ptr<TSoundVoice> mVoice;
};

// The instance's sound: the weak reference when it still lives, else the shared one.
std::shared_ptr<TSound> sound_ref_from_instance(const TSoundInstance& instance);

}  // namespace QM50
