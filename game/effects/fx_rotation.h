#pragma once

// Turns: the target's rotation is curve(t) x 2 pi x turns.

#include "effects/fx.h"
#include "effects/fx_con.h"
#include "effects/fx_f.h"

class fx_rotation : public fx {
 public:
  fx_rotation() {
    mCurve = &mLinear;
    mConnector = &mRotationCon;
  }
  void apply() override;
  // "turns", default 1.
  void load(const QM50::TLuaTable& table) override;
  void declare_properties(var_bind_callback& cb) override;

  float mTurns = 1.0f;
  fx_linear mLinear;
  fx_con_rotation mRotationCon;
};
