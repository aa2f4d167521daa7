#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/prctl.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/base/heappolicy.h"

using namespace QM50;

// The policy is applied once per process: the application applies it at start, and a second
// call (a test harness, a benchmark that applies it as the game has it) changes nothing.
TEST(HeapPolicy, AppliesOnceAndGivesBackOnRequest) {
  THeapPolicy::Apply();
  EXPECT_TRUE(THeapPolicy::IsApplied());
  EXPECT_FALSE(THeapPolicy::Apply()) << "a second call applies nothing";
  std::thread other([] { EXPECT_FALSE(THeapPolicy::Apply()); });
  other.join();
  EXPECT_TRUE(THeapPolicy::IsApplied());

  const uint64_t before = THeapPolicy::GetGiveBackCountForTest();
  THeapPolicy::GiveBack();
  EXPECT_EQ(THeapPolicy::GetGiveBackCountForTest(), before + 1);
}

// The sanitizers put an allocator of their own in place of the C library's heap, whose settings
// and pages the tests below read: a sanitizer build runs them in a program built without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KS_HEAP_REPLACED 1
#endif

// What decides the start heap's large pages: the chosen values of the system's settings.
TEST(HeapPolicy, LargeStartPagesPayOnlyWhereTheMarkGivesThemWithoutCompactingOnTheSpot) {
  const char* const kMadvise = "always [madvise] never";
  struct Case {
    const char* enabled;
    const char* defrag;
    bool pays;
  };
  const Case cases[] = {
      {kMadvise, "always defer defer+madvise madvise [never]", true},
      {kMadvise, "always [defer] defer+madvise madvise never", true},
      {kMadvise, "always defer defer+madvise [madvise] never", false},  // a marked fault compacts
      {kMadvise, "always defer [defer+madvise] madvise never", false},
      {kMadvise, "[always] defer defer+madvise madvise never", false},
      {"[always] madvise never", "always [defer] defer+madvise madvise never", false},  // given without the mark
      {"always madvise [never]", "always [defer] defer+madvise madvise never", false},
      {"", "", false},  // a kernel without the settings
      {"always madvise never", "always [defer] defer+madvise madvise never", false},  // no choice named
      {kMadvise, "[defer", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(THeapPolicy::LargeStartPagesPay(c.enabled, c.defrag), c.pays) << c.enabled << " / " << c.defrag;
}

#if !defined(KS_HEAP_REPLACED)
namespace {

// Blocks held where the compiler cannot see them unused (a pair of malloc and free it could
// otherwise leave out).
void* volatile gHeld[2];

void* Touched(size_t bytes) {
  void* block = std::malloc(bytes);
  if (block) std::memset(block, 1, bytes);
  return block;
}

// The heap's mappings as /proc/self/smaps lists them: their flags and the KiB held in large
// pages.
struct HeapMapping {
  std::string flags;  // " rd wr ... " (each flag between spaces)
  long largePageKiB = 0;
};

std::vector<HeapMapping> HeapMappings() {
  std::ifstream smaps("/proc/self/smaps");
  std::vector<HeapMapping> heap;
  std::string line;
  bool inHeap = false;
  while (std::getline(smaps, line)) {
    const size_t space = line.find(' ');
    const bool header = space != std::string::npos && line.find('-') < space && std::isxdigit(uint8_t(line[0]));
    if (header) {
      inHeap = line.find("[heap]") != std::string::npos;
      if (inHeap) heap.emplace_back();
    } else if (inHeap && line.rfind("AnonHugePages:", 0) == 0) {
      heap.back().largePageKiB = std::atol(line.c_str() + 14);
    } else if (inHeap && line.rfind("VmFlags:", 0) == 0) {
      heap.back().flags = line.substr(8) + " ";
    }
  }
  return heap;
}

bool AnyMarkedForLargePages(const std::vector<HeapMapping>& heap) {
  for (const HeapMapping& m : heap)
    if (m.flags.find(" hg ") != std::string::npos) return true;
  return false;
}

long LargePageKiB(const std::vector<HeapMapping>& heap) {
  long kib = 0;
  for (const HeapMapping& m : heap) kib += m.largePageKiB;
  return kib;
}

// Whether a fresh block of `bytes` is mapped on its own rather than served from the heap (its
// free top given back first, so that a block the heap serves has to grow it).
bool MappedOnItsOwn(size_t bytes) {
  THeapPolicy::GiveBack();
  const size_t mappedBefore = mallinfo2().hblks;
  gHeld[0] = std::malloc(bytes);
  const bool mapped = mallinfo2().hblks == mappedBefore + 1;
  std::free(gHeld[0]);
  return mapped;
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

}  // namespace
#endif

// While a model is imported (a large load on any thread) the heap serves an import's arrays;
// the count of large loads keeps it so until the last one ends.
TEST(HeapPolicy, LargeLoadsServeImportArraysFromTheHeapUntilTheLastEnds) {
#if defined(KS_HEAP_REPLACED)
  GTEST_SKIP() << "the sanitizer's allocator replaces the C library's heap, whose settings this checks";
#else
  THeapPolicy::Apply();
  constexpr size_t kArray = size_t(3) << 20;
  EXPECT_TRUE(MappedOnItsOwn(kArray)) << "outside a large load";
  {
    const THeapPolicy::TLargeLoad outer;
    EXPECT_FALSE(MappedOnItsOwn(kArray)) << "in a large load";
    std::thread other([] {
      const THeapPolicy::TLargeLoad inner;
      EXPECT_FALSE(MappedOnItsOwn(kArray)) << "in a second large load on another thread";
    });
    other.join();
    EXPECT_FALSE(MappedOnItsOwn(kArray)) << "another thread's load ended; this one still runs";
  }
  EXPECT_TRUE(MappedOnItsOwn(kArray)) << "the last large load ended";
#endif
}

// What the C library does with the policy: outside a large load a decoded picture's block is
// mapped on its own (and goes back at free); in one, an import's arrays come from the heap, and
// only blocks beyond the load threshold are mapped.
TEST(HeapPolicy, BlocksComeFromTheHeapOrAMappingAsThePolicySays) {
#if defined(KS_HEAP_REPLACED)
  GTEST_SKIP() << "the sanitizer's allocator replaces the C library's heap, whose settings this checks";
#else
  THeapPolicy::Apply();
  THeapPolicy::GiveBack();  // past start-up: the heap's free top, grown at start, goes back
  struct Case {
    bool largeLoad;
    size_t bytes;
    bool mapped;
  };
  const Case cases[] = {
      {false, size_t(256) << 10, false},  // a small file's bytes
      {false, size_t(3) << 20, true},     // a decoded 1024 x 768 picture
      {true, size_t(3) << 20, false},     // an import's array
      {true, THeapPolicy::kLoadMmapThreshold - (size_t(64) << 10), false},
      {true, THeapPolicy::kLoadMmapThreshold + (size_t(1) << 20), true},
  };
  for (const Case& c : cases) {
    std::optional<THeapPolicy::TLargeLoad> load;
    if (c.largeLoad) load.emplace();
    const size_t mappedBefore = mallinfo2().hblks;
    gHeld[0] = std::malloc(c.bytes);
    ASSERT_NE(gHeld[0], nullptr);
    EXPECT_EQ(mallinfo2().hblks, mappedBefore + (c.mapped ? 1 : 0))
        << c.bytes << " bytes " << (c.largeLoad ? "in" : "outside") << " a large load";
    std::free(gHeld[0]);
  }
#endif
}

// What a large load freed inside the heap (below a block still held, so not at its top) goes
// back to the system at a give-back: the heap keeps blocks in its memory, not the pages they used.
TEST(HeapPolicy, GiveBackReturnsFreedPagesInsideTheHeap) {
#if defined(KS_HEAP_REPLACED)
  GTEST_SKIP() << "the sanitizer's allocator replaces the C library's heap, whose give-back this checks";
#else
  THeapPolicy::Apply();
  constexpr size_t kFreed = THeapPolicy::kLoadMmapThreshold / 4 * 3;  // a block the heap holds
  {
    const THeapPolicy::TLargeLoad load;
    gHeld[0] = Touched(kFreed);
    gHeld[1] = Touched(4096);  // above the freed block: the heap's top stays in use
  }
  ASSERT_NE(gHeld[0], nullptr);
  ASSERT_NE(gHeld[1], nullptr);
  std::free(gHeld[0]);
  const long held = ResidentKiB();
  THeapPolicy::GiveBack();
  const long after = ResidentKiB();
  std::free(gHeld[1]);
  EXPECT_GE(held - after, long(kFreed / 1024) * 3 / 4) << "resident " << held << " KiB before the give-back, " << after << " after";
#endif
}

// While the program starts, the heap's grown range is marked for large pages where the system
// gives them without compacting memory on the spot (its many small blocks then fault in 2 MiB at
// a time), and nowhere else; the first give-back unmarks it, so the rest of the run keeps small
// pages.
TEST(HeapPolicy, TheStartHeapTakesLargePagesWhereTheyPayUntilTheFirstGiveBack) {
#if defined(KS_HEAP_REPLACED)
  GTEST_SKIP() << "the sanitizer's allocator replaces the C library's heap, whose pages this checks";
#else
  if (!THeapPolicy::Apply()) GTEST_SKIP() << "an earlier test of this process applied the policy";
  std::string enabled, defrag;
  std::getline(std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"), enabled);
  std::getline(std::ifstream("/sys/kernel/mm/transparent_hugepage/defrag"), defrag);
  const bool refused = prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) == 1;
  const bool pays = THeapPolicy::LargeStartPagesPay(enabled, defrag) && !refused;
  SCOPED_TRACE("enabled: " + enabled + ", defrag: " + defrag + (refused ? ", refused to this process" : ""));
  EXPECT_EQ(THeapPolicy::IsStartHeapMarkedForTest(), pays);
  EXPECT_EQ(AnyMarkedForLargePages(HeapMappings()), pays);
  // Small blocks, as start-up makes them, fault in as large pages in the marked range.
  std::vector<void*> blocks;
  for (int i = 0; i < 128; ++i) blocks.push_back(Touched(size_t(64) << 10));
  if (pays) {
    EXPECT_GT(LargePageKiB(HeapMappings()), 0) << "8 MiB of small blocks took no large page";
  }
  for (void* block : blocks) std::free(block);

  THeapPolicy::GiveBack();
  EXPECT_FALSE(THeapPolicy::IsStartHeapMarkedForTest());
  EXPECT_FALSE(AnyMarkedForLargePages(HeapMappings()))
      << "a heap mapping stays marked for large pages after the give-back";
  THeapPolicy::GiveBack();  // a later give-back has nothing more to unmark
  EXPECT_FALSE(AnyMarkedForLargePages(HeapMappings()));
#endif
}
