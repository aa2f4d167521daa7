/*
 * Turns a kind name into a new object by looking up its create function in a map, which
 * register_table fills from a table of pairs. object_kinds supplies the table for the game's own
 * kinds but does not register it, so a factory knows no kind until a caller passes a table to
 * register_table.
 */
#include "objects/object_factory.h"

#include "objects/obj_animation.h"
#include "objects/obj_button.h"
#include "objects/obj_door.h"
#include "objects/obj_draggable.h"
#include "objects/obj_get.h"
#include "objects/obj_graphic_text.h"
#include "objects/obj_grid.h"
#include "objects/obj_group.h"
#include "objects/obj_item.h"
#include "objects/obj_particles.h"
#include "objects/obj_sprite.h"
#include "objects/obj_speaker.h"
#include "objects/obj_story.h"
#include "objects/obj_switch.h"
#include "objects/obj_text.h"
#include "objects/obj_usable.h"
#include "objects/object.h"

using QM50::str;

void object_factory::register_table(const object_kind_entry* table) {
  if (!table) return;
  // The walk stops only at a null name, so a table must end with one. A pair with a null function
  // leaves an earlier registration of that name in place.
  for (; table->name; ++table)
    if (table->create) mKinds[str(table->name)] = table->create;
}

object* object_factory::create(const str& kind) const {
  // A found entry can be called unchecked, since register_table stores no null function.
  auto it = mKinds.find(kind);
  return it == mKinds.end() ? nullptr : it->second();
}

object_create_fn object_factory::creator(const str& kind) const {
  auto it = mKinds.find(kind);
  return it == mKinds.end() ? nullptr : it->second;
}

const object_kind_entry* object_kinds() {
  // Kinds whose classes are not built yet carry no create function and are not registered.
  static const object_kind_entry kKinds[] = {
      {"dummy", &object::create_dummy},
      {"sprite", &obj_sprite_2d::create},
      {"draggable", &obj_draggable::create},
      {"text", &obj_text_2d::create},
      {"usable", &obj_usable_2d::create},
      {"graphic_text", &obj_graphic_text_2d::create},
      {"get", &obj_get_2d::create},
      {"item", &obj_item_2d::create},
      {"animation", &obj_animation_2d::create},
      {"door", &obj_door_2d::create},
      {"particles", &obj_particles_2d::create},
      {"switch", &obj_switch_2d::create},
      {"group", &obj_group::create},
      {"story", &obj_story_2d::create},
      {"grid", &obj_grid_2d::create},
      {"speaker", &obj_speaker_2d::create},
      {"button", &obj_button_2d::create},
      {nullptr, nullptr},
  };
  return kKinds;
}
