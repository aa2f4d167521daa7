#pragma once

#include <cstdint>

#include "core/str.h"
#include "core/vec.h"

namespace QM50 {

// A font choice: face (font name, empty for the caller's default), size in pixels and colour.
// Copies share the face text.
struct TFontSpec {
  str face;
  int32_t size = 16;
  TVec4 colour;
};

}  // namespace QM50
