#pragma once

// The movie window of window scripts ("moviename", "size"), under the game's own class.

#include "core/window/videowindow.h"

class win_video : public QM50::TVideoWindow {
 public:
  static QM50::TWindow* Create() { return new win_video(); }
  static QM50::TWindowClassId ClassId() { return &win_video::Create; }
  static win_video* Cast(QM50::TWindow* w) { return w && w->IsKindOf(ClassId()) ? static_cast<win_video*>(w) : nullptr; }

  const char* GetClassName() const override { return "win_video"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || QM50::TVideoWindow::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }
};
