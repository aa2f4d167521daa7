#pragma once

// A slider that tells its owner's callback when a drag changes its value and when the mouse
// is released. Setting the value from code tells nobody.

#include <memory>

#include "core/window/slider.h"

// What a slider tells its owner.
class slide_callback {
 public:
  virtual ~slide_callback() = default;
  virtual void on_change(float value) = 0;
  virtual void on_release() = 0;
};

class win_slide : public QM50::TSlider {
 public:
  static QM50::TWindow* Create() { return new win_slide(); }
  static QM50::TWindowClassId ClassId() { return &win_slide::Create; }
  static win_slide* Cast(QM50::TWindow* w) { return w && w->IsKindOf(ClassId()) ? static_cast<win_slide*>(w) : nullptr; }

  const char* GetClassName() const override { return "win_slide"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || QM50::TSlider::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  void PostChildrenInit(QM50::TWindowStyle& style) override;
  // The slider's drag; a value that differs from the last one reported goes to the callback.
  bool OnMouseMove(const QM50::TPoint& point) override;
  // The slider's release; the callback hears of it.
  bool OnMouseUp(const QM50::TPoint& point) override;

  // Not owned; a slider without one only moves.
  void set_callback(slide_callback* cb) { mCallback = cb; }
  slide_callback* callback() const { return mCallback; }
  float last_value() const { return mLastValue; }

 private:
  float mLastValue = 0.0f;
  slide_callback* mCallback = nullptr;
};
