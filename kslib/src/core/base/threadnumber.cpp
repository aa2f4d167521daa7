#include "core/base/threadnumber.h"

#include <atomic>

namespace QM50 {

namespace {
std::atomic<int32_t> gThreadCounter{0};
thread_local int32_t tThreadNumber = 0;
}  // namespace

void SetThreadNumber() { tThreadNumber = gThreadCounter.fetch_add(1); }

int32_t GetThreadNumber() { return tThreadNumber; }

}  // namespace QM50
