// The background loader driven with real threads: queue order, urgent requests, holding,
// suspension and the renderer lock.

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/asset/asset.h"
#include "core/asset/assetmanager.h"
#include "core/base/debuglog.h"
#include "core/asset/loader.h"
#include "core/render/renderer.h"
#include "core/base/threadnumber.h"
#include "support/freed_heap_pages.h"
#include "support/script_util.h"
#include "support/waits.h"

using namespace QM50;

namespace {

// Waits (polling) until the condition holds; false after a generous bound, so that a broken
// loader fails the test instead of hanging it.
bool WaitFor(const std::function<bool()>& condition) { return waits::WaitUntil(condition, 0, 300, 1); }

class TGate {
 public:
  void Open() {
    std::lock_guard<std::mutex> lock(mMutex);
    mOpen = true;
    mChanged.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait(lock, [this] { return mOpen; });
  }

 private:
  std::mutex mMutex;
  std::condition_variable mChanged;
  bool mOpen = false;
};

// Load order shared by the probes of one test.
struct TJournal {
  void Add(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex);
    order.push_back(name);
  }
  std::vector<std::string> Order() {
    std::lock_guard<std::mutex> lock(mutex);
    return order;
  }
  std::mutex mutex;
  std::vector<std::string> order;
};

// An asset that records its loads; its load can wait at a gate, take the renderer lock or run
// a callback first.
class TProbe : public TAsset {
 public:
  TProbe(std::string name, TJournal* journal) : name(std::move(name)), journal(journal) {}
  ~TProbe() override {
    if (destroyedOn) *destroyedOn = std::this_thread::get_id();
  }
  bool Load() override {
    loadThread = std::this_thread::get_id();
    entered = true;
    if (gate) gate->Wait();
    if (takeRendererLock) TMutexLock lock(TRenderer::Instance()->GetLock());
    if (during) during();
    journal->Add(name);
    ++loads;
    return true;
  }

  std::string name;
  TJournal* journal;
  TGate* gate = nullptr;
  bool takeRendererLock = false;
  std::function<void()> during;
  std::atomic<bool> entered{false};
  std::atomic<int> loads{0};
  std::thread::id loadThread;
  std::thread::id* destroyedOn = nullptr;
};

class LoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TRenderer::Instance()->SetDeviceReady(true);
    manager = std::make_unique<TAssetManager>();
    manager->UpdateLoader();
    loader = TLoader::Instance();
    ASSERT_NE(loader, nullptr);
    ASSERT_EQ(loader, manager->GetLoader());
  }
  void TearDown() override {
    manager.reset();
    EXPECT_EQ(TLoader::Instance(), nullptr);
    EXPECT_EQ(TRenderer::Instance()->GetLock()->GetLockCount(), 0);
  }

  std::shared_ptr<TProbe> Probe(const std::string& name) { return std::make_shared<TProbe>(name, &journal); }
  static bool Loaded(const std::shared_ptr<TProbe>& p) { return p->GetLoadState() == TAsset::kLoaded; }
  // Waits until the worker has finished what it is doing (it holds the work lock for a load).
  void Idle() {
    loader->GetWorkLock()->Lock(-1);
    loader->GetWorkLock()->Unlock();
  }

  script_test::TScratch scratch;  // debug log
  TJournal journal;
  std::unique_ptr<TAssetManager> manager;
  TLoader* loader = nullptr;
};

