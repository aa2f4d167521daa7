#pragma once

// The players window: choose, add and remove players. The window type's registered form; its behaviour comes with its screens.

#include "ui/win_base_fx.h"

class win_users : public win_base_fx {
 public:
  static QM50::TWindow* Create() { return new win_users(); }
  static QM50::TWindowClassId ClassId() { return &win_users::Create; }

  const char* GetClassName() const override { return "win_users"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_base_fx::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }
};
