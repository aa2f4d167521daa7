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

}  // namespace QM50
