#pragma once

#include <cstdint>
#include <memory>

namespace QM50 {

// The millisecond time every clock runs on (the platform time).
using TClockTimeSource = uint32_t (*)();

// A pausable millisecond stopwatch. A new clock is paused at 0; the first Start begins at 0,
// later Starts continue from the time of the last Pause.
class TClock : public std::enable_shared_from_this<TClock> {
 public:
  static const void* TypeTag();
  // A new clock owned by a shared pointer; clocks are always made this way.
  static std::shared_ptr<TClock> Create();

  // Routes every clock to a time source (the platform's time, or a fake one in tests);
  // null goes back to the host's monotonic millisecond clock.
  static void SetTimeSource(TClockTimeSource source);

  TClock();

  virtual const char* GetClassName() const;
  virtual bool IsKindOf(const void* classId) const;
  virtual bool IsA(const void* classId) const;
  virtual ~TClock();
  virtual void Start();
  // True when the clock was already paused (nothing changes then).
  virtual bool Pause();
  virtual void Reset();
  virtual int32_t GetTime() const;
  // Sets the clock's time, keeping its paused or running state; returns t.
  virtual int32_t SetTime(int32_t t);

 private:
  static uint32_t Now();

  bool mPaused = true;
  bool mStarted = false;
  uint32_t mStartTime = 0;
  int32_t mBase = 0;
  int32_t mPausedAt = 0;
  int32_t mPauseTotal = 0;
};

}  // namespace QM50
