#pragma once

#include <atomic>
#include <cstdint>

namespace QM50 {

struct TMutexData;

// A recursive lock. The owning thread may take it again; every Lock that succeeds must be
// matched by one Unlock. The level count and the last owner (an SDK thread number) are kept
// beside the lock so that TMutexReleaser can give up every level a thread holds.
class TMutex {
 public:
  TMutex();
  virtual ~TMutex();
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  // Waits up to timeout ms (-1: no limit). True when the lock was taken, including when it is
  // taken from a thread that ended while holding it (logged; its levels are dropped).
  bool Lock(int32_t timeout = -1);
  void Unlock();

  int32_t GetLockCount() const { return mLockCount.load(); }
  int32_t GetOwner() const { return mOwner.load(); }

 private:
  TMutexData* mData;
  std::atomic<int32_t> mLockCount{0};
  std::atomic<int32_t> mOwner{0};
};

// Holds a TMutex for one scope.
class TMutexLock {
 public:
  explicit TMutexLock(TMutex* mutex, int32_t timeout = -1);
  ~TMutexLock() { Unlock(); }
  TMutexLock(const TMutexLock&) = delete;
  TMutexLock& operator=(const TMutexLock&) = delete;

  bool IsLocked() const { return mLocked; }
  void Unlock();

 private:
  TMutex* mMutex;
  bool mLocked;
};

// Gives up every level of a mutex that the calling thread holds, for a wait that must not
// keep it; Relock takes them all back.
class TMutexReleaser {
 public:
  explicit TMutexReleaser(TMutex* mutex);

  void Relock();
  int32_t GetLevels() const { return mLevels; }

 private:
  TMutex* mMutex;
  int32_t mLevels;
};

}  // namespace QM50
