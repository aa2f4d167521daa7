/*
 * Keeps a millisecond clock that can be paused, set and restarted, read from a replaceable time
 * source. Running time is base_ plus the time since startTime_ less pauseTotal_; while paused,
 * GetTime returns the frozen pausedAt_. SetTime rebases all of these, and Start after a pause adds
 * the held time to pauseTotal_, so the reading goes on where it stopped.
 */
#include "core/clock.h"

#include <atomic>

#include "host/win32/timer.h"

namespace QM50 {

namespace {

uint32_t HostTime() { return host::timeGetTime(); }

std::atomic<TClockTimeSource> gTimeSource{&HostTime};

}  // namespace

const void* TClock::TypeTag() { return reinterpret_cast<const void*>(&TClock::TypeTag); }

std::shared_ptr<TClock> TClock::Create() { return std::make_shared<TClock>(); }

void TClock::SetTimeSource(TClockTimeSource source) { gTimeSource.store(source ? source : &HostTime); }

uint32_t TClock::Now() { return gTimeSource.load()(); }

TClock::TClock() = default;
TClock::~TClock() = default;

const char* TClock::GetClassName() const { return "TClock"; }
bool TClock::IsKindOf(const void* classId) const { return classId == TypeTag(); }
bool TClock::IsA(const void* classId) const { return classId == TypeTag(); }

int32_t TClock::GetTime() const {
  if (paused_) return pausedAt_;
  // Wrapping arithmetic: the platform time is an unsigned millisecond count.
  const uint32_t elapsed = Now() - startTime_ - static_cast<uint32_t>(pauseTotal_);
  return static_cast<int32_t>(static_cast<uint32_t>(base_) + elapsed);
}

int32_t TClock::SetTime(int32_t t) {
  startTime_ = Now();
  base_ = t;
  pausedAt_ = t;
  pauseTotal_ = 0;
  return t;
}

bool TClock::Pause() {
  if (paused_) return true;
  pausedAt_ = GetTime();
  paused_ = true;
  return false;
}

void TClock::Start() {
  if (!paused_) return;
  paused_ = false;
  if (!started_) {
    started_ = true;
    SetTime(0);
    return;
  }
  // paused_ is already false, so GetTime counts the pause too: paused at 500 and reading 800 now,
  // held is 300 and the time resumes at 500.
  const uint32_t held = static_cast<uint32_t>(GetTime()) - static_cast<uint32_t>(pausedAt_);
  pauseTotal_ = static_cast<int32_t>(static_cast<uint32_t>(pauseTotal_) + held);
}

void TClock::Reset() {
  SetTime(0);
  paused_ = true;
}

}  // namespace QM50
