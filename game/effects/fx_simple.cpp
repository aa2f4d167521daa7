// The single-connector effect kinds: rotation and tint (fade and scale need no code).
#include <cmath>

#include "base/checked_number.h"
#include "core/script/luatable.h"
#include "effects/fx_rotation.h"
#include "effects/fx_tint.h"
#include "properties/var_bind_callback.h"

using namespace QM50;

namespace {
constexpr float kTwoPi = 6.2831855f;
}

void fx_rotation::apply() {
  // The load below leaves the curve alone, so with its default 0 to 1 range a value of 0.5 turns
  // ends at pi.
  if (mCurve && mConnector) mConnector->set_value(mCurve->value(mT) * kTwoPi * mTurns);
}

void fx_rotation::load(const TLuaTable& table) { mTurns = float(table.GetNumber("turns", 1.0)); }

void fx_rotation::declare_properties(var_bind_callback& cb) {
  cb.bind(var_bind_info(&mTurns, VT_FLOAT, "turns"), "turns");
  fx::declare_properties(cb);
}

uint32_t fx_tint::color_at(float c) const {
  // Blends one channel as a fraction of 256 and scales it back in place. From 0x00 to 0x80 at c =
  // 0.5 the blue channel gives 0.25, then 0.25 x 255 = 63.75, stored as 0x3F.
  auto channel = [c](int32_t first, int32_t final_color, int shift, double scale, uint32_t mask) {
    const float f = float((first >> shift) & 0xFF) / 256.0f;
    const float g = float((final_color >> shift) & 0xFF) / 256.0f;
    const float v = f - (f - g) * c;
    const double scaled = double(v) * scale;
    // Written as a negation so that NaN also gives 0 and does not reach the integer conversion.
    if (!(scaled > 0.0)) return 0u;
    // The mask cuts the fraction that would otherwise spill into the channels below.
    return uint32_t(int64_t(scaled)) & mask;
  };
  return channel(mFirstColor, mFinalColor, 16, double(0xFF0000), 0xFF0000u) |
         channel(mFirstColor, mFinalColor, 8, double(0xFF00), 0xFF00u) |
         channel(mFirstColor, mFinalColor, 0, double(0xFF), 0xFFu) | 0xFF000000u;
}

void fx_tint::apply() {
  if (!mCurve) return;
  // A colour goes through set_color; mConnector stays null here, so fx::apply would write nothing.
  mColorCon.set_color(int32_t(color_at(mCurve->value(mT))));
}

void fx_tint::load(const TLuaTable& table) {
  mFirstColor = int32_t(checked_color(table.GetNumber("first_color", 0.0), "fx tint: first_color"));
  mFinalColor = int32_t(checked_color(table.GetNumber("final_color", 0.0), "fx tint: final_color"));
}

void fx_tint::declare_properties(var_bind_callback& cb) {
  cb.bind(var_bind_info(&mFirstColor, VT_INT, "first_color"), "first_color");
  cb.bind(var_bind_info(&mFinalColor, VT_INT, "final_color"), "final_color");
  fx::declare_properties(cb);
}

void fx_tint::set_target(ent_2d* target) {
  mTarget = target;
  // Needed because the base version only reaches mConnector.
  mColorCon.set_target(target);
}
