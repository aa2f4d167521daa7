/*
 * Builds a recursive lock on a host mutex and mirrors its owner and depth in atomics, which
 * TMutexReleaser reads to drop and later retake the levels. The host mutex does the excluding; the
 * atomics are only bookkeeping beside it.
 */
#include "core/base/mutex.h"

#include "core/base/debuglog.h"
#include "core/base/str.h"
#include "core/base/threadnumber.h"
#include "host/win32/kernel.h"

namespace QM50 {

struct TMutexData {
  str name;
  host::HANDLE handle = nullptr;
  std::atomic<int32_t> lastWait{0};
};

TMutex::TMutex() : mData(new TMutexData) {
  mData->name = str::Format("QuillmarshMutex.%08x", static_cast<const void*>(mData));
  mData->handle = host::CreateMutexA(false, mData->name.c_str());
  if (!mData->handle) DebugLog(str::Format("Could not create mutex %s", mData->name));
}

TMutex::~TMutex() {
  if (mData->handle) host::CloseHandle(mData->handle);
  delete mData;
}

bool TMutex::Lock(int32_t timeout) {
  const host::DWORD wait = timeout < 0 ? host::INFINITE : static_cast<host::DWORD>(timeout);
  const host::DWORD result = host::WaitForSingleObject(mData->handle, wait);
  mData->lastWait.store(static_cast<int32_t>(result));
  if (result == host::WAIT_OBJECT_0) {
    mOwner.exchange(GetThreadNumber());
    mLockCount.fetch_add(1);
    return true;
  }
  if (result == host::WAIT_ABANDONED) {
    // The previous owner ended without unlocking: the lock is ours now, at one level.
    mOwner.exchange(GetThreadNumber());
    // Stored, not added: if the ended thread had held three levels, adding would leave four, and
    // one Unlock could not bring the count to 0.
    mLockCount.store(1);
    DebugLog(str::Format("Mutex %s was abandoned by its owner; taken over", mData->name));
    return true;
  }
  return false;
}

void TMutex::Unlock() {
  // Lowered while the mutex is still held, before a new owner can raise it; a refused release puts
  // the level back.
  mLockCount.fetch_sub(1);
  if (!host::ReleaseMutex(mData->handle)) {
    mLockCount.fetch_add(1);
    DebugLog(str::Format("Mutex %s unlocked by a thread that does not hold it", mData->name));
  }
}

TMutexLock::TMutexLock(TMutex* mutex, int32_t timeout) : mMutex(mutex), mLocked(mutex && mutex->Lock(timeout)) {}

void TMutexLock::Unlock() {
  // Also false after a null mutex or a timed-out Lock, so the destructor releases only what was
  // taken.
  if (!mLocked) return;
  mMutex->Unlock();
  mLocked = false;
}

TMutexReleaser::TMutexReleaser(TMutex* mutex) : mMutex(mutex), mLevels(0) {
  if (mutex && mutex->GetOwner() == GetThreadNumber()) mLevels = mutex->GetLockCount();
  for (int32_t i = 0; i < mLevels; ++i) mMutex->Unlock();
}

void TMutexReleaser::Relock() {
  for (int32_t i = 0; i < mLevels; ++i) mMutex->Lock(-1);
  // Cleared so that a second Relock takes nothing.
  mLevels = 0;
}

}  // namespace QM50
