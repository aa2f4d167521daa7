#pragma once

// A requester with a line to type: Enter presses its button "button1" (its command, close flag
// and return value); the line lets Enter through to it. Its key-downs are not recorded for game
// code.

#include "ui/win_req_base.h"

class win_req_edit : public win_req_base {
 public:
  static QM50::TWindow* Create() { return new win_req_edit(); }
  static QM50::TWindowClassId ClassId() { return &win_req_edit::Create; }

  const char* GetClassName() const override { return "win_req_edit"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_req_base::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  // Enter with a button "button1" that is shown and enabled: its click, handled (the Enter
  // character that follows is dropped). Anything else goes on unhandled.
  bool OnKeyDown(uint8_t key, int32_t modifiers) override;
};
