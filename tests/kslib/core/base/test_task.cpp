#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base/animtask.h"
#include "core/base/tasklist.h"

using namespace QM50;

namespace {

uint32_t gNow = 0;
uint32_t FakeNow() { return gNow; }

class TaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gNow = 10000;
    TAnimTask::SetTimeSource(&FakeNow);
    TClock::SetTimeSource(&FakeNow);
  }
  void TearDown() override {
    TAnimTask::SetTimeSource(nullptr);
    TClock::SetTimeSource(nullptr);
  }
};

// Counts its updates and the times it saw.
class CountingTask : public TAnimTask {
 public:
  using TAnimTask::TAnimTask;
  bool Update() override {
    ++updates;
    return keep;
  }
  int updates = 0;
  bool keep = true;
};

// Runs timed passes at the given times and returns the updates made in each.
std::vector<int> PassesAt(TTaskList& list, CountingTask* task, const std::vector<uint32_t>& times) {
  std::vector<int> out;
  for (uint32_t t : times) {
    gNow = t;
    const int before = task->updates;
    list.RunTasks(TTask::kTimedPass);
    out.push_back(task->updates - before);
  }
  return out;
}

TEST_F(TaskTest, TimerModes) {
  struct Case {
    const char* what;
    int32_t interval, mode;
    std::vector<uint32_t> passes;
    std::vector<int> updates;
  };
  const Case cases[] = {
      // Construction schedules at the current time: due at once.
      {"new task", -1, -1, {10000, 10001}, {1, 1}},
      // Mode 0: once after the interval, then every pass.
      {"mode 0", 100, 0, {10050, 10100, 10101, 10102}, {0, 1, 1, 1}},
      // Mode 1: from each firing. A late firing at 10250 moves the next one to 10450.
      {"mode 1", 200, 1, {10199, 10250, 10449, 10450}, {0, 1, 0, 1}},
      // Mode 2: fixed grid (10100, 10200, ...), no catching up.
      {"mode 2", 100, 2, {10100, 10235, 10299, 10300}, {1, 1, 0, 1}},
      // Mode 3: grid with catch-up: 35 ms past a due time with a 10 ms step runs four times.
      {"mode 3", 10, 3, {10010, 10055, 10059, 10060}, {1, 4, 0, 1}},
      // 1500 ms late: runs once and continues from now.
      {"resync", 10, 3, {11510, 11519, 11520}, {1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gNow = 10000;
    TTaskList list;
    auto* task = new CountingTask();
    if (c.mode >= 0) task->SetTimer(c.interval, c.mode);
    list.AddTask(task);
    EXPECT_EQ(PassesAt(list, task, c.passes), c.updates);
  }
}

TEST_F(TaskTest, CatchUpWithoutAStepRunsOnce) {
  // A zero step cannot pass the current time: it must not loop forever.
  TTaskList list;
  auto* task = new CountingTask();
  task->SetTimer(0, 3);
  EXPECT_EQ(PassesAt(list, task, {}), std::vector<int>{});
  list.AddTask(task);
  EXPECT_EQ(PassesAt(list, task, {10500}), std::vector<int>{1});
}

TEST_F(TaskTest, ScheduleQueriesAndClockSwitch) {
  auto task = std::make_unique<CountingTask>();
  task->Unschedule();
  EXPECT_EQ(task->GetTimePastDue(), -1);
  EXPECT_FALSE(task->IsReady(TTask::kTimedPass));
  EXPECT_FALSE(task->IsReady(TTask::kDrawPass));
  task->SetDrawPass(true);
  EXPECT_TRUE(task->IsReady(TTask::kDrawPass));

  task->SetTimer(100, 2);  // unscheduled: measured from now
  EXPECT_EQ(task->GetNextTime(), 10100);
  gNow = 10130;
  EXPECT_EQ(task->GetTimePastDue(), 30);

  // Moved to a clock reading 5, the task stays 35 ms past due.
  auto clock = TClock::Create();
  clock->Start();
  gNow = 10135;
  task->SetClock(clock);
  EXPECT_EQ(clock->GetTime(), 5);
  EXPECT_EQ(task->GetTimePastDue(), 35);
  EXPECT_EQ(task->GetNextTime(), -30);
  // A paused clock holds the task back.
  clock->Pause();
  gNow = 20000;
  EXPECT_EQ(task->GetTimePastDue(), 35);
  // Unscheduling stops the draw-pass runs as well as the timed ones.
  ASSERT_TRUE(task->IsReady(TTask::kDrawPass));
  task->Unschedule();
  EXPECT_FALSE(task->IsReady(TTask::kDrawPass));
  EXPECT_EQ(task->GetTimePastDue(), -1);
}

// A task that runs a callback.
class FnTask : public TTask {
 public:
  FnTask(std::vector<std::string>* log, std::string name, std::function<bool()> fn = nullptr)
      : mLog(log), mName(std::move(name)), mFn(std::move(fn)) {}
  ~FnTask() override { mLog->push_back("~" + mName); }
  bool Run() override {
    mLog->push_back(mName);
    return mFn ? mFn() : true;
  }

 private:
  std::vector<std::string>* mLog;
  std::string mName;
  std::function<bool()> mFn;
};

TEST_F(TaskTest, ListChangesDuringARunWaitForItsEnd) {
  struct Case {
    const char* what;
    std::vector<std::string> expected;
  };
  std::vector<std::string> log;
  {
    // b removes c (c must not run, and is not deleted: ownership goes back to the caller);
    // a task ending itself is deleted at once; d adds e, which runs in the same pass.
    TTaskList list;
    FnTask* c = new FnTask(&log, "c");
    FnTask* d = nullptr;
    list.AddTask(new FnTask(&log, "a", [] { return false; }));
    list.AddTask(new FnTask(&log, "b", [&] { return list.RemoveTask(c); }));
    list.AddTask(c);
    d = new FnTask(&log, "d", [&] {
      list.AddTask(new FnTask(&log, "e"));
      return true;
    });
    list.AddTask(d);
    list.RunTasks(TTask::kTimedPass);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "~a", "b", "d", "e"}));
    EXPECT_FALSE(list.Contains(c));
    EXPECT_EQ(list.Size(), 3);
    EXPECT_FALSE(list.RemoveTask(c));
    delete c;
    log.clear();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"~b", "~d", "~e"}));
  log.clear();
  {
    // Clearing from inside a task deletes everything after the run, the caller included.
    TTaskList list;
    list.AddTask(new FnTask(&log, "a"));
    list.AddTask(new FnTask(&log, "b", [&] {
      list.Clear();
      return true;
    }));
    list.AddTask(new FnTask(&log, "c"));
    list.RunTasks(TTask::kTimedPass);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "~a", "~b", "~c"}));
    EXPECT_EQ(list.Size(), 0);
    list.AddTask(nullptr);
    EXPECT_EQ(list.Size(), 0);
  }
}

}  // namespace
