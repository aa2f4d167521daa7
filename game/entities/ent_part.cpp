/*
 * Runs a scripted particle system as a 2D entity. The entity's position and rotation reach the
 * script through two parameters, dLocus and dUp, and the active flag through the variable gActive.
 * Once switched off, the system is still updated and drawn until its last particle is gone.
 */
#include "entities/ent_part.h"

#include <cmath>

#include "base/game_frame_time.h"
#include "core/base/debuglog.h"
#include "core/script/script.h"
#include "properties/var_bind_callback.h"

using namespace QM50;

bool part_vec2_param::Evaluate(TParticleRegisters&, TParticleEvalContext& context) {
  return context.Push(mValue, 2);
}

ent_part::ent_part() = default;
ent_part::~ent_part() = default;

void ent_part::update() {
  if (!mActive && mSystem.GetParticleCount() == 0) return;
  const float ms = game_frame_time() * 1000.0f;
  // Whole milliseconds: a frame of 0.0167 s passes 16. Zero or negative time passes 0, as a
  // negative float must not be cast to unsigned.
  mSystem.Update(ms > 0.0f ? uint32_t(ms) : 0u);
}

void ent_part::set_pos(float x, float y) {
  ent_2d::set_pos(x, y);
  mLocus.mValue[0] = x;
  mLocus.mValue[1] = y;
}

void ent_part::set_alpha(float a) {
  ent_2d::set_alpha(a);
  mSystem.SetAlpha(a);
}

// With y growing downward, a quarter turn (r = pi / 2) gives (1, 0), which points right.
void ent_part::set_rotation(float r) {
  ent_2d::set_rotation(r);
  // (0, -1) turned by r: rotation 0 keeps the default up.
  mUp.mValue[0] = std::sin(r);
  mUp.mValue[1] = -std::cos(r);
}

void ent_part::print_at(float px, float py) {
  if (!mActive && mSystem.GetParticleCount() == 0) return;
  if (px != mX || py != mY) {
    mLocus.mValue[0] = px;
    mLocus.mValue[1] = py;
  }
  mSystem.Draw(TVec3(0.0f, 0.0f, 0.0f));
}

bool ent_part::load_system(const str& file) {
  mActive = false;
  mSystemFile = file;
  // Both parameters are registered before Load, so their names are known when the script is read.
  mSystem.AddGlobalParameter("dLocus", &mLocus);
  mSystem.AddGlobalParameter("dUp", &mUp);
  const bool loaded = mSystem.Load(file);
  if (!loaded) DebugLog(str::Format("ent_part: particle system %s could not be loaded.", file));
  mLocus.mValue[0] = mX;
  mLocus.mValue[1] = mY;
  return loaded;
}

void ent_part::set_active(bool on) {
  mSystem.DoString(on ? "gActive = true;" : "gActive = false;");
  mActive = on;
}

void ent_part::bind_layout_vars(var_bind_callback& cb) {
  // The base properties are bound first because load_system copies mX and mY into the locus.
  ent_2d::bind_layout_vars(cb);
  cb.bind(content_file_info(&mSystemFile, "System file.", false), "system");
  // The script loads while binding, before init.
  load_system(str(mSystemFile));
}
