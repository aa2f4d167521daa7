#pragma once

#include "core/window/modalwindow.h"
#include "core/base/vec.h"

namespace QM50 {

// The root of the window tree and bottom layer of the modal stack, named "_screen_": it
// covers the display and paints the background.
class TScreen : public TModalWindow {
 public:
  static TWindow* Identify();
  static TWindowClassId ClassId() { return &TScreen::Identify; }

  TScreen();

  const char* GetClassName() const override { return "TScreen"; }
  bool IsKindOf(TWindowClassId id) const override { return id == ClassId() || TModalWindow::IsKindOf(id); }
  bool IsA(TWindowClassId id) const override { return IsKindOf(id); }
  void Draw() override;

  void SetClearBackground(bool on) { mClearBackground = on; }
  bool GetClearBackground() const { return mClearBackground; }
  void SetBackgroundColor(const TVec4& color) { mColor = color; }
  const TVec4& GetBackgroundColor() const { return mColor; }

 private:
  bool mClearBackground = true;
  TVec4 mColor;
};

}  // namespace QM50
