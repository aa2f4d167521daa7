#pragma once

#include <cstdint>
#include <memory>

#include "core/base/rect.h"

namespace QM50 {

// One input event of the game window, as the window procedure makes it and the window system
// routes it. A plain value: copying it shares the payload.
struct TInputEvent {
  enum Type : int32_t {
    kCloseRequest = 0,
    kLeftDown = 1,      // also a double click
    kOtherButton = 2,   // other button or wheel; param = kind
    kLeftUp = 3,
    kMouseMove = 4,
    kMouseLeave = 5,
    kMouseHover = 6,
    kKeyDown = 7,       // param = SDK key code
    kKeyUp = 8,
    kChar = 9,          // param = Unicode code point
    kActivate = 12,     // param = 1 active, 0 inactive
    kFullscreen = 13,   // param = full screen after the change
  };
  enum Modifier : int32_t { kShift = 1, kControl = 2, kAlt = 4, kExtended = 8 };

  int32_t type = 0;
  int32_t param = 0;
  int32_t x = 0, y = 0;     // client coordinates of the game window
  int32_t modifiers = 0;
  std::shared_ptr<void> payload;  // empty in every event the platform makes

  TInputEvent() = default;
  TInputEvent(int32_t aType, int32_t aParam, int32_t ax, int32_t ay, int32_t aModifiers = 0)
      : type(aType), param(aParam), x(ax), y(ay), modifiers(aModifiers) {}

  TPoint GetPoint() const { return TPoint(x, y); }
  void SetPoint(const TPoint& p) {
    x = p.x;
    y = p.y;
  }
};

}  // namespace QM50
