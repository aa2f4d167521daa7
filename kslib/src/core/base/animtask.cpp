/*
 * Keeps a task's next due time and runs its Update once that time has come. SetTimer sets the
 * interval and mode flags, IsReady compares the due time with the task's clock, and Execute moves
 * the due time on before calling Update. Times are wrapping 32-bit milliseconds, so lateness is
 * taken as a signed difference.
 */
#include "core/base/animtask.h"

#include <atomic>

#include "host/win32/timer.h"

namespace QM50 {

namespace {

uint32_t HostTime() { return host::timeGetTime(); }

std::atomic<TClockTimeSource> gTaskTimeSource{&HostTime};

int32_t Diff(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }

}  // namespace

void TAnimTask::SetTimeSource(TClockTimeSource source) { gTaskTimeSource.store(source ? source : &HostTime); }

TAnimTask::TAnimTask(std::shared_ptr<TClock> clock) : mClock(std::move(clock)) { mNextTime = GetTime(); }

TAnimTask::~TAnimTask() = default;

int32_t TAnimTask::GetTime() const {
  if (mClock) return mClock->GetTime();
  return int32_t(gTaskTimeSource.load()());
}

void TAnimTask::SetTimer(int32_t interval, int32_t mode) {
  mInterval = interval;
  mFromNow = false;
  mCatchUp = false;
  switch (mode) {
    case kOnceThenEveryPass:
      mInterval = 0;
      break;
    case kFromNow:
      mFromNow = true;
      break;
    case kGridCatchUp:
      mCatchUp = true;
      break;
    default:
      break;
  }
  // The first firing is one full interval away, even in mode 0.
  if (!mFromNow && mNextTime != kUnscheduled) {
    // Adds to the due time already pending: a task made at 5000 with interval 100 is first due at
    // 5100.
    mNextTime = int32_t(uint32_t(mNextTime) + uint32_t(interval));
  } else {
    mNextTime = int32_t(uint32_t(GetTime()) + uint32_t(interval));
  }
}

void TAnimTask::Unschedule() {
  mNextTime = kUnscheduled;
  mDrawPass = false;
}

int32_t TAnimTask::GetTimePastDue() const {
  if (mNextTime == kUnscheduled) return -1;
  return Diff(GetTime(), mNextTime);
}

void TAnimTask::SetClock(std::shared_ptr<TClock> clock) {
  const int32_t pastDue = GetTimePastDue();
  const bool scheduled = IsScheduled();
  mClock = std::move(clock);
  // Lateness carries over: a task 30 ms late whose new clock reads 500 gets the due time 470.
  if (scheduled) mNextTime = Diff(GetTime(), pastDue);
}

bool TAnimTask::IsReady(int pass) {
  if (pass == kDrawPass) return mDrawPass;
  return mNextTime != kUnscheduled && Diff(GetTime(), mNextTime) >= 0;
}

bool TAnimTask::Execute() {
  const int32_t now = GetTime();
  // Beyond this lateness the missed grid steps are dropped and the grid restarts at the present.
  if (Diff(now, mNextTime) > kResyncMs) mNextTime = GetTime();
  bool result;
  do {
    // Advanced before Update, so that an Unschedule made inside Update stays in force.
    mNextTime = mFromNow ? int32_t(uint32_t(now) + uint32_t(mInterval))
                         : int32_t(uint32_t(mNextTime) + uint32_t(mInterval));
    result = Update();
    // Catching up needs a positive step: with none the schedule would never pass now.
  } while (result && mCatchUp && mInterval > 0 && uint32_t(mNextTime) < uint32_t(now));
  return result;
}

}  // namespace QM50
