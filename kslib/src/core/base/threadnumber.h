#pragma once

#include <cstdint>

namespace QM50 {

// SDK thread numbers: the first thread to call SetThreadNumber gets 0, later ones 1, 2, ...
// A thread that never called it reads 0 (as the main thread and foreign workers do).
void SetThreadNumber();
inline int32_t GetThreadNumber();

namespace thread_number_detail {
extern thread_local int32_t tThreadNumber;
}

// Inline: texts stamp their creating thread on every construction.
inline int32_t GetThreadNumber() { return thread_number_detail::tThreadNumber; }

}  // namespace QM50
