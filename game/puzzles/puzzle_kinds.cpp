/*
 * Supplies the table pairing each puzzle kind's name with the function that creates its object,
 * which a caller walks up to the null entry.
 */
#include "puzzles/puzzle_kinds.h"

#include "puzzles/obj_coded.h"
#include "puzzles/obj_jigsaw.h"
#include "puzzles/obj_lightning.h"
#include "puzzles/obj_mana.h"
#include "puzzles/obj_map.h"
#include "puzzles/obj_note.h"
#include "puzzles/obj_power.h"
#include "puzzles/obj_tele.h"
#include "puzzles/obj_track.h"

const object_kind_entry* puzzle_kinds() {
  // Static, so the returned pointer stays valid after the call; new kinds go above the null entry.
  static const object_kind_entry kKinds[] = {
      {"note", &obj_note::create},
      {"coded", &obj_coded::create},
      {"lightning", &obj_lightning::create},
      {"telescope", &obj_tele::create},
      {"mana", &obj_mana::create},
      {"power", &obj_power::create},
      {"map", &obj_map::create},
      {"track", &obj_track::create},
      {"jigsaw", &obj_jigsaw::create},
      {"jigsaw_piece", &obj_jigsaw_piece::create},
      {nullptr, nullptr},
  };
  return kKinds;
}
