#pragma once

// A scripted particle system placed in a scene ("particles"): the system of conf_file follows
// the object's position, alpha and rotation, and its emitter is switched on and off with the
// object at once (no fade).

#include "entities/ent_part.h"
#include "objects/object.h"

class obj_particles : public object {
 public:
  obj_particles();

  void bind_vars(var_bind_callback& cb) override;
  void init() override;
  void update() override;
  void print() override;
  void print_at(float x, float y) override;
  void print_extra() override { print(); }
  void set_pos(float x, float y) override;
  void set_alpha(float a) override;
  void set_rotation(float r) override;
  void set_active(bool active) override;
  void draw_debug_outline(bool a, bool b, bool c) override;

  ent_part& particles() { return mParts; }

 protected:
  ent_part mParts;
  QM50::str mConfFile;
};

class obj_particles_2d : public obj_particles {
 public:
  // The factory function of kind "particles".
  static object* create() { return new obj_particles_2d(); }
};
