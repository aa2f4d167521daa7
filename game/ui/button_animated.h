#pragma once

// A button drawn from an animation. The window type's registered form; its behaviour comes with its screens.

#include "core/window/button.h"

class button_animated : public QM50::TButton {
 public:
  static QM50::TWindow* Create() { return new button_animated(); }
  static QM50::TWindowClassId ClassId() { return &button_animated::Create; }

  const char* GetClassName() const override { return "button_animated"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || QM50::TButton::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }
};
