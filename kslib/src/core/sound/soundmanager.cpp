/*
 * Keeps playing sounds supplied with samples: a sound thread waits at most 30 ms between passes,
 * or less when woken, and each pass has the manager refill the live voices. AddInstance puts an
 * instance into both the live set and a fresh queue, and passes serve the queue first so a new
 * sound starts quickly. One lock, mLock, guards both containers and the group volumes; refills run
 * outside it because they may decode. An instance leaves the set when it is stopped through the
 * manager or when a pass finds it done.
 */
#include "core/sound/soundmanager.h"

#include "core/base/mutex.h"
#include "core/sound/sound.h"
#include "core/sound/soundbackend.h"
#include "core/sound/sounddatasource.h"
#include "core/sound/soundinstance.h"
#include "host/win32/kernel.h"

#include <chrono>

namespace QM50 {
namespace {

// Published once the manager's lock and device exist, withdrawn before they go.
std::atomic<TSoundManager*> gManager{nullptr};

constexpr int kPassMilliseconds = 30;

}  // namespace

// --- TSoundThread ---

TSoundThread::TSoundThread() { Start(0); }

// Joining in this body ends Run while mWaitLock and mWaitSignal still exist; members are destroyed
// once the body returns.
TSoundThread::~TSoundThread() { Join(); }

void TSoundThread::Run(const std::atomic<bool>* stop_flag) {
  while (!*stop_flag) {
    {
      std::unique_lock<std::mutex> lock(mWaitLock);
      mWaitSignal.wait_for(lock, std::chrono::milliseconds(kPassMilliseconds),
                           [&] { return mWoken || stop_flag->load(); });
      // Cleared before the pass, so a Wake arriving during Update makes the next wait return at
      // once.
      mWoken = false;
    }
    if (*stop_flag) break;
    if (TSoundManager* manager = TSoundManager::Instance()) manager->Update();
  }
}

void TSoundThread::RequestStop() {
  TThread::RequestStop();
  Wake();
}

// The flag is set under mWaitLock so that a wake falling between the waiter's check and its sleep
// is not lost. Several wakes before a pass merge into one.
void TSoundThread::Wake() {
  {
    std::lock_guard<std::mutex> lock(mWaitLock);
    mWoken = true;
  }
  mWaitSignal.notify_one();
}

// --- TSoundManager ---

TSoundManager::TSoundManager() {
  // The sound system's start-up registrations: the Ogg Vorbis decoder and the sound asset kinds.
  TOggDataSourceBuilder::Register();
  TSound::RegisterAssetKinds();
  mLock = std::make_unique<TMutex>();
  mPassLock = std::make_unique<TMutex>();
  mDevice = TSoundBackEnd::Get()->OpenDevice();
  // Published before the thread starts, since Run skips its pass while Instance() is null.
  gManager = this;
  mThread = std::make_unique<TSoundThread>();
}

TSoundManager::~TSoundManager() {
  // The thread goes first, so no pass can touch the instances, locks or device released below.
  mThread.reset();
  StopGroup(-1);
  {
    TMutexLock lock(mLock.get(), -1);
    mInstances.clear();
    mFresh.clear();
    mFreshCount = 0;
  }
  mPassVoices.clear();
  TSoundManager* self = this;
  // Withdraws the pointer only if it still names this manager.
  gManager.compare_exchange_strong(self, nullptr);
  mDevice.reset();
  mLock.reset();
}

TSoundManager* TSoundManager::Instance() { return gManager; }

// mPassLock keeps passes from overlapping, as they share mPassVoices. The shared pointers copied
// there keep each instance alive if another thread erases it from the set before its refill.
void TSoundManager::Update() {
  TMutexLock pass(mPassLock.get(), -1);
  ServeFresh();
  std::vector<std::shared_ptr<TSoundInstance>>& voices = mPassVoices;
  {
    TMutexLock lock(mLock.get(), -1);
    for (auto it = mInstances.begin(); it != mInstances.end();) {
      const std::shared_ptr<TSoundInstance>& instance = *it;
      if (!instance) {
        ++it;
        continue;
      }
      if (instance->IsDonePlaying()) {
        it = mInstances.erase(it);
        continue;
      }
      voices.push_back(instance);
      ++it;
    }
  }
  for (const std::shared_ptr<TSoundInstance>& instance : voices) {
    // A new sound waits for one refill at most, not the whole list. The relaxed count is only a
    // hint; ServeFresh looks again under mLock.
    if (mFreshCount.load(std::memory_order_relaxed) != 0) ServeFresh();
    Refill(instance);
  }
  voices.clear();
}

void TSoundManager::ServeFresh() {
  for (;;) {
    std::shared_ptr<TSoundInstance> instance;
    {
      TMutexLock lock(mLock.get(), -1);
      if (mFresh.empty()) return;
      instance = std::move(mFresh.back());
      mFresh.pop_back();
      mFreshCount = mFresh.size();
    }
    Refill(instance);
  }
}

void TSoundManager::Refill(const std::shared_ptr<TSoundInstance>& instance) {
  instance->SetGroupVolume(GetInstanceVolume(instance->GetGroup()));
  instance->Refill();
}

// Group -1 means the master volume alone. With master 0.5, a group set to 0.4 gives 0.2, and a
// group never set gives 0.5.
float TSoundManager::GetVolume(int32_t group) {
  const float master = mMasterVolume;
  if (group == -1) return master;
  TMutexLock lock(mLock.get(), -1);
  auto it = mGroupVolumes.find(group);
  return it == mGroupVolumes.end() ? master : master * it->second;
}

float TSoundManager::GetInstanceVolume(int32_t group) {
  TMutexLock lock(mLock.get(), -1);
  const float master = mMasterVolume;
  auto it = mGroupVolumes.find(group);
  return it == mGroupVolumes.end() ? master : master * it->second;
}

void TSoundManager::SetMasterVolume(float volume) {
  mMasterVolume = volume;
  ApplyVolumes();
}

void TSoundManager::SetGroupVolume(int32_t group, float volume) {
  {
    TMutexLock lock(mLock.get(), -1);
    mGroupVolumes[group] = volume;
  }
  ApplyVolumes();
}

// GetInstanceVolume takes mLock again while it is held here, so TMutex must allow nested locking
// by one thread.
void TSoundManager::ApplyVolumes() {
  TMutexLock lock(mLock.get(), -1);
  for (const auto& instance : mInstances) {
    if (instance) instance->SetGroupVolume(GetInstanceVolume(instance->GetGroup()));
  }
}

void TSoundManager::PauseGroup(bool pause, int32_t group) {
  TMutexLock lock(mLock.get(), -1);
  for (const auto& instance : mInstances) {
    if (instance && (group == -1 || instance->GetGroup() == group)) instance->Pause(pause, 0.0f);
  }
}

void TSoundManager::SetPaused(bool paused) {
  // Only a change of state reaches the instances. Each keeps its user pause separately, so ending
  // the system pause does not resume a sound paused through PauseGroup.
  if (mSystemPaused.exchange(paused) == paused) return;
  TMutexLock lock(mLock.get(), -1);
  for (const auto& instance : mInstances) {
    if (instance) instance->SetSystemPaused(paused);
  }
}

void TSoundManager::StopGroup(int32_t group) {
  TMutexLock lock(mLock.get(), -1);
  for (auto it = mInstances.begin(); it != mInstances.end();) {
    const std::shared_ptr<TSoundInstance>& instance = *it;
    if (instance && (group == -1 || instance->GetGroup() == group)) {
      instance->Stop(0.0f);
      it = mInstances.erase(it);
    } else {
      ++it;
    }
  }
}

void TSoundManager::StopSound(const std::shared_ptr<TSound>& sound) {
  // A null sound would otherwise match instances whose own sound is gone.
  if (!sound) return;
  TMutexLock lock(mLock.get(), -1);
  for (auto it = mInstances.begin(); it != mInstances.end();) {
    const std::shared_ptr<TSoundInstance>& instance = *it;
    if (instance && sound_ref_from_instance(*instance) == sound) {
      instance->Stop(0.0f);
      it = mInstances.erase(it);
    } else {
      ++it;
    }
  }
}

void TSoundManager::AddInstance(std::shared_ptr<TSoundInstance> instance) {
  {
    TMutexLock lock(mLock.get(), -1);
    // An instance already in the set is not queued again. A null pointer does enter the set, which
    // is why the loops test each entry.
    if (!mInstances.insert(instance).second || !instance) return;
    mFresh.push_back(std::move(instance));
    mFreshCount = mFresh.size();
  }
  // Its first samples are written by the sound thread now, not at the next timed pass.
  if (mThread) mThread->Wake();
}

void TSoundManager::FrameTick() {
  if (++mFrame % 2 == 0) ProcessCallbacks();
}

void TSoundManager::ProcessCallbacks() { ++mCallbackPasses; }

size_t TSoundManager::GetInstanceCount() {
  TMutexLock lock(mLock.get(), -1);
  return mInstances.size();
}

std::vector<std::shared_ptr<TSoundInstance>> TSoundManager::GetInstances(int32_t group) {
  TMutexLock lock(mLock.get(), -1);
  std::vector<std::shared_ptr<TSoundInstance>> out;
  for (const auto& instance : mInstances)
    if (instance && (group == -1 || instance->GetGroup() == group)) out.push_back(instance);
  return out;
}

}  // namespace QM50
