#include "core/base/heappolicy.h"

#include <malloc.h>

#include <atomic>
#include <mutex>

#include "core/base/debuglog.h"
#include "core/base/str.h"

namespace QM50 {

namespace {
std::once_flag gApplyOnce;
std::atomic<bool> gApplied{false};
std::atomic<uint64_t> gGiveBacks{0};
// Large loads running now, and the mmap threshold set last; under gLargeLoadLock.
std::mutex gLargeLoadLock;
int gLargeLoads = 0;
size_t gMmapThreshold = 0;
}  // namespace

bool THeapPolicy::Apply() {
  bool appliedNow = false;
  std::call_once(gApplyOnce, [&] {
    // Setting either threshold also stops the C library moving them itself.
    const bool ok = mallopt(M_ARENA_MAX, kArenas) != 0 && mallopt(M_TRIM_THRESHOLD, int(kTrimThreshold)) != 0 &&
                    mallopt(M_MMAP_THRESHOLD, int(kMmapThreshold)) != 0;
#if defined(__SANITIZE_ADDRESS__)
    (void)ok;  // the sanitizer's allocator refuses every setting: nothing to report
#else
    if (!ok) DebugLog(str("The C library refused a heap setting; the heap keeps its defaults"));
#endif
    {
      std::lock_guard<std::mutex> lock(gLargeLoadLock);
      gMmapThreshold = kMmapThreshold;
    }
    gApplied.store(true);
    appliedNow = true;
  });
  return appliedNow;
}

bool THeapPolicy::IsApplied() { return gApplied.load(); }

void THeapPolicy::GiveBack() {
  malloc_trim(0);
  gGiveBacks.fetch_add(1);
}

uint64_t THeapPolicy::GetGiveBackCountForTest() { return gGiveBacks.load(); }

// The C library reads the threshold under its heap's lock, which mallopt takes as well: a
// change made while other threads allocate is seen whole by each allocation.
THeapPolicy::TLargeLoad::TLargeLoad() {
  if (!gApplied.load()) return;
  std::lock_guard<std::mutex> lock(gLargeLoadLock);
  mRaised = true;
  if (gLargeLoads++ > 0) return;
  mallopt(M_MMAP_THRESHOLD, int(kLoadMmapThreshold));
  gMmapThreshold = kLoadMmapThreshold;
}

THeapPolicy::TLargeLoad::~TLargeLoad() {
  if (!mRaised) return;
  std::lock_guard<std::mutex> lock(gLargeLoadLock);
  if (--gLargeLoads > 0) return;
  mallopt(M_MMAP_THRESHOLD, int(kMmapThreshold));
  gMmapThreshold = kMmapThreshold;
}

size_t THeapPolicy::GetMmapThresholdForTest() {
  std::lock_guard<std::mutex> lock(gLargeLoadLock);
  return gMmapThreshold;
}

}  // namespace QM50
