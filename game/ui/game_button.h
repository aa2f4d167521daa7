#pragma once

// The game's button (window type "GameButton").

#include "core/window/button.h"

class game_button : public QM50::TButton {
 public:
  static QM50::TWindow* Create() { return new game_button(); }
  static QM50::TWindowClassId ClassId() { return &game_button::Create; }

  const char* GetClassName() const override { return "GameButton"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || QM50::TButton::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }
};
