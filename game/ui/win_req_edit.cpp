#include "ui/win_req_edit.h"

#include "core/window/button.h"

bool win_req_edit::OnKeyDown(uint8_t key, int32_t /*modifiers*/) {
  if (key != 13) return false;
  QM50::TButton* button = QM50::TButton::Cast(FindChildWindow("button1", -1));
  if (!button) return false;
  // A button the player cannot see or press (the name line still empty) is not pressed by the
  // key either: the key goes on, as the window system's default button would take it.
  for (const QM50::TWindow* w = button; w && w != this; w = w->GetParent())
    if ((w->GetFlags() & QM50::TWindow::kEnabledVisible) != QM50::TWindow::kEnabledVisible) return false;
  // The Enter character that follows the key must not reach the window under this one once
  // the click has closed the requester.
  QM50::TWindow::SetSkipNextChar(true);
  button->DoClick();
  return true;
}
