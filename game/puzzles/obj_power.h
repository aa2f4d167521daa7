#pragma once

// A power collectable: a sprite that grants the player one of the stat manager's powers. A click
// flies it to the stat panel's current icon; when it lands the power named by the object is
// added and the object leaves the scene.

#include "core/base/str.h"
#include "objects/obj_sprite.h"

class stat_tirel5;

class obj_power : public obj_sprite {
 public:
  static constexpr int32_t kKindPower = 29;

  obj_power();

  // The factory function of kind "power".
  static object* create() { return new obj_power(); }

  void bind_vars(var_bind_callback& cb) override;
  // The object's click (on_click, the click sound), then the flight to the icon.
  void click(float dx, float dy) override;
  // The flight landed: the power is added, the object goes inactive.
  void on_collected() override;

  const QM50::str& stat_name() const { return mStatName; }

 private:
  QM50::str mStatName;
};

// Where collectables fly: the screen position of the stat panel's current icon, and the panel
// itself (null when the board has none). Starts the flight of o from its position; false when
// the board has no inventory to fly it with (the landing then runs at once).
stat_tirel5* collectable_stat_manager(object* o);
bool fly_to_stat_icon(object* o);
