#pragma once

// The lightning object: one strike from its own position to an end point each time the scene
// script activates it; it deactivates itself when the strike is over. The bolt generator it owns
// builds and draws the strike.

#include <cstdint>

#include "core/base/str.h"
#include "objects/object.h"
#include "puzzles/lightning_bolt.h"

class obj_lightning : public object {
 public:
  // The factory function of kind "lightning".
  static object* create() { return new obj_lightning(); }

  // Its own properties, then the object's, then the centre.
  void bind_vars(var_bind_callback& cb) override;
  // The start point is the object's position; the bolt is set up with the properties.
  void init() override;
  // The strike's timer; the object goes inactive when it has run out.
  void update() override;
  void print() override;
  // Activation starts a strike.
  void set_active(bool active) override;

  lightning_bolt& bolt() { return mBolt; }
  const lightning_bolt_params& params() const { return mParams; }

 private:
  lightning_bolt mBolt;
  lightning_bolt_params mParams;
  QM50::str mImage;
};
