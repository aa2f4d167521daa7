#pragma once

// A slider that reports its value to its owner. The window type's registered form; its behaviour comes with its screens.

#include "core/window/slider.h"

class win_slide : public QM50::TSlider {
 public:
  static QM50::TWindow* Create() { return new win_slide(); }
  static QM50::TWindowClassId ClassId() { return &win_slide::Create; }

  const char* GetClassName() const override { return "win_slide"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || QM50::TSlider::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }
};
