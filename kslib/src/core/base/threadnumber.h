#pragma once

#include <cstdint>

namespace QM50 {

// SDK thread numbers: the first thread to call SetThreadNumber gets 0, later ones 1, 2, ...
// A thread that never called it reads 0 (as the main thread and foreign workers do).
void SetThreadNumber();
int32_t GetThreadNumber();

}  // namespace QM50
