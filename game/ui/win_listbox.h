#pragma once

// A list of lines to choose from. The window type's registered form; its behaviour comes with its screens.

#include "ui/win_base.h"

class win_listbox : public win_base {
 public:
  static QM50::TWindow* Create() { return new win_listbox(); }
  static QM50::TWindowClassId ClassId() { return &win_listbox::Create; }

  const char* GetClassName() const override { return "win_listbox"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_base::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }
};
