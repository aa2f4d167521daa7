#pragma once

#include <cstdint>

#include "core/base/str.h"

namespace QM50 {

// The SDK name of a key code: "Enter", "Escape", "Tab", "Backspace", the arrows, "Paste",
// "PageUp", "PageDown", "ShiftKey", "ControlKey", "AltKey", "Delete", "F1".."F12"; any other
// code is its character (empty for 0 and codes without a UTF-8 form).
str GetKeyName(int32_t code);

}  // namespace QM50
