#include "core/sound/soundinstance.h"

#include "core/base/clock.h"
#include "core/base/debuglog.h"
#include "core/base/mutex.h"
#include "core/file/settings.h"
#include "core/sound/sound.h"
#include "core/sound/soundbackend.h"
#include "core/sound/soundmanager.h"

#include <algorithm>

namespace QM50 {

std::shared_ptr<TSound> sound_ref_from_instance(const TSoundInstance& instance) {
  if (auto sound = instance.mWeakSound.lock()) return sound;
  return instance.mSound;
}

TSoundInstance::TSoundInstance(std::shared_ptr<TSound> sound, bool loop)
    : mLoop(loop), mWarnOnDeadSound(GetSettingBool("warnondeadsound")) {
  mSound = std::move(sound);
  mClock = TClock::Create();
  if (mWarnOnDeadSound && mSound) {
    mWeakSound = mSound;
    mDebugName = mSound->GetName();
    mSound.reset();
  }
  std::shared_ptr<TSound> held = sound_ref_from_instance(*this);
  // With a manager, its sound thread makes the device buffer at the first refill: starting a
  // sound never waits for the device (the mixer may be in the middle of a period).
  mVoice = TSoundBackEnd::Get()->MakeVoice(mClock, held ? held->GetDataSource() : nullptr, held, loop,
                                           TSoundManager::Instance() != nullptr);
  mGroup = held ? held->GetGroup() : 0;
}

TSoundInstance::~TSoundInstance() { mVoice.reset(); }

// The play clock is read by the voice on the sound thread, so it changes under the voice lock.
void TSoundInstance::PauseClock() {
  TMutexLock lock(mVoice->GetLock(), -1);
  mClock->Pause();
}

void TSoundInstance::StartClock() {
  TMutexLock lock(mVoice->GetLock(), -1);
  mClock->Start();
}

void TSoundInstance::Play(float fade_in) {
  TSoundManager* manager = TSoundManager::Instance();
  SetSystemPaused(manager ? manager->IsPaused() : false);
  if (!mSystemPaused) mVoice->Play(true, fade_in);
  mUserPaused = false;
  TMutexLock lock(mVoice->GetLock(), -1);
  mClock->Reset();
  // An instance started during a system pause keeps its clock held until the pause ends.
  if (!mSystemPaused) mClock->Start();
}

void TSoundInstance::Stop(float fade) {
  mStopped = true;
  mVoice->Stop(fade);
}

void TSoundInstance::Pause(bool pause, float fade) {
  if (mStopped) {
    if (pause) mVoice->Stop(0.0f);
    return;
  }
  if (mUserPaused == pause) return;
  mUserPaused = pause;
  if (mSystemPaused) return;
  mVoice->SetPaused(pause, fade);
  if (pause) {
    PauseClock();
  } else {
    StartClock();
  }
}

void TSoundInstance::SetSystemPaused(bool pause) {
  if (mStopped) {
    if (pause) mVoice->Stop(0.0f);
    return;
  }
  if (mSystemPaused == pause) return;
  mSystemPaused = pause;
  if (!mUserPaused) mVoice->SetPaused(pause, 0.0f);
  if (pause) {
    PauseClock();
  } else {
    StartClock();
  }
}

void TSoundInstance::SetVolumeScale(float scale) { mVoice->SetVolumeScale(scale); }

void TSoundInstance::SetGroupVolume(float volume) { mVoice->SetGroupVolume(volume); }

void TSoundInstance::Refill() { mVoice->Update(false); }

int32_t TSoundInstance::GetGroup() const {
  std::shared_ptr<TSound> sound = mWarnOnDeadSound ? mWeakSound.lock() : mSound;
  return sound ? sound->GetGroup() : mGroup;
}

bool TSoundInstance::IsDonePlaying() {
  if ((GetGroup() != 0 || mLoop) && mWarnOnDeadSound && mWeakSound.expired()) {
    DebugLog(str::Format("TSoundInstance[%p:%s]::IsDonePlaying() notices no owner - calls Kill.", this,
                         mDebugName));
    Stop(0.0f);
    return true;
  }
  return mVoice->IsDone();
}

}  // namespace QM50
