#pragma once

#include <cstdint>
#include <memory>

#include "core/base/clock.h"
#include "core/base/task.h"

namespace QM50 {

// A task driven by a millisecond timer on its own clock, or on the platform time when it has
// none. A new task is due at once.
//
// Timer modes of SetTimer:
//   0  fire once after the interval, then on every pass
//   1  every interval, measured from each firing
//   2  every interval on a fixed grid, without catching up
//   3  every interval on a fixed grid, running missed steps at once
class TAnimTask : public TTask {
 public:
  enum Mode : int32_t { kOnceThenEveryPass = 0, kFromNow = 1, kGrid = 2, kGridCatchUp = 3 };
  static constexpr int32_t kUnscheduled = -1;
  // A task later than this starts afresh instead of catching up.
  static constexpr int32_t kResyncMs = 1000;

  explicit TAnimTask(std::shared_ptr<TClock> clock = {});
  ~TAnimTask() override;

  // The time tasks without a clock run on (the platform time); null restores the host's
  // millisecond timer.
  static void SetTimeSource(TClockTimeSource source);

  int32_t GetTime() const;
  void SetTimer(int32_t interval, int32_t mode);
  void Unschedule();
  void SetDrawPass(bool on) { mDrawPass = on; }
  // -1 when not scheduled, else how late the task is (negative when it is not due yet).
  int32_t GetTimePastDue() const;
  // Moves the task to another clock, keeping its place relative to its schedule.
  void SetClock(std::shared_ptr<TClock> clock);
  const std::shared_ptr<TClock>& GetClock() const { return mClock; }

  int32_t GetNextTime() const { return mNextTime; }
  int32_t GetInterval() const { return mInterval; }
  bool IsScheduled() const { return mNextTime != kUnscheduled; }

  bool IsReady(int pass) override;
  bool Run() override { return Execute(); }
  // Advances the schedule and calls Update (several times for a catching-up task).
  bool Execute();
  // The task's own work; false ends the task.
  virtual bool Update() = 0;

 private:
  bool mDrawPass = false;
  int32_t mNextTime = kUnscheduled;
  int32_t mInterval = 0;
  bool mFromNow = false;
  bool mCatchUp = false;
  std::shared_ptr<TClock> mClock;
};

}  // namespace QM50
