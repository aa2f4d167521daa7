#pragma once

// The process-wide sound manager: the sound device, the master and group volumes, the set of
// playing instances and the sound thread that every 30 ms retires finished instances, gives the
// others their volume and lets them refill their buffers.

#include "core/base/thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

namespace QM50 {

class TMutex;
class TSound;
class TSoundInstance;
class TSoundDevice;

class TSoundThread : public TThread {
 public:
  TSoundThread();
  ~TSoundThread() override;

  // Every 30 ms, or at once when woken, until stopped: one update pass of the sound manager.
  void Run(const std::atomic<bool>* stop_flag) override;
  void RequestStop() override;
  // Cuts the current wait short (a new sound is waiting for its first samples).
  void Wake();

 private:
  std::mutex mWaitLock;
  std::condition_variable mWaitSignal;
  bool mWoken = false;
};

class TSoundManager {
 public:
  TSoundManager();
  virtual ~TSoundManager();
  TSoundManager(const TSoundManager&) = delete;
  TSoundManager& operator=(const TSoundManager&) = delete;

  static TSoundManager* Instance();
  // The platform's sound start-up hook: nothing to do.
  static bool InitHook() { return true; }

  // The update pass; run by the sound thread. Passes run one at a time; the manager's lock is
  // held only while the set of instances is read, never around decoding, so starting sounds
  // and changing volumes never wait for a pass. Sounds added before or during a pass are
  // refilled first, the newest first, before each refill of a voice that already plays.
  void Update();

  // -1: the master volume alone; a group without an entry: the master volume; else master x group.
  float GetVolume(int32_t group);
  float GetInstanceVolume(int32_t group);
  void SetMasterVolume(float volume);
  void SetGroupVolume(int32_t group, float volume);
  void ApplyVolumes();
  // Group -1 stands for every group.
  void PauseGroup(bool pause, int32_t group);
  void StopGroup(int32_t group);
  void StopSound(const std::shared_ptr<TSound>& sound);
  // The system pause (application inactive, frame loop paused).
  void SetPaused(bool paused);
  bool IsPaused() const { return mSystemPaused; }
  void AddInstance(std::shared_ptr<TSoundInstance> instance);
  // Called after every frame's update; every second call delivers the sound callbacks. This
  // sound system has none: the manager is driven by its own thread.
  void FrameTick();
  void ProcessCallbacks();
  int32_t GetCallbackPasses() const { return mCallbackPasses; }

  // For tests: the number of instances in the set.
  size_t GetInstanceCount();
  // A copy of the set's instances of the group (-1: every group), for callers that must act
  // on exactly the sounds playing now (and later undo it on exactly those).
  std::vector<std::shared_ptr<TSoundInstance>> GetInstances(int32_t group);

 private:
  // Refills the added sounds, the newest first, until none is left.
  void ServeFresh();
  void Refill(const std::shared_ptr<TSoundInstance>& instance);

  std::unique_ptr<TSoundDevice> mDevice;
  std::atomic<bool> mSystemPaused{false};
  std::unique_ptr<TSoundThread> mThread;
  std::atomic<float> mMasterVolume{1.0f};
  std::map<int32_t, float> mGroupVolumes;
  std::set<std::shared_ptr<TSoundInstance>> mInstances;
  std::unique_ptr<TMutex> mLock;
  std::unique_ptr<TMutex> mPassLock;
  std::vector<std::shared_ptr<TSoundInstance>> mFresh;       // added, not refilled yet (mLock)
  std::atomic<size_t> mFreshCount{0};
  std::vector<std::shared_ptr<TSoundInstance>> mPassVoices;  // the pass's copy (mPassLock)
  int32_t mFrame = 0;
  int32_t mCallbackPasses = 0;
};

}  // namespace QM50
