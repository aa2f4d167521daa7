#pragma once

// A question with a line to type. The window type's registered form; its behaviour comes with its screens.

#include "ui/win_req_base.h"

class win_req_edit : public win_req_base {
 public:
  static QM50::TWindow* Create() { return new win_req_edit(); }
  static QM50::TWindowClassId ClassId() { return &win_req_edit::Create; }

  const char* GetClassName() const override { return "win_req_edit"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_req_base::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }
};
