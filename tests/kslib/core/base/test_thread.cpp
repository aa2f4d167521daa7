#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/debuglog.h"
#include "core/base/kssemaphore.h"
#include "core/base/kstls.h"
#include "core/base/mutex.h"
#include "core/base/thread.h"
#include "core/base/threadnumber.h"
#include "support/temp_folder.h"

using namespace QM50;

namespace {

// The main thread numbers itself first, as the program does at start-up.
class MainThreadNumber : public ::testing::Environment {
 public:
  void SetUp() override { SetThreadNumber(); }
};
const auto* const gMainThreadNumber = ::testing::AddGlobalTestEnvironment(new MainThreadNumber);

// Runs fn on a separate plain thread that first takes an SDK thread number of its own.
template <typename Fn>
void OnOtherThread(Fn fn) {
  std::thread t([&] {
    SetThreadNumber();
    fn();
  });
  t.join();
}

int OwnNice() { return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); }

// A worker that counts its loop passes and records what it saw; joins in its own destructor.
class CountingWorker : public TThread {
 public:
  explicit CountingWorker(int32_t priority = 0) { Start(priority); }
  ~CountingWorker() override { Join(); }

  void Run(const std::atomic<bool>* stopFlag) override {
    number = GetThreadNumber();
    while (!stopFlag->load()) {
      passes.fetch_add(1);
      std::this_thread::yield();
    }
    nice = OwnNice();
    returned = true;
  }

