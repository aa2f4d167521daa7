/*
 * Moves an effect's position t through [0, 1] by frame time and hands the curve's value at t to
 * the connector. The calls advance, set_t and finish change t and then go through the virtual
 * apply, so a derived kind replaces the output and keeps this timing. Disabling an effect stops
 * only that output: t still moves.
 */
#include "effects/fx.h"

#include <algorithm>

#include "base/game_frame_time.h"
#include "effects/fx_con.h"
#include "effects/fx_f.h"
#include "properties/var_bind_callback.h"

fx::fx() = default;
fx::~fx() = default;

void fx::restart() {
  mCompleted = false;
  mT = mDir == 1 ? 0.0f : 1.0f;
  set_playing(true);
  on_restart();
}

void fx::apply() {
  if (mCurve && mConnector) mConnector->set_value(mCurve->value(mT));
}

void fx::set_target(ent_2d* target) {
  if (mConnector) mConnector->set_target(target);
}

void fx::set_playing(bool p) {
  mPlaying = p;
  if (!p) mCompleted = true;
}

void fx::set_duration(float d) {
  mDuration = d;
  mSpeed = d > 0.0f ? 1.0f / d : 0.0f;
}

void fx::set_t(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  // Going backwards, v = 0.25 stores t = 0.75, a quarter of the way from 1 to 0.
  mT = mDir == 1 ? v : 1.0f - v;
  if (mEnabled) apply();
}

void fx::finish() {
  mT = mDir == 1 ? 1.0f : 0.0f;
  mCompleted = true;
  if (mEnabled) apply();
}

void fx::advance() {
  if (!mPlaying) return;
  if (mSpeed != 0.0f)
    mT += mSpeed * float(mDir) * game_frame_time();
  else
    finish();
  if (mDir == 1 && mT >= 1.0f) {
    if (mLooping) {
      // Subtracting 1 instead of setting 0 keeps the overshoot: t = 1.03 goes on at 0.03.
      mT -= 1.0f;
    } else {
      mT = 1.0f;
      mCompleted = true;
      mPlaying = false;
    }
  } else if (mDir != 1 && mT <= 0.0f) {
    if (mLooping) {
      mT += 1.0f;
    } else {
      mT = 0.0f;
      mCompleted = true;
      mPlaying = false;
    }
  }
  if (mEnabled) apply();
}

void fx::own_curve(std::unique_ptr<fx_f> curve) {
  mOwnedCurve = std::move(curve);
  // The raw pointer has to follow, since the move has destroyed a curve owned before.
  mCurve = mOwnedCurve.get();
}

void fx::own_connector(std::unique_ptr<fx_con> connector) {
  mOwnedConnector = std::move(connector);
  mConnector = mOwnedConnector.get();
}

void fx::declare_properties(var_bind_callback& cb) {
  cb.bind(var_bind_info(&mName, VT_STRING, "Name."), "name");
  cb.bind(var_bind_info(&mCompleted, VT_BOOL, "Complete status."), "completed");
  cb.bind(var_bind_info(&mPlaying, VT_BOOL, "Play status."), "playing");
  cb.bind(var_bind_info(&mLooping, VT_BOOL, "Looping status."), "looping");
  cb.bind(var_bind_info(&mDir, VT_INT, "1 forward, -1 backwards."), "dir");
  cb.bind(var_bind_info(&mT, VT_FLOAT, "Current position 0 <= t <= 1."), "t");
  cb.bind(var_bind_info(&mSpeed, VT_FLOAT, "Speed. Zero means infinity really!"), "speed");
  cb.bind(var_bind_info(&mEnabled, VT_BOOL, "Enable status."), "enabled");
  // Comes last so that fx_timed copies the t a bind may have written.
  on_restart();
}
