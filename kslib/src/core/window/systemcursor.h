#pragma once

#include <cstdint>

namespace QM50 {

// The built-in default pointer: a 32 x 32 palette PNG of 597 bytes.
extern const uint8_t kSystemCursorPng[597];

// Publishes the built-in pointer as the memory file "__systemcursor__.png" unless a file of that
// name already resolves (an asset of that name, entered later by the folder walk, replaces it).
void RegisterSystemCursorImage();

}  // namespace QM50