  std::atomic<int> passes{0};
  std::atomic<int32_t> number{-1};
  std::atomic<int> nice{-100};
  std::atomic<bool> returned{false};
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(Mutex, RecursiveLevelsHoldOutOtherThreads) {
  TMutex m;
  ASSERT_TRUE(m.Lock(-1));
  ASSERT_TRUE(m.Lock(-1));
  EXPECT_EQ(m.GetLockCount(), 2);
  EXPECT_EQ(m.GetOwner(), GetThreadNumber());

  m.Unlock();
  EXPECT_EQ(m.GetLockCount(), 1);
  bool otherGotIt = true;
  OnOtherThread([&] { otherGotIt = m.Lock(0); });
  EXPECT_FALSE(otherGotIt);

  m.Unlock();
  EXPECT_EQ(m.GetLockCount(), 0);
  int32_t otherNumber = -1;
  OnOtherThread([&] {
    otherGotIt = m.Lock(0);
    otherNumber = GetThreadNumber();
    if (otherGotIt) m.Unlock();
  });
  EXPECT_TRUE(otherGotIt);
  EXPECT_EQ(m.GetOwner(), otherNumber);  // the owner is never cleared
}

TEST(Mutex, LockFailsOnTimeoutWithBoundedWait) {
  TMutex m;
  OnOtherThread([&] {
    ASSERT_TRUE(m.Lock(-1));
    std::thread t([&] {
      SetThreadNumber();
      EXPECT_FALSE(m.Lock(0));
      EXPECT_FALSE(m.Lock(5));
      TMutexLock scoped(&m, 0);
      EXPECT_FALSE(scoped.IsLocked());
    });  // the failed scoped lock unlocks nothing on destruction
    t.join();
    EXPECT_EQ(m.GetLockCount(), 1);
    m.Unlock();
  });
  EXPECT_TRUE(m.Lock(0));
  m.Unlock();
}

TEST(Mutex, ScopedLockUnlocksOnce) {
  TMutex m;
  {
    TMutexLock a(&m);
    EXPECT_TRUE(a.IsLocked());
    {
      TMutexLock b(&m);
      EXPECT_EQ(m.GetLockCount(), 2);
      b.Unlock();
      EXPECT_EQ(m.GetLockCount(), 1);
    }  // b already unlocked: nothing more
    EXPECT_EQ(m.GetLockCount(), 1);
  }
  EXPECT_EQ(m.GetLockCount(), 0);
  TMutexLock none(nullptr);
  EXPECT_FALSE(none.IsLocked());
}

TEST(Mutex, ReleaserGivesUpOnlyTheCallersLevels) {
  struct Case {
    const char* name;
    int callerLevels;  // levels the caller holds
    bool otherHolds;   // another thread holds it instead
    int released;
  } cases[] = {
      {"held three times by the caller", 3, false, 3},
      {"held once by the caller", 1, false, 1},
      {"not held", 0, false, 0},
      {"held by another thread", 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMutex m;
    std::atomic<int> phase{0};
    std::thread holder;
    if (c.otherHolds) {
      holder = std::thread([&] {
        SetThreadNumber();
        m.Lock(-1);
        m.Lock(-1);
        phase = 1;
        while (phase.load() != 2) std::this_thread::yield();
        m.Unlock();
        m.Unlock();
      });
      while (phase.load() != 1) std::this_thread::yield();
    }
    for (int i = 0; i < c.callerLevels; ++i) ASSERT_TRUE(m.Lock(-1));

    TMutexReleaser releaser(&m);
    EXPECT_EQ(releaser.GetLevels(), c.released);
    if (c.callerLevels > 0) {
      // While released, another thread can take the lock.
      bool otherGotIt = false;
      OnOtherThread([&] {
        otherGotIt = m.Lock(0);
        if (otherGotIt) m.Unlock();
      });
      EXPECT_TRUE(otherGotIt);
    }
    if (c.otherHolds) {
      EXPECT_EQ(m.GetLockCount(), 2);  // untouched
    }

    releaser.Relock();
    EXPECT_EQ(releaser.GetLevels(), 0);
    if (c.callerLevels > 0) {
      EXPECT_EQ(m.GetLockCount(), c.callerLevels);
      EXPECT_EQ(m.GetOwner(), GetThreadNumber());
      bool otherGotIt = true;
      OnOtherThread([&] { otherGotIt = m.Lock(0); });
      EXPECT_FALSE(otherGotIt);
    }
    for (int i = 0; i < c.callerLevels; ++i) m.Unlock();
    if (c.otherHolds) {
      phase = 2;
      holder.join();
    }
  }
}

TEST(Mutex, AbandonedLockIsTakenAndLogged) {
  const TempFolder scratch("ks_mutexlog_");
  ASSERT_FALSE(scratch.path().empty());
  OpenLog(scratch.string().c_str());

  TMutex m;
  // A thread ends while holding two levels.
  OnOtherThread([&] {
    m.Lock(-1);
    m.Lock(-1);
  });
  EXPECT_TRUE(m.Lock(0));
  EXPECT_EQ(m.GetLockCount(), 1);  // the dead thread's levels are gone
  EXPECT_EQ(m.GetOwner(), GetThreadNumber());
  bool otherGotIt = true;
  OnOtherThread([&] { otherGotIt = m.Lock(0); });
  EXPECT_FALSE(otherGotIt);
  m.Unlock();
  EXPECT_EQ(m.GetLockCount(), 0);
  OnOtherThread([&] {
    otherGotIt = m.Lock(0);
    if (otherGotIt) m.Unlock();
  });
  EXPECT_TRUE(otherGotIt);

  const std::string log = ReadFile(GetLogFileName().c_str());
  EXPECT_NE(log.find("abandoned"), std::string::npos) << log;
  OpenLog(nullptr);
}

TEST(Mutex, UnlockWithoutHoldingKeepsTheCount) {
  TMutex m;
  ASSERT_TRUE(m.Lock(-1));
  OnOtherThread([&] { m.Unlock(); });
  EXPECT_EQ(m.GetLockCount(), 1);
  m.Unlock();
  EXPECT_EQ(m.GetLockCount(), 0);
  m.Unlock();  // not held at all
  EXPECT_EQ(m.GetLockCount(), 0);
}

TEST(Thread, StopFlagAndJoin) {
  CountingWorker w;
  while (w.passes.load() == 0) std::this_thread::yield();
  EXPECT_FALSE(w.ShouldStop());
  EXPECT_FALSE(w.returned.load());
  w.Join();
  EXPECT_TRUE(w.returned.load());
  EXPECT_FALSE(w.ShouldStop());  // cleared after the join
  // Joining again, after the body has returned, ends as well.
  w.Join();
  EXPECT_FALSE(w.ShouldStop());
}

TEST(Thread, WorkersAreNumberedInStartOrder) {
  EXPECT_EQ(GetThreadNumber(), 0);  // the main thread
  int32_t plain = -1;
  std::thread([&] { plain = GetThreadNumber(); }).join();
  EXPECT_EQ(plain, 0);  // a thread that never numbered itself

  std::vector<std::unique_ptr<CountingWorker>> workers;
  for (int i = 0; i < 4; ++i) workers.push_back(std::make_unique<CountingWorker>());
  for (auto& w : workers) {
    while (w->number.load() == -1) std::this_thread::yield();
  }
  const int32_t first = workers[0]->number.load();
  EXPECT_GE(first, 1);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(workers[i]->number.load(), first + i);
}

TEST(Thread, StartPriority) {
  const int base = getpriority(PRIO_PROCESS, 0);
  if (base > 10) GTEST_SKIP() << "process already runs at nice " << base;
  struct Case {
    int32_t priority;
    int nice;
  } cases[] = {{0, base}, {5, base}, {-1, base + 5}, {-2, 19}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.priority);
    auto w = std::make_unique<CountingWorker>(c.priority);
    w->Join();
    EXPECT_EQ(w->nice.load(), c.nice);
  }
}

namespace {

// A worker that sleeps on a semaphore between jobs and wakes for a stop request, as the
// loader does.
class QueueWorker : public TThread {
 public:
  QueueWorker() { Start(-1); }
  ~QueueWorker() override { Join(); }

