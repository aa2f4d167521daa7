#pragma once

// Movement from an origin to a destination: straight (fx_pos), accelerating or decelerating
// (fx_pos_acc), or along an Archimedean spiral (fx_pos_spiral, whose owner places the entity).

#include "effects/fx.h"
#include "effects/fx_con.h"
#include "effects/fx_f.h"

class fx_pos : public fx {
 public:
  fx_pos() { mCurve = &mLinear; }
  void apply() override;
  void set_target(ent_2d* target) override;
  // "org" and "dest" sub-tables, elements 1 and 2; then recompute.
  void load(const QM50::TLuaTable& table) override;
  void declare_properties(var_bind_callback& cb) override;
  // Called whenever the origin or destination changes.
  virtual void recompute() {}

  void set_org(float x, float y);
  void set_dest(float x, float y);
  // Origin = the target's position, or the stored point without a target.
  void fix_org();

  fx_linear mLinear;
  fx_con_x mXCon;
  fx_con_y mYCon;
  ent_2d* mTarget = nullptr;
  float mOrgX = 0.0f, mOrgY = 0.0f;
  float mDestX = 0.0f, mDestY = 0.0f;
  float mPointX = 0.0f, mPointY = 0.0f;
};

class fx_pos_acc : public fx_pos {
 public:
  void recompute() override;
  void apply() override;
  // "acc_cres" (accelerate, default false), then the fx_pos keys.
  void load(const QM50::TLuaTable& table) override;
  void declare_properties(var_bind_callback& cb) override;

  float mDirX = 0.0f, mDirY = 0.0f;
  float mAcceleration = 0.0f;
  float mDistance = 0.0f;
  bool mAccelerate = false;
};

class fx_pos_spiral : public fx_pos {
 public:
  void recompute() override;
  // Only computes the point (an offset from the origin); writes no connector.
  void apply() override;
  // "min_rotations" (default 0, truncated), then the fx_pos keys.
  void load(const QM50::TLuaTable& table) override;

  float mAngle = 0.0f;
  float mBaseAngle = 0.0f;
  float mRadiusFactor = 0.0f;
  float mRadius = 0.0f;
  int32_t mTurns = 0;
};
