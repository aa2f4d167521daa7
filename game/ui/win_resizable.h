#pragma once

// A frame window drawn from resizable frame images. The window type's registered form; its behaviour comes with its screens.

#include "ui/win_base_fx.h"

class win_resizable : public win_base_fx {
 public:
  static QM50::TWindow* Create() { return new win_resizable(); }
  static QM50::TWindowClassId ClassId() { return &win_resizable::Create; }

  const char* GetClassName() const override { return "win_resizable"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_base_fx::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }
};
