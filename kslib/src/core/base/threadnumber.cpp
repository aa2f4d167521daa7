/*
 * Hands out consecutive thread numbers from one atomic counter and keeps each in a thread-local
 * variable.
 */
#include "core/base/threadnumber.h"

#include <atomic>

namespace QM50 {

namespace {
std::atomic<int32_t> gThreadCounter{0};
}  // namespace

namespace thread_number_detail {
thread_local int32_t tThreadNumber = 0;
}

void SetThreadNumber() { thread_number_detail::tThreadNumber = gThreadCounter.fetch_add(1); }

}  // namespace QM50
