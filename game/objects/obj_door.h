#pragma once

// A door: a sprite object that asks the board for another scene when clicked.

#include "core/base/str.h"
#include "objects/msg_targets.h"
#include "objects/obj_sprite.h"

class obj_door : public obj_sprite, public msg_door_target {
 public:
  obj_door();

  void bind_vars(var_bind_callback& cb) override;
  // The object's click, then the scene change request (also with an empty scene name: the board
  // decides), then one useful click.
  void click(float dx, float dy) override;

  void msg_set_scene(const QM50::str& scene) override { mScene = scene; }

  const QM50::str& get_scene() const { return mScene; }
  bool get_free_current() const { return mFreeCurrent; }
  bool get_discard_current() const { return mDiscardCurrent; }

 protected:
  QM50::str mScene;
  bool mFreeCurrent = false;
  bool mDiscardCurrent = false;
};

class obj_door_2d : public obj_door {
 public:
  // The factory function of kind "door".
  static object* create() { return new obj_door_2d(); }
};
