#pragma once

// Millisecond time of the host: a monotonic count that starts near 0 when the program starts
// and wraps after 2^32 ms. Timer period requests are accepted and change nothing.

#include <cstdint>

namespace host {

uint32_t timeGetTime();
// The same count on 64 bits: it does not wrap.
uint64_t timeGetTime64();
uint32_t timeBeginPeriod(uint32_t period);
uint32_t timeEndPeriod(uint32_t period);

}  // namespace host