  void RequestStop() override {
    TThread::RequestStop();
    wake.Release();
  }
  void Run(const std::atomic<bool>* stopFlag) override {
    for (;;) {
      wake.Acquire();
      if (stopFlag->load()) break;
      done.fetch_add(1);
    }
  }
  void Post() { wake.Release(); }

  TKsSemaphore wake;
  std::atomic<int> done{0};
};

// Forgets to join: the base destructor must still stop the thread. (Its body touches no
// member: those are gone by the time the base destructor runs.)
std::atomic<bool> gForgetfulRunning{false};
std::atomic<bool> gForgetfulReturned{false};
class ForgetfulWorker : public TThread {
 public:
  ForgetfulWorker() { Start(0); }
  void Run(const std::atomic<bool>* stopFlag) override {
    gForgetfulRunning.store(true);
    while (!stopFlag->load()) std::this_thread::yield();
    gForgetfulReturned.store(true);
  }
};

class NeverStarted : public TThread {
 public:
  void Run(const std::atomic<bool>*) override {}
};

}  // namespace

TEST(Thread, SemaphoreWakesWorkerForEachPostAndForStop) {
  auto w = std::make_unique<QueueWorker>();
  for (int i = 0; i < 5; ++i) w->Post();
  while (w->done.load() < 5) std::this_thread::yield();
  w.reset();  // joins through the overridden RequestStop; would hang without it

  TKsSemaphore s;
  s.Release();
  s.Release();
  s.Acquire();
  s.Acquire();  // counts were kept: no wait
}

TEST(Thread, BaseDestructorStopsAnUnjoinedThread) {
  {
    ForgetfulWorker w;
    while (!gForgetfulRunning.load()) std::this_thread::yield();
  }
  EXPECT_TRUE(gForgetfulReturned.load());

  NeverStarted idle;
  idle.Join();  // no thread: returns at once
  EXPECT_FALSE(idle.ShouldStop());
}

TEST(Thread, TlsSlotIsPerThread) {
  TKsTLS slot;
  EXPECT_EQ(slot.GetValue(), 0u);
  slot.SetValue(7);
  uint32_t seen = 99;
  std::thread([&] {
    seen = slot.GetValue();
    slot.SetValue(8);
  }).join();
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(slot.GetValue(), 7u);
}
