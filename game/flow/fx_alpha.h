#pragma once

// A fade: a linear curve into the target's alpha.

#include "flow/fx.h"
#include "flow/fx_con.h"
#include "flow/fx_f.h"

class fx_alpha : public fx {
 public:
  fx_alpha() {
    mCurve = &mLinear;
    mConnector = &mAlphaCon;
  }

  fx_linear mLinear;
  fx_con_alpha mAlphaCon;
};
