/*
 * Reports a slider's value when it differs from the last one reported: after 0.7 is set from code,
 * the next mouse move calls on_change(0.7).
 */
#include "ui/win_slide.h"

void win_slide::PostChildrenInit(QM50::TWindowStyle& style) {
  QM50::TWindow::PostChildrenInit(style);
  mLastValue = 0.0f;
}

bool win_slide::OnMouseMove(const QM50::TPoint& point) {
  const bool handled = QM50::TSlider::OnMouseMove(point);
  if (GetValue() != mLastValue) {
    mLastValue = GetValue();
    if (mCallback) mCallback->on_change(mLastValue);
  }
  return handled;
}

bool win_slide::OnMouseUp(const QM50::TPoint& point) {
  const bool handled = QM50::TSlider::OnMouseUp(point);
  // Sent on every release, even when the value did not change.
  if (mCallback) mCallback->on_release();
  return handled;
}
