#pragma once

// A uniform scale: a linear curve into the target's scale.

#include "flow/fx.h"
#include "flow/fx_con.h"
#include "flow/fx_f.h"

class fx_scale : public fx {
 public:
  fx_scale() {
    mCurve = &mLinear;
    mConnector = &mScaleCon;
  }

  fx_linear mLinear;
  fx_con_scale mScaleCon;
};
