/*
 * Names a key code in three steps: the fixed table, the function key range, then the character
 * itself.
 */
#include "core/window/keyname.h"

namespace QM50 {

str GetKeyName(int32_t code) {
  static const struct {
    int32_t code;
    const char* name;
  } kNames[] = {{13, "Enter"},     {27, "Escape"},     {9, "Tab"},          {8, "Backspace"},  {-128, "Up"},
                {-127, "Down"},    {-126, "Left"},     {-125, "Right"},     {-124, "Paste"},   {-123, "PageUp"},
                {-122, "PageDown"}, {-121, "ShiftKey"}, {-120, "ControlKey"}, {-119, "AltKey"}, {-1, "Delete"}};
  // The table comes first so that 13 gives "Enter" rather than a control character.
  for (const auto& k : kNames)
    if (k.code == code) return k.name;
  constexpr int32_t kF1 = -100;
  // F1 to F12 are -100 to -89: -95 gives "F6".
  if (code >= kF1 && code <= kF1 + 11) return str::Format("F%d", code - kF1 + 1);
  str s;
  if (code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) s.AppendChar(code);
  return s;
}

}  // namespace QM50
