#pragma once

// A mana jewel piece: a sprite a scene hides. A click flies it to the stat panel's current icon
// (no on_click, no click sound); when it lands the piece goes into the mana pool, its use sound
// plays when the pool took it, and it leaves the scene. While the player owns no power yet, the
// description box says what the pieces are for ("stats_getjewel").

#include "objects/obj_sprite.h"

class obj_mana : public obj_sprite {
 public:
  static constexpr int32_t kKindMana = 28;
  static constexpr const char* kNoStatsText = "stats_getjewel";

  obj_mana();

  // The factory function of kind "mana".
  static object* create() { return new obj_mana(); }

  void bind_vars(var_bind_callback& cb) override;
  void click(float dx, float dy) override;
  void on_collected() override;

  const object_sound& use_sound() const { return mUseSound; }
  // Whether the last landing was taken by the pool (and its sound played).
  bool last_taken() const { return mLastTaken; }

 private:
  object_sound mUseSound;
  bool mLastTaken = false;
};
