#pragma once

#include <cstddef>
#include <cstdint>

namespace QM50 {

// How the program's C library heap is run, in one place: the application applies it once at
// start (before any thread of its own or the device exists) and asks it to give memory back at
// the moments a large amount was just freed (after the first frame, after a batch of loads).
// - Free memory at the top of the heap stays up to kTrimThreshold between those moments: the
//   GL driver takes and frees megabytes of scratch memory for every large draw, and with the
//   C library's default trimming each frame gave it back and faulted it in again.
// - Blocks below kMmapThreshold come from the heap: a load (a model's arrays, a scene file's
//   messages) reuses the heap's memory instead of mapping, faulting in and unmapping each
//   block (at 128 KiB a COLLADA import took ten times as long). Larger blocks (decoded
//   pictures, the driver's texture storage) are still mapped each on its own and go back to
//   the system when freed: in the heap they stayed until the next give-back, and the first
//   scene held 5 to 11 MiB more at 4 and 32 MiB (at 512 KiB the import was slow again).
// - Every thread shares one heap: the C library never gives back the top of a thread's own
//   heap below the trim threshold (nor does malloc_trim), so what the loader's or the sound's
//   threads freed stayed held; in the one heap GiveBack reaches it.
class THeapPolicy {
 public:
  static constexpr size_t kTrimThreshold = size_t(256) << 20;
  static constexpr size_t kMmapThreshold = size_t(1) << 20;
  static constexpr int kArenas = 1;

  // Applies the settings the first time it is called; later calls change nothing. True when
  // this call applied them (a setting the C library refuses is logged).
  static bool Apply();
  static bool IsApplied();
  // Gives the heap's free memory back to the system (its top and the free pages inside it).
  static void GiveBack();
  static uint64_t GetGiveBackCountForTest();
};

}  // namespace QM50
