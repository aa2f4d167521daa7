#pragma once

// A window that shows embers rising from the middle of its bottom edge (the title screen's).

#include "core/window/window.h"
#include "ui/fx_embers.h"

class win_embers : public QM50::TWindow {
 public:
  static QM50::TWindow* Create() { return new win_embers(); }
  static QM50::TWindowClassId ClassId() { return &win_embers::Create; }

  const char* GetClassName() const override { return "win_embers"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || QM50::TWindow::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  void Draw() override;

  const fx_embers& embers() const { return mEmbers; }

 private:
  fx_embers mEmbers;
  bool mLoaded = false;
  uint32_t mLastTime = 0;
};
