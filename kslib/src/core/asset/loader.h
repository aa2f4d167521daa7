#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/asset/asset.h"
#include "core/base/kssemaphore.h"
#include "core/base/mutex.h"
#include "core/base/thread.h"

namespace QM50 {

// The background loader: one worker thread that runs TAsset::Load of queued assets, one per
// wake-up, so assets load while the game keeps drawing.
//
// An urgent request jumps the queue and the requesting thread polls until the asset has
// loaded or failed; while it polls it gives up every level of the renderer lock it holds,
// because a load on the worker may need that lock. Loaded assets are parked in a finished
// list and dropped by another thread, so that no asset dies on the worker.
//
// The renderer suspends the worker while the graphics device is unavailable (Suspend, Resume),
// and the platform holds loads back while the display mode changes or the device resets
// (SetHeld); a load that ends meanwhile goes back into the queue.
//
// The drawing device as the loader sees it while a thread waits for an urgent asset: the lock
// the waiter gives up meanwhile (the loads may need it), and whether the device draws nothing
// ("gfxnull"), when the wait ends at once. The renderer provides it.
class TLoaderDevice {
 public:
  virtual ~TLoaderDevice() = default;
  virtual TMutex* GetLock() = 0;
  virtual bool IsNullDevice() = 0;
};

// Locks: the worker holds the work lock for each load and takes the queue lock briefly inside
// it; other threads take only the queue lock, or (Suspend, Resume) the queue lock briefly and
// then the work lock, never both at once.
class TLoader : public TThread {
 public:
  // How long an urgent wait keeps polling while loading is suspended before it gives up.
  static constexpr int32_t kSuspendedWaitLimitMs = 1000;

  // Records itself as the single loader and starts the worker (below normal priority).
  TLoader();
  ~TLoader() override;

  // The single loader, null before one exists.
  static TLoader* Instance();
  // The device urgent waits work with; none (null) means no lock to give up.
  static void SetDevice(TLoaderDevice* device);

  void Run(const std::atomic<bool>* stopFlag) override;
  // Also wakes a sleeping worker.
  void RequestStop() override;

  // Queues the asset; urgent puts it ahead of everything pending and waits for it. Every
  // request clears held. An urgent request made on the worker itself (from inside a load)
  // loads the asset at once, unless it is the asset being loaded.
  void QueueLoad(const std::shared_ptr<TAsset>& asset, bool urgent);
  void AddFinished(const std::shared_ptr<TAsset>& asset);
  // Drops the loader's references to finished loads; does nothing on the worker. Called once a
  // frame: after a run of loads, once the queue has stayed empty for kQuietUpdatesBeforeTrim
  // calls, the heap memory the loads and the things they replaced freed goes back to the system
  // (the C library keeps it otherwise: the device raises its trim threshold).
  void ReleaseFinished();
  static constexpr int32_t kQuietUpdatesBeforeTrim = 30;
  // Heap memory was freed outside the loads (a picture decoded at its first draw frees its
  // decoding buffers on the drawing thread): it goes back as a load's does. Any thread.
  void NoteFreedMemory() { mFreedElsewhere.store(true); }

  // Device unavailable: clears enabled, then takes the work lock (waiting for a load in
  // progress). Resume, on the same thread, sets enabled and gives the work lock back.
  void Suspend();
  void Resume();
  bool IsEnabled() const { return mEnabled.load(); }
  // Loads that end while held go back into the queue; clearing it (or any request) lets them
  // load again.
  void SetHeld(bool held);
  bool IsHeld() const { return mHeld.load(); }

  // The worker's SDK thread number, -1 before it started.
  int32_t GetWorkerThreadNumber() const { return mThreadNumber.load(); }
  bool IsWorkerThread() const;
  TMutex* GetWorkLock() { return &mWorkLock; }
  TMutex* GetQueueLock() { return &mQueueLock; }

  // Runs a load with the loader's state rules on the calling thread: a not-loaded asset
  // becomes loaded or failed; a loaded one stays loaded, a failed one is not retried.
  static void LoadInPlace(TAsset* asset);

 private:
  void LoadNext();
  void WaitUrgent(const std::shared_ptr<TAsset>& asset);
  // Wakes the worker once for every load put back while held or suspended, once loading may
  // go on. Called with the queue lock held.
  void AnnouncePutBacks();

  TMutex mWorkLock;
  TMutex mQueueLock;
  TKsSemaphore mWake;
  std::atomic<int32_t> mThreadNumber{-1};
  std::atomic<bool> mEnabled{true};
  std::atomic<bool> mHeld{false};
  std::atomic<bool> mWorkerEnded{false};
  int32_t mPutBack = 0;
  std::thread::id mSuspender;
  std::shared_ptr<TAsset> mCurrent;
  std::shared_ptr<TAsset> mUrgent;
  std::deque<std::shared_ptr<TAsset>> mPending;
  std::vector<std::shared_ptr<TAsset>> mFinished;
  // Counts the worker's finished loads, so a waiter for an urgent load wakes when one ends
  // instead of at its next poll.
  std::mutex mDoneLock;
  std::condition_variable mDone;
  uint64_t mLoadsDone = 0;
  // Guarded by the queue lock: loads finished since the last trim, and the quiet updates since.
  bool mTrimDue = false;
  int32_t mQuietUpdates = 0;
  std::atomic<bool> mFreedElsewhere{false};
};

}  // namespace QM50
