#include "puzzles/puzzle_kinds.h"

#include "puzzles/obj_jigsaw.h"
#include "puzzles/obj_map.h"

const object_kind_entry* puzzle_kinds() {
  static const object_kind_entry kKinds[] = {
      {"note", nullptr},
      {"coded", nullptr},
      {"lightning", nullptr},
      {"telescope", nullptr},
      {"mana", nullptr},
      {"power", nullptr},
      {"map", &obj_map::create},
      {"track", nullptr},
      {"jigsaw", &obj_jigsaw::create},
      {"jigsaw_piece", &obj_jigsaw_piece::create},
      {nullptr, nullptr},
  };
  return kKinds;
}
