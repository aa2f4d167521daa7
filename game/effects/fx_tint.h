#pragma once

// A colour tint from a first to a final 0xRRGGBB colour along a linear curve.

#include <cstdint>

#include "effects/fx.h"
#include "effects/fx_con.h"
#include "effects/fx_f.h"

class fx_tint : public fx {
 public:
  fx_tint() { mCurve = &mLinear; }
  void apply() override;
  // "first_color" and "final_color", default 0.
  void load(const QM50::TLuaTable& table) override;
  void declare_properties(var_bind_callback& cb) override;
  void set_target(ent_2d* target) override;
  void set_colors(int32_t first, int32_t final_color) {
    mFirstColor = first;
    mFinalColor = final_color;
  }
  // The packed colour (alpha byte 0xFF) the tint writes at curve value c.
  uint32_t color_at(float c) const;

  ent_2d* mTarget = nullptr;
  fx_linear mLinear;
  fx_con_color mColorCon;
  int32_t mFirstColor = 0;
  int32_t mFinalColor = 0;
};
