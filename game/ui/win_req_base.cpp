/*
 * Writes a requester's title into a text window looked up on each call.
 */
#include "ui/win_req_base.h"

#include "core/window/text.h"

void win_req_base::set_title(const QM50::str& text) {
  if (QM50::TText* title = QM50::TText::Cast(FindChildWindow("requester_title", -1))) title->SetText(text);
}
