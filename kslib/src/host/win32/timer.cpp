/*
 * Counts milliseconds from a monotonic origin that the first call of Origin stores and later calls
 * reuse.
 */
#include "host/win32/timer.h"

#include <ctime>

namespace host {

namespace {

uint64_t MonotonicMilliseconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint64_t Origin() {
  static const uint64_t origin = MonotonicMilliseconds();
  return origin;
}

// Fix the origin at start-up even when nothing reads the time early.
const uint64_t gOriginAtStart = Origin();

}  // namespace

uint32_t timeGetTime() {
  const uint64_t origin = Origin();
  // The cast drops the high bits: 2^32 + 5 ms reads as 5, so measure spans by unsigned
  // subtraction.
  return static_cast<uint32_t>(MonotonicMilliseconds() - origin);
}

uint64_t timeGetTime64() {
  const uint64_t origin = Origin();
  return MonotonicMilliseconds() - origin;
}

uint32_t timeBeginPeriod(uint32_t) { return 0; }
uint32_t timeEndPeriod(uint32_t) { return 0; }

}  // namespace host
