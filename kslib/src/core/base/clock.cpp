/*
 * Measures elapsed milliseconds on one time source shared by all clocks. A running clock reads its
 * base plus the source's advance since mStartTime, less the paused total; a paused one reads the
 * frozen mPausedAt. SetTime moves the origin and clears the paused total, and Start adds each
 * pause's length to it.
 */
#include "core/base/clock.h"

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
  if (mPaused) return mPausedAt;
  // Wrapping arithmetic: the platform time is an unsigned millisecond count.
  const uint32_t elapsed = Now() - mStartTime - static_cast<uint32_t>(mPauseTotal);
  return static_cast<int32_t>(static_cast<uint32_t>(mBase) + elapsed);
}

int32_t TClock::SetTime(int32_t t) {
  mStartTime = Now();
  mBase = t;
  mPausedAt = t;
  mPauseTotal = 0;
  return t;
}

bool TClock::Pause() {
  if (mPaused) return true;
  mPausedAt = GetTime();
  mPaused = true;
  return false;
}

void TClock::Start() {
  if (!mPaused) return;
  mPaused = false;
  if (!mStarted) {
    mStarted = true;
    SetTime(0);
    return;
  }
  // mPaused is already false, so GetTime counts through the pause: paused at 300 and resumed 200
  // ms later, it reads 500 and 200 joins the paused total.
  const uint32_t held = static_cast<uint32_t>(GetTime()) - static_cast<uint32_t>(mPausedAt);
  mPauseTotal = static_cast<int32_t>(static_cast<uint32_t>(mPauseTotal) + held);
}

void TClock::Reset() {
  SetTime(0);
  // mStarted is kept, so a later Start continues from 0 by way of the pause total.
  mPaused = true;
}

}  // namespace QM50
