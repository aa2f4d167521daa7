#pragma once

// The game's button (window type "GameButton"): a button that also keeps the game's pointer
// position current while the pointer moves over it, since the button takes those moves away
// from the game window underneath.

#include "core/window/button.h"

class game_button : public QM50::TButton {
 public:
  static QM50::TWindow* Create() { return new game_button(); }
  static QM50::TWindowClassId ClassId() { return &game_button::Create; }

  const char* GetClassName() const override { return "GameButton"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || QM50::TButton::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  // The button's rollover, then the point in screen coordinates as the game's pointer position.
  bool OnMouseMove(const QM50::TPoint& point) override;
};
