#pragma once

// A fade: a linear curve into the target's alpha.

#include "effects/fx.h"
#include "effects/fx_con.h"
#include "effects/fx_f.h"

class fx_alpha : public fx {
 public:
  fx_alpha() {
    mCurve = &mLinear;
    mConnector = &mAlphaCon;
  }

  fx_linear mLinear;
  fx_con_alpha mAlphaCon;
};
