#pragma once

// A game window that runs window effects before it draws.

#include "ui/win_base.h"

class win_base_fx : public win_base {
 public:
  static QM50::TWindow* Create() { return new win_base_fx(); }
  static QM50::TWindowClassId ClassId() { return &win_base_fx::Create; }

  const char* GetClassName() const override { return "win_base_fx"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || QM50::TWindow::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }
};
