#pragma once

// A scripted particle system in the entity world: it follows the entity's position, alpha and
// rotation, advances by the game frame time and draws when the entity prints. The particle
// script reads the emitter position as "dLocus" and its up direction as "dUp".

#include "core/particles/luaparticlesystem.h"
#include "core/particles/particlefunction.h"
#include "entities/ent_2d.h"

// A two-float value pushed onto the particle register stack.
class part_vec2_param : public QM50::TParticleFunction {
 public:
  uint8_t GetResultWidth(uint8_t, const uint8_t*) const override { return 2; }
  bool Evaluate(QM50::TParticleRegisters& particle, QM50::TParticleEvalContext& context) override;

  float mValue[2] = {0.0f, 0.0f};
};

// The emitter position.
class locus : public part_vec2_param {
 public:
  static QM50::TParticleFunction* create() { return new locus(); }
  static ClassIdType class_id() { return reinterpret_cast<ClassIdType>(&locus::create); }
  const char* GetClassName() const override { return "locus"; }
  bool IsKindOf(ClassIdType id) const override { return id == class_id() || TParticleFunction::IsKindOf(id); }
};

// The emitter's up direction, (0, -1) (up on the screen) until the entity is rotated.
class up : public part_vec2_param {
 public:
  up() { mValue[1] = -1.0f; }
  static QM50::TParticleFunction* create() { return new up(); }
  static ClassIdType class_id() { return reinterpret_cast<ClassIdType>(&up::create); }
  const char* GetClassName() const override { return "up"; }
  bool IsKindOf(ClassIdType id) const override { return id == class_id() || TParticleFunction::IsKindOf(id); }
};

class ent_part : public ent_2d {
 public:
  ent_part();
  ~ent_part() override;

  // Advances while active or while particles live.
  void update() override;
  void set_pos(float x, float y) override;
  void set_alpha(float a) override;
  // up = the default up turned by r (a positive r turns it toward +x, like every rotation).
  void set_rotation(float r) override;
  void bind_layout_vars(var_bind_callback& cb) override;
  // Draws while active or while particles live; a print point other than the position moves
  // the emitter there.
  void print_at(float px, float py) override;

  // Inactive; registers "dLocus" and "dUp", loads the particle script; false when it cannot be loaded.
  bool load_system(const QM50::str& file);
  // Sets the script's gActive, then the entity's flag.
  void set_active(bool on);
  bool is_active() const { return mActive; }
  int particle_count() const { return mSystem.GetParticleCount(); }
  QM50::TLuaParticleSystem& get_system() { return mSystem; }
  const float* get_locus() const { return mLocus.mValue; }
  const float* get_up() const { return mUp.mValue; }

 private:
  // The parameters outlive the system that reads them.
  locus mLocus;
  up mUp;
  QM50::TLuaParticleSystem mSystem;
  bool mActive = false;
  QM50::str mSystemFile;
};
