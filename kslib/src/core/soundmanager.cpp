/*
 * Holds the set of playing instances and drives them from a thread that sleeps 30 ms between
 * passes. A pass drops finished instances, then sets the volume of the others and refills them.
 * Volume, pause and stop calls walk the same set under the same lock. Several of them call
 * GetInstanceVolume with the lock already held, so the mutex must be re-entrant.
 */
#include "core/soundmanager.h"

#include "core/mutex.h"
#include "core/platform.h"
#include "core/sound.h"
#include "core/sounddatasource.h"
#include "core/soundinstance.h"
#include "host/win32/kernel.h"
#include "platform/soundmanagerdata.h"

namespace QM50 {
namespace {

std::atomic<TSoundManager*> g_manager{nullptr};

constexpr int kPassMilliseconds = 30;

}  // namespace

// --- TSoundThread ---

TSoundThread::TSoundThread() { Start(0); }

TSoundThread::~TSoundThread() { Join(); }

void TSoundThread::Run(const std::atomic<bool>* stop_flag) {
  // The flag is read once per round, so a stop takes effect after the current sleep and pass.
  while (!*stop_flag) {
    if (TPlatform* platform = TPlatform::Instance()) {
      platform->Sleep(kPassMilliseconds);
    } else {
      host::Sleep(kPassMilliseconds);
    }
    if (TSoundManager* manager = TSoundManager::Instance()) manager->Update();
  }
}

// --- TSoundManager ---

TSoundManager::TSoundManager() {
  // The sound system's start-up registrations: the Ogg Vorbis decoder and the sound asset kinds.
  TOggDataSourceBuilder::Register();
  TSound::RegisterAssetKinds();
  // The thread comes last because its first pass reads g_manager and takes the lock.
  g_manager = this;
  lock_ = std::make_unique<TMutex>();
  device_ = std::make_unique<TSoundManagerData>();
  thread_ = std::make_unique<TSoundThread>();
}

TSoundManager::~TSoundManager() {
  // The thread ends first, so no pass can run while the instances, the device and the lock go
  // away.
  thread_.reset();
  StopGroup(-1);
  {
    TMutexLock lock(lock_.get(), -1);
    instances_.clear();
  }
  device_.reset();
  lock_.reset();
  g_manager = nullptr;
}

TSoundManager* TSoundManager::Instance() { return g_manager; }

void TSoundManager::Update() {
  TMutexLock lock(lock_.get(), -1);
  for (auto it = instances_.begin(); it != instances_.end();) {
    const std::shared_ptr<TSoundInstance>& instance = *it;
    if (!instance) {
      ++it;
      continue;
    }
    if (instance->IsDonePlaying()) {
      // Erasing destroys the pointer that instance refers to, so the loop goes on from the
      // returned iterator.
      it = instances_.erase(it);
      continue;
    }
    instance->SetGroupVolume(GetInstanceVolume(instance->GetGroup()));
    instance->Refill();
    ++it;
  }
}

float TSoundManager::GetVolume(int32_t group) {
  const float master = master_volume_;
  if (group == -1) return master;
  auto it = group_volumes_.find(group);
  // Master 0.5 with a group entry of 0.4 gives 0.2.
  return it == group_volumes_.end() ? master : master * it->second;
}

float TSoundManager::GetInstanceVolume(int32_t group) {
  TMutexLock lock(lock_.get(), -1);
  const float master = master_volume_;
  // Here -1 is looked up like any other group.
  auto it = group_volumes_.find(group);
  return it == group_volumes_.end() ? master : master * it->second;
}

void TSoundManager::SetMasterVolume(float volume) {
  master_volume_ = volume;
  ApplyVolumes();
}

void TSoundManager::SetGroupVolume(int32_t group, float volume) {
  {
    TMutexLock lock(lock_.get(), -1);
    group_volumes_[group] = volume;
  }
  ApplyVolumes();
}

void TSoundManager::ApplyVolumes() {
  TMutexLock lock(lock_.get(), -1);
  for (const auto& instance : instances_) {
    if (instance) instance->SetGroupVolume(GetInstanceVolume(instance->GetGroup()));
  }
}

void TSoundManager::PauseGroup(bool pause, int32_t group) {
  TMutexLock lock(lock_.get(), -1);
  for (const auto& instance : instances_) {
    if (instance && (group == -1 || instance->GetGroup() == group)) instance->Pause(pause, 0.0f);
  }
}

void TSoundManager::SetPaused(bool paused) {
  // The exchange makes a repeated call do nothing. The flag changes before the walk, so an
  // instance that starts meanwhile reads the new state in Play.
  if (system_paused_.exchange(paused) == paused) return;
  TMutexLock lock(lock_.get(), -1);
  for (const auto& instance : instances_) {
    if (instance) instance->SetSystemPaused(paused);
  }
}

void TSoundManager::StopGroup(int32_t group) {
  TMutexLock lock(lock_.get(), -1);
  for (auto it = instances_.begin(); it != instances_.end();) {
    const std::shared_ptr<TSoundInstance>& instance = *it;
    if (instance && (group == -1 || instance->GetGroup() == group)) {
      instance->Stop(0.0f);
      // Removed at once, without waiting for a pass to find it done.
      it = instances_.erase(it);
    } else {
      ++it;
    }
  }
}

void TSoundManager::StopSound(const std::shared_ptr<TSound>& sound) {
  // A null argument would otherwise match each instance whose sound is gone, since those also
  // compare as null.
  if (!sound) return;
  TMutexLock lock(lock_.get(), -1);
  for (auto it = instances_.begin(); it != instances_.end();) {
    const std::shared_ptr<TSoundInstance>& instance = *it;
    if (instance && sound_ref_from_instance(*instance) == sound) {
      instance->Stop(0.0f);
      it = instances_.erase(it);
    } else {
      ++it;
    }
  }
}

void TSoundManager::AddInstance(std::shared_ptr<TSoundInstance> instance) {
  TMutexLock lock(lock_.get(), -1);
  instances_.insert(std::move(instance));
}

void TSoundManager::FrameTick() {
  // The count rises before the test, so frames 2, 4, 6 and so on deliver.
  if (++frame_ % 2 == 0) ProcessCallbacks();
}

void TSoundManager::ProcessCallbacks() { ++callback_passes_; }

size_t TSoundManager::GetInstanceCount() {
  TMutexLock lock(lock_.get(), -1);
  return instances_.size();
}

}  // namespace QM50
