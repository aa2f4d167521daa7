#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace QM50 {

// How the program's C library heap is run, in one place: the application applies it once at
// start (before any thread of its own or the device exists) and asks it to give memory back at
// the moments a large amount was just freed (after the first frame, after a batch of loads).
// - Free memory at the top of the heap stays up to kTrimThreshold between those moments: the
//   GL driver takes and frees megabytes of scratch memory for every large draw, which the C
//   library's default trimming would give back and fault in again each frame.
// - Blocks below kMmapThreshold come from the heap: a scene file's messages, the device's
//   small buffers. Larger blocks (decoded pictures, the driver's texture storage) are mapped
//   each on its own and go back to the system when freed; kept in the heap they would stay
//   held where the give-backs do not reach.
// - While a model is imported (TLargeLoad), blocks up to kLoadMmapThreshold come from the
//   heap as well: an import makes and frees arrays of several MiB, and mapping, faulting in and
//   unmapping each one costs more than the import itself. What the import freed stays in the
//   heap's free lists; the give-back after the run of loads returns its pages (the free pages
//   inside the heap as well as its top).
// - Every thread shares one heap: the C library never gives back the top of a thread's own
//   heap below the trim threshold (nor does malloc_trim), so what the loader's or the sound's
//   threads freed would stay held; in the one heap GiveBack reaches it.
// - While the program starts, the heap may be served from large (2 MiB) pages: start-up makes
//   many small blocks (the GL driver's shader compiles, the scripts, the menu), and each first
//   touch of a fresh 4 KiB page is a fault of its own. That pays only where a marked range gets
//   large pages without its faults compacting memory on the spot: the system gives them to the
//   ranges that ask (enabled "madvise") and its faults do not wait for compaction (defrag
//   "defer" or "never"). Under the other defrag settings a marked fault compacts memory itself
//   when no free large page is at hand, which can stall the start longer than the small faults
//   take; under enabled "always" the heap gets large pages without the mark
//   (LargeStartPagesPay). Where it pays, Apply grows the heap by kStartHeap at once (a block
//   taken and freed, which the trim threshold keeps as the heap's free top) and marks that
//   range for large pages; the first give-back (after the first frame) unmarks it before it
//   returns the free pages, so the rest of the run keeps small pages and no large page is held
//   for a few bytes. Until then that free top serves large blocks too (the C library maps a
//   block only when the heap would have to grow for it).
class THeapPolicy {
 public:
  static constexpr size_t kTrimThreshold = size_t(256) << 20;
  static constexpr size_t kMmapThreshold = size_t(1) << 20;
  static constexpr size_t kLoadMmapThreshold = size_t(32) << 20;
  static constexpr int kArenas = 1;
  static constexpr size_t kStartHeap = size_t(30) << 20;

  // Applies the settings the first time it is called; later calls change nothing. True when
  // this call applied them (a setting the C library refuses is logged).
  static bool Apply();
  static bool IsApplied();
  // Gives the heap's free memory back to the system (its top and the free pages inside it).
  static void GiveBack();
  static uint64_t GetGiveBackCountForTest();

  // While one lives on any thread, the mmap threshold is kLoadMmapThreshold (once the policy is
  // applied; a process that never applied it keeps the C library's own heap).
  class TLargeLoad {
   public:
    TLargeLoad();
    ~TLargeLoad();
    TLargeLoad(const TLargeLoad&) = delete;
    TLargeLoad& operator=(const TLargeLoad&) = delete;

   private:
    bool mRaised = false;
  };
  // Whether the start heap's large pages pay on a system whose transparent huge pages are set
  // so: the texts of /sys/kernel/mm/transparent_hugepage/enabled and .../defrag, each naming
  // its chosen value in brackets ("always [madvise] never"). False when either names none.
  static bool LargeStartPagesPay(std::string_view enabled, std::string_view defrag);
  // Whether the heap's start-up range is marked for large pages now (from Apply to the first
  // give-back; never where they do not pay, nor where the system refused the mark).
  static bool IsStartHeapMarkedForTest();
};

}  // namespace QM50
