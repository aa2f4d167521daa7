#include "ui/win_req_edit.h"

#include "core/window/button.h"

bool win_req_edit::OnKeyDown(uint8_t key, int32_t /*modifiers*/) {
  if (key != 13) return false;
  QM50::TButton* button = QM50::TButton::Cast(FindChildWindow("button1", -1));
  if (!button) return false;
  button->DoClick();
  return true;
}
