#pragma once

// The options window: volumes, full screen and pointer. The window type's registered form; its behaviour comes with its screens.

#include "ui/win_base_fx.h"

class win_options : public win_base_fx {
 public:
  static QM50::TWindow* Create() { return new win_options(); }
  static QM50::TWindowClassId ClassId() { return &win_options::Create; }

  const char* GetClassName() const override { return "win_options"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_base_fx::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }
};
