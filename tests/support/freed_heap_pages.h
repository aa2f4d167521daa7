#pragma once

// Freed memory inside the C library's heap, to see whether the program gave it back to the
// system: blocks are taken from the C library's own heap (also under the address sanitizer,
// whose allocator serves malloc itself but leaves that heap to malloc_trim), filled, and every
// other one freed, so each freed block lies between two blocks still held. The C library keeps
// such free pages mapped and resident until the heap is trimmed.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

extern "C" void* __libc_malloc(size_t size);
extern "C" void __libc_free(void* block);

namespace heap_pages {

class TFreedHeapPages {
 public:
  // Below the heap's mmap thresholds (the C library's default and the program's), so the blocks
  // come from the heap itself.
  static constexpr size_t kBlock = size_t(96) << 10;
  static constexpr int kBlocks = 16;

  TFreedHeapPages() {
    for (int i = 0; i < 2 * kBlocks + 1; ++i) {
      void* block = __libc_malloc(kBlock);
      if (block) std::memset(block, 0x5A, kBlock);
      mBlocks.push_back(block);
    }
    for (int i = 1; i < 2 * kBlocks + 1; i += 2) {
      __libc_free(mBlocks[i]);
      mFreed.push_back(MiddlePage(mBlocks[i]));
      mBlocks[i] = nullptr;
    }
  }
  ~TFreedHeapPages() {
    for (void* block : mBlocks) __libc_free(block);
  }
  TFreedHeapPages(const TFreedHeapPages&) = delete;
  TFreedHeapPages& operator=(const TFreedHeapPages&) = delete;

  // How many of the freed blocks still hold their middle page in memory (kBlocks until the heap
  // is trimmed, 0 after).
  int Resident() const {
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    int resident = 0;
    for (uintptr_t at : mFreed) {
      unsigned char state = 0;
      if (at != 0 && mincore(reinterpret_cast<void*>(at), page, &state) == 0 && (state & 1) != 0) ++resident;
    }
    return resident;
  }

 private:
  static uintptr_t MiddlePage(void* block) {
    if (!block) return 0;
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    return (uintptr_t(block) + kBlock / 2) & ~(page - 1);
  }

  std::vector<void*> mBlocks;
  std::vector<uintptr_t> mFreed;
};

}  // namespace heap_pages
