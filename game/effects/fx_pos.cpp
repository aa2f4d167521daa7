/*
 * Moves an entity between two points by turning t into a position. Changing the origin or
 * destination through the setters or load ends in the virtual recompute, where fx_pos_acc and
 * fx_pos_spiral derive the distance, direction or angle that their apply then uses each frame.
 * Code that writes those fields directly has to call recompute itself.
 */
#include "effects/fx_pos.h"

#include <cmath>
#include <memory>

#include "base/checked_number.h"
#include "core/script/luatable.h"
#include "entities/ent_2d.h"
#include "properties/var_bind_callback.h"

using namespace QM50;

namespace {
constexpr float kTwoPi = 6.2831855f;
}  // namespace

void fx_pos::apply() {
  if (!mCurve) return;
  const float c = mCurve->value(mT);
  mXCon.set_value((1.0f - c) * mOrgX + c * mDestX);
  mYCon.set_value((1.0f - c) * mOrgY + c * mDestY);
}

void fx_pos::set_target(ent_2d* target) {
  // fx_pos leaves mConnector null, so the base set_target would reach neither axis.
  mTarget = target;
  mXCon.set_target(target);
  mYCon.set_target(target);
}

void fx_pos::load(const TLuaTable& table) {
  // A table without "org" keeps the current origin, and likewise for "dest" below.
  if (std::unique_ptr<TLuaTable> org{table.GetTable("org")}) {
    mOrgX = float(org->GetNumberAt(1, 0.0));
    mOrgY = float(org->GetNumberAt(2, 0.0));
  }
  if (std::unique_ptr<TLuaTable> dest{table.GetTable("dest")}) {
    mDestX = float(dest->GetNumberAt(1, 0.0));
    mDestY = float(dest->GetNumberAt(2, 0.0));
  }
  recompute();
}

void fx_pos::declare_properties(var_bind_callback& cb) {
  cb.bind(var_bind_info(&mOrgX, VT_FLOAT, "org[0]"), "org_x");
  cb.bind(var_bind_info(&mOrgY, VT_FLOAT, "org[1]"), "org_y");
  cb.bind(var_bind_info(&mDestX, VT_FLOAT, "dest[0]"), "dest_x");
  cb.bind(var_bind_info(&mDestY, VT_FLOAT, "dest[1]"), "dest_y");
  fx::declare_properties(cb);
}

void fx_pos::set_org(float x, float y) {
  mOrgX = x;
  mOrgY = y;
  recompute();
}

void fx_pos::set_dest(float x, float y) {
  mDestX = x;
  mDestY = y;
  recompute();
}

void fx_pos::fix_org() {
  if (mTarget) {
    mTarget->get_pos(&mOrgX, &mOrgY);
  } else {
    mOrgX = mPointX;
    mOrgY = mPointY;
  }
  recompute();
}

void fx_pos_acc::recompute() {
  const float dx = mDestX - mOrgX, dy = mDestY - mOrgY;
  mDistance = std::sqrt(dx * dx + dy * dy);
  // Equal points have no direction, and dividing by the distance would give NaN.
  if (mDistance == 0.0f) {
    mDirX = mDirY = 0.0f;
    mAcceleration = 0.0f;
  } else {
    mDirX = dx / mDistance;
    mDirY = dy / mDistance;
    mAcceleration = 2.0f * mDistance;
  }
}

void fx_pos_acc::apply() {
  if (!mCurve) return;
  const float c = mCurve->value(mT);
  // With distance 100 the acceleration is 200: at c = 0.5 the accelerating form gives 100 x 0.25 =
  // 25 and the braking one 100 - 25 = 75. Both give 0 at c = 0 and 100 at c = 1.
  const float s = mAccelerate ? mAcceleration / 2.0f * c * c
                              : mDistance - mAcceleration / 2.0f * (1.0f - c) * (1.0f - c);
  mPointX = mOrgX + mDirX * s;
  mPointY = mOrgY + mDirY * s;
  mXCon.set_value(mPointX);
  mYCon.set_value(mPointY);
}

void fx_pos_acc::load(const TLuaTable& table) {
  mAccelerate = table.GetBool("acc_cres", false);
  fx_pos::load(table);
}

void fx_pos_acc::declare_properties(var_bind_callback& cb) {
  fx_pos::declare_properties(cb);
  // The binds may have written the points directly, past set_org and set_dest.
  recompute();
}

void fx_pos_spiral::recompute() {
  const float dx = mDestX - mOrgX, dy = mDestY - mOrgY;
  mRadius = std::sqrt(dx * dx + dy * dy);
  // atan(dy / dx) moved into [0, 2 pi): plus pi left of the origin, plus 2 pi below it.
  float base = std::atan2(dy, dx);
  if (base < 0.0f) base += kTwoPi;
  // A tiny negative angle plus 2 pi can round to 2 pi itself, which belongs at 0.
  if (base >= kTwoPi) base = 0.0f;
  mBaseAngle = base;
  const float sweep = kTwoPi * float(mTurns) + mBaseAngle;
  // Chosen so the radius at the full sweep equals the distance: a destination at offset (0, 100)
  // with 1 turn sweeps 7.854, the factor is 12.73, and halfway the radius is 50.
  mRadiusFactor = sweep != 0.0f ? mRadius / sweep : 0.0f;
}

void fx_pos_spiral::apply() {
  const float sweep = kTwoPi * float(mTurns) + mBaseAngle;
  mAngle = sweep * mT;
  if (sweep == 0.0f) {
    // No turn to make (destination straight right, no extra turns): the spiral's limit is
    // the straight line out to the destination.
    mPointX = mRadius * mT;
    mPointY = 0.0f;
    return;
  }
  mPointX = std::cos(mAngle) * mAngle * mRadiusFactor;
  mPointY = std::sin(mAngle) * mAngle * mRadiusFactor;
}

void fx_pos_spiral::load(const TLuaTable& table) {
  // Set before fx_pos::load, whose recompute needs the turns.
  mTurns = checked_int(table.GetNumber("min_rotations", 0.0), 0, 1000, "fx pos_spiral: min_rotations");
  fx_pos::load(table);
}
