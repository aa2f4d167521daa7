/*
 * Turns a clicked sprite into a stat: the click starts a flight to the stat panel's icon, and
 * on_collected, run on landing or at once when no flight can start, adds the stat and deactivates
 * the object.
 */
#include "puzzles/obj_power.h"

#include "board/board_services.h"
#include "core/app/gamestate.h"
#include "objects/object_board.h"
#include "properties/var_bind_callback.h"
#include "stats/stat_tirel5.h"

using QM50::str;

stat_tirel5* collectable_stat_manager(object* o) {
  auto* b = dynamic_cast<board_services*>(o->get_board());
  if (!b) return nullptr;
  for (game_manager* m : b->managers())
    if (auto* s = dynamic_cast<stat_tirel5*>(m)) return s;
  return nullptr;
}

bool fly_to_stat_icon(object* o) {
  auto* b = dynamic_cast<board_services*>(o->get_board());
  if (!b) return false;
  float x = 0.0f, y = 0.0f, tx = 0.0f, ty = 0.0f;
  o->get_pos(&x, &y);
  // Without a stat manager the target stays 0 / 0; the flight still starts and counts as started.
  if (stat_tirel5* s = collectable_stat_manager(o)) s->icon_position(&tx, &ty, -1);
  b->fly_item_to_point(o, x, y, tx, ty);
  return true;
}

obj_power::obj_power() {
  mKind = kKindPower;
  mClassName = "obj_power";
}

void obj_power::bind_vars(var_bind_callback& cb) {
  obj_sprite::bind_vars(cb);
  cb.bind(var_bind_info(&mStatName, VT_STRING, "Stat name to be loaded", ""), "stat_name");
}

void obj_power::click(float dx, float dy) {
  object::click(dx, dy);
  // A power in flight is not taken twice.
  mClickable = false;
  if (!fly_to_stat_icon(this)) on_collected();
  if (QM50::TGameState* bus = QM50::TGameState::Instance()) bus->SetStateInt("++SceneUsefulClicks", 0);
}

void obj_power::on_collected() {
  // The manager is looked up again on landing; with none, nothing is added but the object still
  // leaves.
  if (stat_tirel5* s = collectable_stat_manager(this)) s->add_stat(mStatName, false);
  set_active(false);
}
