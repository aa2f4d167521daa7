/*
 * Loads assets on one worker thread and lets other threads queue them, wait for an urgent one or
 * stop loading around a device change. QueueLoad places an asset and releases mWake; Run takes one
 * wake per pass, and LoadNext moves one asset through mCurrent to mFinished, whose references
 * ReleaseFinished drops on a thread other than the worker. mQueueLock guards the queues, and
 * mWorkLock is held during each pass so that Suspend can wait one out. The worker takes mWorkLock
 * before mQueueLock, so no thread may ask for mWorkLock while holding mQueueLock.
 */
#include "core/asset/loader.h"


#include <algorithm>
#include <chrono>

#include "core/asset/assetmanager.h"
#include "core/base/debuglog.h"
#include "core/base/heappolicy.h"
#include "core/base/threadnumber.h"

namespace QM50 {

namespace {

std::atomic<TLoader*> gLoader{nullptr};
thread_local const TLoader* tWorkerOf = nullptr;

constexpr int32_t kPollMs = 5;

}  // namespace

TLoader::TLoader() {
  // Published before the thread starts, so a load on the worker already finds this loader through
  // Instance.
  gLoader.store(this);
  Start(-1);
}

TLoader::~TLoader() {
  Join();
  TLoader* self = this;
  // Cleared only while it still names this loader; one made since stays published.
  gLoader.compare_exchange_strong(self, nullptr);
  TMutexLock lock(&mQueueLock);
  mCurrent.reset();
  mUrgent.reset();
  mPending.clear();
  mFinished.clear();
}

TLoader* TLoader::Instance() { return gLoader.load(); }

bool TLoader::IsWorkerThread() const { return tWorkerOf == this; }

void TLoader::Run(const std::atomic<bool>* stopFlag) {
  tWorkerOf = this;
  mThreadNumber.store(GetThreadNumber());
  while (!stopFlag->load()) {
    mWake.Acquire();
    if (stopFlag->load()) break;
    TMutexLock work(&mWorkLock);
    LoadNext();
  }
  mWorkerEnded.store(true);
  tWorkerOf = nullptr;
}

void TLoader::RequestStop() {
  TThread::RequestStop();
  // Released after the flag is set: a worker woken earlier would find the flag clear and block in
  // Acquire again.
  mWake.Release();
}

// Leaves the asset loaded or failed. One already loaded is not read again, and one that failed
// before stays failed.
void TLoader::LoadInPlace(TAsset* asset) {
  if (asset->GetLoadState() == TAsset::kNotLoaded && asset->Load())
    asset->SetLoadState(TAsset::kLoaded);
  else if (asset->GetLoadState() != TAsset::kLoaded)
    asset->SetLoadState(TAsset::kFailed);
}

void TLoader::LoadNext() {
  std::shared_ptr<TAsset> asset;
  {
    TMutexLock lock(&mQueueLock);
    if (mUrgent) {
      mCurrent = std::move(mUrgent);
      mUrgent.reset();
    } else if (!mPending.empty()) {
      mCurrent = std::move(mPending.front());
      mPending.pop_front();
    }
    asset = mCurrent;
  }
  // An asset queued plainly and then urgently has one entry but two wakes; with nothing else
  // queued, the second pass ends here.
  if (!asset) return;

  LoadInPlace(asset.get());

  {
    TMutexLock lock(&mQueueLock);
    if (mHeld.load() || !mEnabled.load()) {
      // Loaded while the device was changing: load it again once that is over.
      asset->SetLoadState(TAsset::kNotLoaded);
      mPending.push_back(asset);
      // This load's wake is spent, so one is owed. Releasing it now would make the worker load and
      // put back the same asset over and over while mHeld is set.
      ++mPutBack;
    } else {
      mFinished.push_back(std::move(asset));
      mCurrent.reset();
    }
  }
  {
    std::lock_guard<std::mutex> done(mDoneLock);
    ++mLoadsDone;
  }
  mDone.notify_all();
}

// Call with mQueueLock held; it guards mPutBack.
void TLoader::AnnouncePutBacks() {
  if (mHeld.load() || !mEnabled.load()) return;
  for (; mPutBack > 0; --mPutBack) mWake.Release();
}

void TLoader::QueueLoad(const std::shared_ptr<TAsset>& asset, bool urgent) {
  if (!asset) return;
  if (!urgent) {
    TMutexLock lock(&mQueueLock);
    mHeld.store(false);
    AnnouncePutBacks();
    mPending.push_back(asset);
    mWake.Release();
    return;
  }
  if (IsWorkerThread()) {
    // Asked from inside a load: nobody else will load it while this load runs, so load it
    // now (unless it is the asset being loaded).
    {
      TMutexLock lock(&mQueueLock);
      // Its state is still not loaded, so loading it here would enter the same Load again.
      if (asset == mCurrent) return;
    }
    LoadInPlace(asset.get());
    return;
  }
  {
    TMutexLock lock(&mQueueLock);
    mHeld.store(false);
    AnnouncePutBacks();
    // An asset in mCurrent is being loaded or was put back into mPending, so it needs no second
    // entry, only the wait.
    if (asset != mCurrent) {
      // An earlier urgent asset keeps its place ahead of everything pending, so its waiter
      // still gets it.
      if (mUrgent && mUrgent != asset) mPending.push_front(std::move(mUrgent));
      mUrgent = asset;
      mPending.erase(std::remove(mPending.begin(), mPending.end(), asset), mPending.end());
    }
    mWake.Release();
  }
  WaitUrgent(asset);
}

namespace {
std::atomic<TLoaderDevice*> gDevice{nullptr};
}  // namespace

void TLoader::SetDevice(TLoaderDevice* device) { gDevice = device; }

void TLoader::WaitUrgent(const std::shared_ptr<TAsset>& asset) {
  // Read once and used until the wait ends, so the device must outlive it.
  TLoaderDevice* device = gDevice.load();
  TMutexReleaser releaser(device ? device->GetLock() : nullptr);
  int32_t suspendedMs = 0;
  while (asset->GetLoadState() == TAsset::kNotLoaded && !(device && device->IsNullDevice())) {
    // UpdateLoader serves the manager's own loader, creating one if needed, so it is called only
    // when that loader is this one.
    TAssetManager* manager = TAssetManager::Get();
    if (manager && manager->GetLoader() == this)
      manager->UpdateLoader();
    else
      ReleaseFinished();
    if (asset->GetLoadState() != TAsset::kNotLoaded) break;

    if (mWorkerEnded.load()) {
      DebugLog(str::Format("TLoader::QueueLoad: the loader has stopped; a %s was not loaded", asset->GetClassName()));
      break;
    }
    if (!mEnabled.load()) {
      bool ownSuspension;
      {
        TMutexLock lock(&mQueueLock);
        // The thread that suspended loading would be waiting for its own Resume, so it gives up at
        // once.
        ownSuspension = !mEnabled.load() && mSuspender == std::this_thread::get_id();
      }
      if (ownSuspension || suspendedMs >= kSuspendedWaitLimitMs) {
        DebugLog(str::Format("TLoader::QueueLoad: loading is suspended; gave up waiting for a %s (it stays queued)",
                             asset->GetClassName()));
        break;
      }
      // Counts rounds, not measured time: 200 suspended rounds in a row make 1000 ms.
      suspendedMs += kPollMs;
    } else {
      suspendedMs = 0;
    }
    // Until the worker finishes a load (this one, or one ahead of it), at most one poll period.
    std::unique_lock<std::mutex> done(mDoneLock);
    // A load that ends between the state check above and this read is already counted in seen; the
    // predicate's own state check catches it.
    const uint64_t seen = mLoadsDone;
    mDone.wait_for(done, std::chrono::milliseconds(kPollMs),
                   [&] { return mLoadsDone != seen || asset->GetLoadState() != TAsset::kNotLoaded; });
  }
  releaser.Relock();
}

void TLoader::AddFinished(const std::shared_ptr<TAsset>& asset) {
  TMutexLock lock(&mQueueLock);
  mFinished.push_back(asset);
}

void TLoader::ReleaseFinished() {
  if (IsWorkerThread()) return;
  std::vector<std::shared_ptr<TAsset>> finished;
  bool trim = false;
  {
    TMutexLock lock(&mQueueLock);
    finished.swap(mFinished);
    // The exchange runs only when nothing had finished, so otherwise the flag stays set for a
    // later call.
    if (!finished.empty() || mFreedElsewhere.exchange(false)) {
      mTrimDue = true;
      // Trimming waits for kQuietUpdatesBeforeTrim idle calls after this. Calls made while work is
      // queued neither count nor restart the count.
      mQuietUpdates = 0;
    } else if (mTrimDue && mPending.empty() && !mCurrent && !mUrgent && ++mQuietUpdates >= kQuietUpdatesBeforeTrim) {
      mTrimDue = false;
      trim = true;
    }
  }
  // The last references may go here, outside the queue lock.
  if (!trim) return;
  THeapPolicy::GiveBack();
}

void TLoader::Suspend() {
  {
    TMutexLock lock(&mQueueLock);
    if (!mEnabled.load()) return;
    mEnabled.store(false);
    mSuspender = std::this_thread::get_id();
  }
  // Waits out the load in flight, which finds mEnabled false and is put back. The lock stays taken
  // until Resume, and a repeated Suspend returns early, so one Resume ends it.
  mWorkLock.Lock(-1);
}

void TLoader::Resume() {
  {
    TMutexLock lock(&mQueueLock);
    if (mEnabled.load()) return;
    mEnabled.store(true);
    mSuspender = std::thread::id();
    AnnouncePutBacks();
  }
  mWorkLock.Unlock();
}

void TLoader::SetHeld(bool held) {
  TMutexLock lock(&mQueueLock);
  mHeld.store(held);
  // Does nothing while held; once the hold ends, it releases the owed wakes unless loading is
  // suspended, when Resume does so.
  AnnouncePutBacks();
}

}  // namespace QM50
