#pragma once

// A list box that opens from a choice button. The window type's registered form; its behaviour comes with its screens.

#include "ui/win_listbox.h"

class win_combobox : public win_listbox {
 public:
  static QM50::TWindow* Create() { return new win_combobox(); }
  static QM50::TWindowClassId ClassId() { return &win_combobox::Create; }

  const char* GetClassName() const override { return "win_combobox"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_listbox::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }
};
