// The heap as the game runs it: including this header applies the game's heap policy when the
// benchmark program starts (the application applies it first thing at start) and gives back
// once, as the game does after its first frame (which ends the start-up's large pages), so a
// benchmark of loads measures what a load in the running game costs.

#pragma once

#include "core/base/heappolicy.h"

namespace bench_heap {

inline const bool kGameHeap = (QM50::THeapPolicy::Apply(), QM50::THeapPolicy::GiveBack(), true);

}  // namespace bench_heap
