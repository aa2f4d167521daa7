#pragma once

// Base of the requesters (the game's modal message boxes laid out by a script); it shares the
// class name and identity test of win_base_fx.

#include "core/base/str.h"
#include "ui/win_base_fx.h"

class win_req_base : public win_base_fx {
 public:
  // The text of the descendant "requester_title"; nothing without one.
  virtual void set_title(const QM50::str& text);
};