TEST_F(LoaderTest, QueuedLoadsRunInOrderAndDieOffTheWorker) {
  TGate gate;
  std::thread::id destroyedOn;
  auto a = Probe("A"), b = Probe("B"), c = Probe("C");
  a->gate = &gate;
  c->destroyedOn = &destroyedOn;
  for (const auto& p : {a, b, c}) p->RequestLoad(false);
  ASSERT_TRUE(WaitFor([&] { return a->entered.load(); }));
  EXPECT_EQ(b->GetLoadState(), TAsset::kNotLoaded);
  gate.Open();
  ASSERT_TRUE(WaitFor([&] { return Loaded(a) && Loaded(b) && Loaded(c); }));
  Idle();
  EXPECT_EQ(journal.Order(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_NE(a->loadThread, std::this_thread::get_id());
  EXPECT_GE(loader->GetWorkerThreadNumber(), 0);
  EXPECT_FALSE(loader->IsWorkerThread());

  // Finished loads are parked until a thread other than the worker lets them go.
  std::weak_ptr<TAsset> weak = c;
  c.reset();
  EXPECT_FALSE(weak.expired());
  manager->UpdateLoader();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(destroyedOn, std::this_thread::get_id());
}

// The main thread holds the renderer lock at two levels; the probe being loaded needs that
// lock, so an urgent wait that kept it would never end.
TEST_F(LoaderTest, UrgentRequestJumpsTheQueueAndGivesUpTheRendererLock) {
  struct Case {
    const char* urgent;
    std::vector<std::string> order;
  } cases[] = {
      {"C", {"A", "C", "B"}},  // C jumps ahead of B
      {"A", {"A", "B", "C"}},  // the asset being loaded is not queued again
  };
  for (const Case& c : cases) {
    journal.order.clear();
    auto a = Probe("A"), b = Probe("B"), cc = Probe("C");
    a->takeRendererLock = true;
    TMutex* rendererLock = TRenderer::Instance()->GetLock();
    rendererLock->Lock(-1);
    rendererLock->Lock(-1);
    for (const auto& p : {a, b, cc}) p->RequestLoad(false);
    ASSERT_TRUE(WaitFor([&] { return a->entered.load(); }));

    const auto urgent = std::string(c.urgent) == "A" ? a : cc;
    urgent->RequestLoadNow();
    EXPECT_EQ(urgent->GetLoadState(), TAsset::kLoaded) << c.urgent;
    EXPECT_EQ(rendererLock->GetLockCount(), 2);
    EXPECT_EQ(rendererLock->GetOwner(), GetThreadNumber());
    rendererLock->Unlock();
    rendererLock->Unlock();

    ASSERT_TRUE(WaitFor([&] { return Loaded(a) && Loaded(b) && Loaded(cc); }));
    Idle();
    EXPECT_EQ(journal.Order(), c.order) << c.urgent;
    EXPECT_EQ(cc->loads, 1);
    EXPECT_EQ(a->loads, 1);
  }
}

TEST_F(LoaderTest, UrgentRequestFromInsideALoadLoadsAtOnce) {
  auto outer = Probe("outer"), inner = Probe("inner");
  int innerStateSeen = -1;
  outer->during = [&] {
    inner->RequestLoadNow();
    innerStateSeen = inner->GetLoadState();
    outer->RequestLoadNow();  // the asset being loaded: nothing to do, and no wait
  };
  outer->RequestLoadNow();
  EXPECT_EQ(outer->GetLoadState(), TAsset::kLoaded);
  EXPECT_EQ(innerStateSeen, TAsset::kLoaded);
  EXPECT_EQ(inner->loadThread, outer->loadThread);
  Idle();
  EXPECT_EQ(journal.Order(), (std::vector<std::string>{"inner", "outer"}));
  EXPECT_EQ(outer->loads, 1);
}

// A load that ends while loading is held goes back into the queue and loads again once the
// hold is over, whether a new request or the platform lifts it.
TEST_F(LoaderTest, LoadsEndingWhileHeldLoadAgainAfterwards) {
  for (const bool byRequest : {false, true}) {
    journal.order.clear();
    TGate gate;
    auto a = Probe("A"), b = Probe("B");
    a->gate = &gate;
    a->RequestLoad(false);
    ASSERT_TRUE(WaitFor([&] { return a->entered.load(); }));
    loader->SetHeld(true);
    gate.Open();
    ASSERT_TRUE(WaitFor([&] { return a->loads.load() == 1; }));
    Idle();
    EXPECT_EQ(a->GetLoadState(), TAsset::kNotLoaded);

    if (byRequest) {
      b->RequestLoad(false);
      EXPECT_FALSE(loader->IsHeld());
    } else {
      loader->SetHeld(false);
    }
    ASSERT_TRUE(WaitFor([&] { return Loaded(a) && (!byRequest || Loaded(b)); })) << byRequest;
    Idle();
    EXPECT_EQ(a->loads, 2);
    EXPECT_EQ(journal.Order(), byRequest ? (std::vector<std::string>{"A", "A", "B"})
                                         : (std::vector<std::string>{"A", "A"}));
  }
}

// The frame updates give the heap's freed memory back once after a run of loads, when the
// queue has stayed empty for a while: not while nothing loaded, not while a load runs or more
// keep coming, and not again until another load ends. Freed pages inside the heap show it: they
// stay in memory until the heap is given back.
TEST_F(LoaderTest, FreedMemoryGoesBackOnceAfterARunOfLoads) {
  using heap_pages::TFreedHeapPages;
  const int32_t quiet = TLoader::kQuietUpdatesBeforeTrim;
  auto updates = [&](int32_t n) {
    for (int32_t i = 0; i < n; ++i) manager->UpdateLoader();
  };
  auto loadAndCollect = [&](const std::shared_ptr<TProbe>& p) {
    p->RequestLoad(false);
    ASSERT_TRUE(WaitFor([&] { return Loaded(p); }));
    Idle();
    manager->UpdateLoader();  // collects the finished load
  };
  {
    TFreedHeapPages freed;
    updates(2 * quiet);
    EXPECT_EQ(freed.Resident(), TFreedHeapPages::kBlocks) << "nothing loaded";
  }

  loadAndCollect(Probe("A"));
  {
    TFreedHeapPages freed;
    updates(quiet - 1);
    EXPECT_EQ(freed.Resident(), TFreedHeapPages::kBlocks) << "not quiet long enough";
    loadAndCollect(Probe("B"));  // a further load starts the quiet count again
    updates(quiet - 1);
    EXPECT_EQ(freed.Resident(), TFreedHeapPages::kBlocks);
    updates(1);
    EXPECT_EQ(freed.Resident(), 0) << "given back";
  }
  {
    TFreedHeapPages freed;
    updates(2 * quiet);
    EXPECT_EQ(freed.Resident(), TFreedHeapPages::kBlocks) << "once per run of loads";
  }

  // A load still running keeps the queue busy: no trim until it has ended.
  TGate gate;
  auto c = Probe("C"), d = Probe("D");
  c->gate = &gate;
  loadAndCollect(Probe("E"));
  TFreedHeapPages freed;
  c->RequestLoad(false);
  d->RequestLoad(false);
  ASSERT_TRUE(WaitFor([&] { return c->entered.load(); }));
  updates(2 * quiet);
  EXPECT_EQ(freed.Resident(), TFreedHeapPages::kBlocks) << "a load is running";
  gate.Open();
  ASSERT_TRUE(WaitFor([&] { return Loaded(c) && Loaded(d); }));
  Idle();
  manager->UpdateLoader();
  updates(quiet);
  EXPECT_EQ(freed.Resident(), 0);
}

TEST_F(LoaderTest, SuspendedLoadingWaitsAndUrgentWaitsGiveUp) {
  TGate gate;
  auto a = Probe("A"), b = Probe("B");
  a->gate = &gate;
  a->RequestLoad(false);
  ASSERT_TRUE(WaitFor([&] { return a->entered.load(); }));

  // The device goes away while A loads: the suspending thread waits for that load, which is
  // then put back.
  TGate resume;
  std::atomic<bool> suspended{false};
  std::thread device([&] {
    loader->Suspend();
    suspended = true;
    resume.Wait();
    loader->Resume();
  });
  ASSERT_TRUE(WaitFor([&] { return !loader->IsEnabled(); }));
  gate.Open();
  ASSERT_TRUE(WaitFor([&] { return suspended.load(); }));
  EXPECT_EQ(a->loads, 1);
  EXPECT_EQ(a->GetLoadState(), TAsset::kNotLoaded);

  // An urgent wait while suspended is bounded: it gives up with a log line, the asset stays
  // queued.
  b->RequestLoadNow();
  EXPECT_EQ(b->GetLoadState(), TAsset::kNotLoaded);
  EXPECT_EQ(scratch.CountLines("TLoader::QueueLoad: loading is suspended; gave up waiting for a TAsset"), 1)
      << scratch.Log();

  resume.Open();
  device.join();
  ASSERT_TRUE(WaitFor([&] { return Loaded(a) && Loaded(b); }));
  Idle();
  EXPECT_EQ(journal.Order(), (std::vector<std::string>{"A", "B", "A"}));
}

TEST_F(LoaderTest, UrgentWaitOnTheSuspendingThreadOrWithoutADeviceEndsAtOnce) {
  auto a = Probe("A"), b = Probe("B");
  loader->Suspend();
  a->RequestLoadNow();  // this thread holds the worker back: waiting could never end
  EXPECT_EQ(a->GetLoadState(), TAsset::kNotLoaded);
  EXPECT_EQ(scratch.CountLines("loading is suspended; gave up waiting"), 1);

  TRenderer::Instance()->SetDeviceReady(false);  // "gfxnull" reads "1"
  ASSERT_EQ(std::string(TRenderer::Instance()->SetDeviceOption("gfxnull").c_str()), "1");
  b->RequestLoadNow();
  EXPECT_EQ(b->GetLoadState(), TAsset::kNotLoaded);
  EXPECT_EQ(scratch.CountLines("loading is suspended; gave up waiting"), 1);
  TRenderer::Instance()->SetDeviceReady(true);

  loader->Resume();
  ASSERT_TRUE(WaitFor([&] { return Loaded(a) && Loaded(b); }));
}

// Two threads wait urgently at once: the second request must not drop the first one's asset.
TEST_F(LoaderTest, SecondUrgentRequestKeepsTheFirstWaiterServed) {
  TGate gate;
  auto busy = Probe("busy"), first = Probe("first"), second = Probe("second"), other = Probe("other");
  busy->gate = &gate;
  busy->RequestLoad(false);
  other->RequestLoad(false);
  ASSERT_TRUE(WaitFor([&] { return busy->entered.load(); }));

  // Each thread is waiting in its urgent request before the next starts and before the gate
  // opens: the thread has begun its request and is seen blocked (the request queues the asset,
  // then waits for it; a loaded machine may not run a new thread for a while).
  std::atomic<int> done{0};
  std::atomic<pid_t> waiter1{0}, waiter2{0};
  std::thread t1([&] {
    waiter1 = gettid();
    first->RequestLoadNow();
    ++done;
  });
  ASSERT_TRUE(WaitFor([&] { return waiter1 != 0 && waits::ThreadBlocked(waiter1); }));
  std::thread t2([&] {
    waiter2 = gettid();
    second->RequestLoadNow();
    ++done;
  });
  ASSERT_TRUE(WaitFor([&] { return waiter2 != 0 && waits::ThreadBlocked(waiter2); }));
  gate.Open();
  const bool bothServed = WaitFor([&] { return done.load() == 2; });
  EXPECT_TRUE(bothServed);
  if (!bothServed) {
    first->RequestLoad(false);  // frees a stranded waiter so the test can end
  }
  t1.join();
  t2.join();
  ASSERT_TRUE(WaitFor([&] { return Loaded(other); }));
  Idle();
  EXPECT_EQ(first->loads, 1);
  EXPECT_EQ(second->loads, 1);
  // Both urgent assets load before the one that was merely queued.
  EXPECT_EQ(journal.Order().back(), "other");
}

}  // namespace
