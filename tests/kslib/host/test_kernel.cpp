/*
 * Exercises Windows-style handles, semaphores, threads, priorities and thread-local slots as the
 * host provides them on Linux. Where a test must look at a thread before it ends, the thread polls
 * a shared gate that the test opens once those checks are done. Results come back through the
 * pointer given to CreateThread, which the test reads only after waiting for the thread.
 */
#include "host/win32/kernel.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

using namespace host;

TEST(HostKernel, BadHandlesFailWithInvalidHandle) {
  for (HANDLE h : {HANDLE(nullptr), reinterpret_cast<HANDLE>(~uintptr_t{0})}) {
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(CloseHandle(h), FALSE);
    EXPECT_EQ(ReleaseSemaphore(h, 1, nullptr), FALSE);
    EXPECT_EQ(ReleaseMutex(h), FALSE);
  }
  // A handle of the wrong kind is refused too.
  HANDLE sem = CreateSemaphoreA(0, 1);
  EXPECT_EQ(ReleaseMutex(sem), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(sem);
  EXPECT_FALSE(FormatSystemMessage(ERROR_INVALID_HANDLE).empty());
}

TEST(HostKernel, SemaphoreCountsAndLimit) {
  HANDLE s = CreateSemaphoreA(1, 2);
  ASSERT_NE(s, nullptr);
  long previous = -1;
  // The count goes from 1 to its limit of 2; previous receives the value before the release.
  EXPECT_EQ(ReleaseSemaphore(s, 1, &previous), TRUE);
  EXPECT_EQ(previous, 1);
  EXPECT_EQ(ReleaseSemaphore(s, 1, nullptr), FALSE);  // above the maximum
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  // The refused release left the count at 2, so two waits pass and the third times out.
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(s, 1), WAIT_TIMEOUT);
  CloseHandle(s);
  EXPECT_EQ(CreateSemaphoreA(3, 2), nullptr);
}

namespace {
std::atomic<int> gGate{0};
DWORD WaitForGate(void* param) {
  while (gGate.load() == 0) Sleep(1);
  *static_cast<DWORD*>(param) = GetCurrentThreadId();
  return 42;
}
// On Linux each thread has its own nice value, so the kernel's thread id is used.
int OwnNice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); }
DWORD RecordNiceAfterGate(void* param) {
  while (gGate.load() == 0) Sleep(1);
  *static_cast<int*>(param) = OwnNice();
  return 0;
}
}  // namespace

TEST(HostKernel, ThreadReportsExitCodeAfterItEnds) {
  // Closed again here, because a gate left at 1 by an earlier test would let the thread run
  // straight through.
  gGate = 0;
  DWORD seenId = 0, id = 0;
  HANDLE t = CreateThread(&WaitForGate, &seenId, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, GetCurrentThreadId());
  DWORD code = 0;
  EXPECT_EQ(GetExitCodeThread(t, &code), TRUE);
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
  gGate = 1;
  EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(GetExitCodeThread(t, &code), TRUE);
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(seenId, id);
  EXPECT_EQ(CloseHandle(t), TRUE);
}

TEST(HostKernel, LoweringThreadPriorityRaisesItsNiceValue) {
  const int parentNice = getpriority(PRIO_PROCESS, 0);
  // The lowering adds 5 and nice stops at 19: from 14 it just fits, from 15 it would be cut to 19
  // and miss the expected 20.
  if (parentNice > 14) GTEST_SKIP() << "process already runs at nice " << parentNice;
  gGate = 0;
  int childNice = -100;
  HANDLE t = CreateThread(&RecordNiceAfterGate, &childNice, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_NORMAL);
  // Done while the thread is held at the gate, so the nice value it records is the lowered one.
  EXPECT_EQ(SetThreadPriority(t, THREAD_PRIORITY_BELOW_NORMAL), TRUE);
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_BELOW_NORMAL);
  gGate = 1;
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  EXPECT_EQ(childNice, parentNice + 5);
  EXPECT_EQ(OwnNice(), parentNice);  // the caller's own priority is untouched
}

TEST(HostKernel, TlsSlotsAreSeparatePerThread) {
  const DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  int mine = 1, theirs = 2;
  EXPECT_EQ(TlsSetValue(slot, &mine), TRUE);
  struct Args {
    DWORD slot;
    int* value;
    // Starts as &mine, so a null afterwards proves that the thread wrote it and found its slot
    // empty.
    void* seenBefore;
  } args{slot, &theirs, &mine};
  HANDLE t = CreateThread(
      [](void* p) -> DWORD {
        auto* a = static_cast<Args*>(p);
        a->seenBefore = TlsGetValue(a->slot);
        TlsSetValue(a->slot, a->value);
        return 0;
      },
      &args, nullptr);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  EXPECT_EQ(args.seenBefore, nullptr);
  EXPECT_EQ(TlsGetValue(slot), &mine);
  EXPECT_EQ(TlsFree(slot), TRUE);
}
