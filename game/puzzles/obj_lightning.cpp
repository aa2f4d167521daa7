/*
 * Sets up a lightning bolt from bound properties and ties its life to the object's active state.
 * init passes a cleaned copy of the parameters to mBolt, set_active(true) starts a strike, and
 * update advances it and switches the object off when the bolt stops running. print draws the bolt
 * with the object's current alpha.
 */
#include "puzzles/obj_lightning.h"

#include <cmath>

#include "base/checked_number.h"
#include "base/path_helper.h"
#include "properties/var_bind_callback.h"

using QM50::str;

namespace {
// More paths or branches than a strike can show.
constexpr int32_t kMaxPaths = 64;

// Replaces NaN and infinities, which a range test alone could let through.
float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }
}  // namespace

void obj_lightning::bind_vars(var_bind_callback& cb) {
  cb.bind(var_bind_info(&mParams.end_x, VT_FLOAT, "End point's x.", "0"), "end_point_x");
  cb.bind(var_bind_info(&mParams.end_y, VT_FLOAT, "End point's y.", "0"), "end_point_y");
  cb.bind(var_bind_info(&mParams.jag, VT_FLOAT, "Jag amount.", "1"), "jag");
  cb.bind(var_bind_info(&mParams.min_step, VT_FLOAT, "Minimum step length.", "10"), "min_step_length");
  cb.bind(var_bind_info(&mParams.max_step, VT_FLOAT, "Maximum step length.", "20"), "max_step_length");
  cb.bind(content_file_info(&mImage, "Step's image.", false), "image");
  cb.bind(var_bind_info(&mParams.time_to_live, VT_FLOAT, "Time to live.", "0.5"), "time_to_live");
  cb.bind(var_bind_info(&mParams.recalculate, VT_BOOL, "Recalculates lightning's steps on every activation.", "true"),
          "recalculate");
  cb.bind(var_bind_info(&mParams.variations, VT_INT, "Number of lightnings emitted at once", "1"), "variations");
  cb.bind(var_bind_info(&mParams.max_scale, VT_FLOAT, "Max lightning scale.", "2.0"), "max_scale");
  cb.bind(var_bind_info(&mParams.superposition, VT_FLOAT, "Superposition.", "0.0"), "superposition");
  cb.bind(var_bind_info(&mParams.branches, VT_INT, "Number of branches.", "0"), "n_branches");
  cb.bind(var_bind_info(&mParams.min_radius, VT_FLOAT, "Min branch radius.", "0.0"), "min_radius");
  cb.bind(var_bind_info(&mParams.max_radius, VT_FLOAT, "Max branch radius.", "0.0"), "max_radius");
  cb.bind(var_bind_info(&mParams.branch_angle, VT_FLOAT, "Branch angle.", "0.0"), "branch_angle");
  object::bind_vars(cb);
  bind_center_vars(cb);
}

void obj_lightning::init() {
  object::init();
  // Works on a copy, so the bound properties keep the values they were given.
  lightning_bolt_params p = mParams;
  get_pos(&p.start_x, &p.start_y);
  // A bad end point falls back to the start, which get_pos must have filled by now. The other
  // fallbacks repeat the defaults given in bind_vars.
  p.end_x = finite_or(p.end_x, p.start_x);
  p.end_y = finite_or(p.end_y, p.start_y);
  p.jag = finite_or(p.jag, 1.0f);
  p.min_step = finite_or(p.min_step, 10.0f);
  p.max_step = finite_or(p.max_step, 20.0f);
  p.max_scale = finite_or(p.max_scale, 2.0f);
  p.superposition = finite_or(p.superposition, 0.0f);
  p.min_radius = finite_or(p.min_radius, 0.0f);
  p.max_radius = finite_or(p.max_radius, 0.0f);
  p.branch_angle = finite_or(p.branch_angle, 0.0f);
  p.time_to_live = finite_or(p.time_to_live, 0.5f);
  p.variations = checked_int(p.variations, 0, kMaxPaths, "lightning variations");
  p.branches = checked_int(p.branches, 0, kMaxPaths, "lightning n_branches");
  p.image_name = mImage.IsEmpty() ? str() : get_path_helper().resolve(mImage);
  mBolt.setup(p);
}

// Activating a lightning that is already active also starts its strike again.
void obj_lightning::set_active(bool active) {
  object::set_active(active);
  if (active) mBolt.restart();
}

void obj_lightning::update() {
  object::update();
  mBolt.step();
  // The mActive test makes the switch-off happen once per strike and not on every later update.
  if (!mBolt.is_running() && mActive) set_active(false);
}

void obj_lightning::print() {
  object::print();
  if (!mVisible) return;
  // Read at each print, so a change of the object's alpha shows while the bolt runs.
  mBolt.mAlphaFactor = get_alpha();
  mBolt.draw();
}
