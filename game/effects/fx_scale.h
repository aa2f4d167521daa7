#pragma once

// A uniform scale: a linear curve into the target's scale.

#include "effects/fx.h"
#include "effects/fx_con.h"
#include "effects/fx_f.h"

class fx_scale : public fx {
 public:
  fx_scale() {
    mCurve = &mLinear;
    mConnector = &mScaleCon;
  }

  fx_linear mLinear;
  fx_con_scale mScaleCon;
};
