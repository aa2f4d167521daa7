#pragma once

// The process-wide sound manager: the sound device, the master and group volumes, the set of
// playing instances and the sound thread that every 30 ms retires finished instances, gives the
// others their volume and lets them refill their buffers.

#include "core/base/thread.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

namespace QM50 {

class TMutex;
class TSound;
class TSoundInstance;
class TSoundManagerData;

class TSoundThread : public TThread {
 public:
  TSoundThread();
  ~TSoundThread() override;

  // Every 30 ms, until stopped: one update pass of the sound manager.
  void Run(const std::atomic<bool>* stop_flag) override;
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

  // The update pass; run by the sound thread.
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

 private:
  std::unique_ptr<TSoundManagerData> mDevice;
  std::atomic<bool> mSystemPaused{false};
  std::unique_ptr<TSoundThread> mThread;
  std::atomic<float> mMasterVolume{1.0f};
  std::map<int32_t, float> mGroupVolumes;
  std::set<std::shared_ptr<TSoundInstance>> mInstances;
  std::unique_ptr<TMutex> mLock;
  int32_t mFrame = 0;
  int32_t mCallbackPasses = 0;
};

}  // namespace QM50
