// The heap as the game runs it: including this header applies the game's heap policy when the
// benchmark program starts (the application applies it first thing at start), so a benchmark
// of loads measures what a load in the running game costs.

#pragma once

#include "core/base/heappolicy.h"

namespace bench_heap {

inline const bool kGameHeap = (QM50::THeapPolicy::Apply(), true);

}  // namespace bench_heap
