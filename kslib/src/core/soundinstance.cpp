/*
 * Ties one playing sound to its voice and its play clock. The constructor builds the voice from
 * the sound's data source, Play starts voice and clock, and Refill and IsDonePlaying pass on to
 * the voice. Two pause flags, one for the user and one for the system, are kept apart so that one
 * pause does not undo the other. Clock changes happen under the voice's lock.
 */
#include "core/soundinstance.h"

#include "core/clock.h"
#include "core/debuglog.h"
#include "core/mutex.h"
#include "core/settings.h"
#include "core/sound.h"
#include "core/soundmanager.h"
#include "platform/soundinstancedata.h"

#include <algorithm>

namespace QM50 {

std::shared_ptr<TSound> sound_ref_from_instance(const TSoundInstance& instance) {
  if (auto sound = instance.weak_sound_.lock()) return sound;
  return instance.sound_;
}

TSoundInstance::TSoundInstance(std::shared_ptr<TSound> sound, bool loop)
    : loop_(loop), warn_on_dead_sound_(GetSettingBool("warnondeadsound")) {
  sound_ = std::move(sound);
  clock_ = TClock::Create();
  // With this setting on, the instance keeps only a weak reference, so it can notice later that
  // the sound has lost its owners. The name is copied first for the log line written then.
  if (warn_on_dead_sound_ && sound_) {
    weak_sound_ = sound_;
    debug_name_ = sound_->GetName();
    sound_.reset();
  }
  std::shared_ptr<TSound> held = sound_ref_from_instance(*this);
  voice_ = std::make_unique<TSoundInstanceData>(clock_, held ? held->GetDataSource() : nullptr, held, loop);
  group_ = held ? held->GetGroup() : 0;
}

TSoundInstance::~TSoundInstance() { voice_.reset(); }

// The play clock is read by the voice on the sound thread, so it changes under the voice lock.
void TSoundInstance::PauseClock() {
  TMutexLock lock(voice_->GetLock(), -1);
  clock_->Pause();
}

void TSoundInstance::StartClock() {
  TMutexLock lock(voice_->GetLock(), -1);
  clock_->Start();
}

void TSoundInstance::Play(float fade_in) {
  TSoundManager* manager = TSoundManager::Instance();
  // Takes over the manager's pause state first; during a system pause the voice is not told to
  // play here.
  SetSystemPaused(manager ? manager->IsPaused() : false);
  if (!system_paused_) voice_->Play(true, fade_in);
  user_paused_ = false;
  TMutexLock lock(voice_->GetLock(), -1);
  clock_->Reset();
  // An instance started during a system pause keeps its clock held until the pause ends.
  if (!system_paused_) clock_->Start();
}

void TSoundInstance::Stop(float fade) {
  stopped_ = true;
  voice_->Stop(fade);
}

void TSoundInstance::Pause(bool pause, float fade) {
  // Once stopped, a pause cuts any remaining fade short and a resume is ignored.
  if (stopped_) {
    if (pause) voice_->Stop(0.0f);
    return;
  }
  if (user_paused_ == pause) return;
  user_paused_ = pause;
  // During a system pause only the flag is recorded.
  if (system_paused_) return;
  voice_->SetPaused(pause, fade);
  if (pause) {
    PauseClock();
  } else {
    StartClock();
  }
}

void TSoundInstance::SetSystemPaused(bool pause) {
  if (stopped_) {
    if (pause) voice_->Stop(0.0f);
    return;
  }
  if (system_paused_ == pause) return;
  system_paused_ = pause;
  if (!user_paused_) voice_->SetPaused(pause, 0.0f);
  if (pause) {
    PauseClock();
  } else {
    StartClock();
  }
}

void TSoundInstance::SetVolumeScale(float scale) { voice_->SetVolumeScale(scale); }

void TSoundInstance::SetGroupVolume(float volume) { voice_->SetGroupVolume(volume); }

void TSoundInstance::Refill() { voice_->Update(false); }

// Falls back to the group copied at construction when the sound is gone.
int32_t TSoundInstance::GetGroup() const {
  std::shared_ptr<TSound> sound = warn_on_dead_sound_ ? weak_sound_.lock() : sound_;
  return sound ? sound->GetGroup() : group_;
}

bool TSoundInstance::IsDonePlaying() {
  // A looping or grouped instance is stopped as soon as its sound is gone, while a one-shot in
  // group 0 may play out.
  if ((GetGroup() != 0 || loop_) && warn_on_dead_sound_ && weak_sound_.expired()) {
    DebugLog(str::Format("TSoundInstance[%p:%s]::IsDonePlaying() notices no owner - calls Kill.", this,
                         debug_name_));
    Stop(0.0f);
    return true;
  }
  return voice_->IsDone();
}

}  // namespace QM50
