#include "core/base/heappolicy.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include "core/base/debuglog.h"
#include "core/base/str.h"

namespace QM50 {

namespace {
std::once_flag gApplyOnce;
std::atomic<bool> gApplied{false};
std::atomic<uint64_t> gGiveBacks{0};
// Large loads running now; under gLargeLoadLock.
std::mutex gLargeLoadLock;
int gLargeLoads = 0;
// The heap's range marked for large pages while the program starts ([begin, end), 2 MiB
// aligned; empty when none is); under gLargeLoadLock.
uintptr_t gStartHeapBegin = 0, gStartHeapEnd = 0;

constexpr uintptr_t kLargePage = uintptr_t(2) << 20;

// The value chosen in a setting's text ("always [madvise] never": "madvise"); empty when none is.
std::string_view Chosen(std::string_view setting) {
  const size_t open = setting.find('[');
  const size_t close = setting.find(']', open);
  if (open == std::string_view::npos || close == std::string_view::npos) return {};
  return setting.substr(open + 1, close - open - 1);
}

// The first line of one of the system's transparent huge page settings; empty when there is none.
std::string LargePageSetting(const char* name) {
  std::string line;
  std::getline(std::ifstream(std::string("/sys/kernel/mm/transparent_hugepage/") + name), line);
  return line;
}

// Whether this process may mark the start heap for large pages: the system's settings say they
// pay, and the process was not started with them refused (PR_SET_THP_DISABLE, inherited).
bool StartHeapTakesLargePages() {
  if (prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) == 1) return false;
  return THeapPolicy::LargeStartPagesPay(LargePageSetting("enabled"), LargePageSetting("defrag"));
}

// Grows the heap by THeapPolicy::kStartHeap and marks the grown range for large pages (the
// thresholds are set already: the block comes from the heap's top, and its freeing keeps the
// range as the heap's free top). Nothing is marked when the heap did not grow to hold it (an
// allocator of another kind, a heap that cannot grow in place).
void MarkStartHeap() {
  const uintptr_t before = uintptr_t(sbrk(0));
  mallopt(M_MMAP_THRESHOLD, int(THeapPolicy::kLoadMmapThreshold));
  void* volatile block = std::malloc(THeapPolicy::kStartHeap);  // volatile: taken and freed for its effect
  mallopt(M_MMAP_THRESHOLD, int(THeapPolicy::kMmapThreshold));
  const uintptr_t after = uintptr_t(sbrk(0));
  const uintptr_t at = uintptr_t(block);
  const bool fromTop = at != 0 && before != uintptr_t(-1) && after > before && at < after &&
                       at + THeapPolicy::kStartHeap <= after;
  std::free(block);
  if (!fromTop) return;
  const uintptr_t begin = (before + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = after & ~(kLargePage - 1);
  if (end <= begin || madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE) != 0) return;
  gStartHeapBegin = begin;
  gStartHeapEnd = end;
}

// Ends the start-up's large pages: the range keeps small pages from now on (what is still
// mapped of it; the heap's top may have been given back, and the system marks the part that is
// mapped). The large pages already made stay until the give-back that follows returns their
// free parts.
void UnmarkStartHeap() {
  if (gStartHeapEnd == 0) return;
  const uintptr_t top = uintptr_t(sbrk(0));
  const uintptr_t end = std::min(gStartHeapEnd, (top + kLargePage - 1) & ~(kLargePage - 1));
  if (end > gStartHeapBegin)
    madvise(reinterpret_cast<void*>(gStartHeapBegin), end - gStartHeapBegin, MADV_NOHUGEPAGE);
  gStartHeapBegin = gStartHeapEnd = 0;
}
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
      if (ok && StartHeapTakesLargePages()) MarkStartHeap();
    }
    gApplied.store(true);
    appliedNow = true;
  });
  return appliedNow;
}

bool THeapPolicy::IsApplied() { return gApplied.load(); }

void THeapPolicy::GiveBack() {
  {
    std::lock_guard<std::mutex> lock(gLargeLoadLock);
    UnmarkStartHeap();
  }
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
}

THeapPolicy::TLargeLoad::~TLargeLoad() {
  if (!mRaised) return;
  std::lock_guard<std::mutex> lock(gLargeLoadLock);
  if (--gLargeLoads > 0) return;
  mallopt(M_MMAP_THRESHOLD, int(kMmapThreshold));
}

bool THeapPolicy::IsStartHeapMarkedForTest() {
  std::lock_guard<std::mutex> lock(gLargeLoadLock);
  return gStartHeapEnd != 0;
}

// "madvise": only a range marked for them gets large pages, so the mark is what gives them (under
// "always" the heap has them anyway, and the mark would only subject its faults to the stricter
// compaction of marked ranges). "defer" and "never": a fault takes a free large page or falls back
// to a small one at once, leaving compaction to the background; under "always", "madvise" and
// "defer+madvise" a fault in a marked range compacts memory itself when no large page is free.
bool THeapPolicy::LargeStartPagesPay(std::string_view enabled, std::string_view defrag) {
  const std::string_view defragChosen = Chosen(defrag);
  return Chosen(enabled) == "madvise" && (defragChosen == "defer" || defragChosen == "never");
}

}  // namespace QM50
